/*
 * Installs test doubles on construction and puts back on destruction whatever was there before, so
 * nested ones must end in reverse order.
 */
#include "TRecordingMessageBox.h"

TRecordingMessageBox::TRecordingMessageBox() : previous(SetMessageBoxService(this)) {}

TRecordingMessageBox::~TRecordingMessageBox()
{
    SetMessageBoxService(previous);
}

int TRecordingMessageBox::Show(TPlatformWindow* parent, const std::string& caption, const std::string& text,
                               unsigned style)
{
    boxes.push_back({parent, caption, text, style});
    if (answers.empty())
        return CautiousAnswer(style);
    // Scripted answers are used in order, one per box, without checking that the style offers such
    // a button.
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

TTestApplication::TTestApplication() : previousApplication(TheApplication), previousName(ApplicationName)
{
    TheApplication = this;
    ApplicationName = "Sonival";
}

TTestApplication::~TTestApplication()
{
    TheApplication = previousApplication;
    ApplicationName = previousName;
}
