/*
 * Stands in as the global application and the message box service while it lives, so that a box
 * becomes a line in a list. The destructor puts both predecessors back, so nested instances must
 * end in the reverse order of their making.
 */
#include "cli/TBatchApplication.h"

#include <utility>

TBatchApplication::TBatchApplication() : previousApplication(TheApplication)
{
    TheApplication = this;
    ApplicationName = "Sonival";
    previousService = SetMessageBoxService(this);
}

TBatchApplication::~TBatchApplication()
{
    SetMessageBoxService(previousService);
    TheApplication = previousApplication;
}

std::vector<std::string> TBatchApplication::TakeMessages()
{
    // Leaves an empty list behind, so each message is handed out once.
    return std::exchange(messages, {});
}

int TBatchApplication::Show(TPlatformWindow*, const std::string&, const std::string& text, unsigned style)
{
    // A box's lines make one line of output.
    std::string line;
    for (const char c : text) {
        if (c == '\n' || c == '\r') {
            // A carriage return and line feed together give one space: the second finds the space
            // already there.
            if (!line.empty() && line.back() != ' ')
                line += ' ';
        } else {
            line += c;
        }
    }
    while (!line.empty() && line.back() == ' ')
        line.pop_back();
    messages.push_back(line);
    return CautiousAnswer(style);
}
