/*
 * Checks the transport bar inside a shown main window: what its fields display and what its
 * buttons send. The fixture opens a generated wave file through the frame. The field tests then
 * change the selection or position on that document's display, or call the display's notifiers
 * directly, and compare the bar's labels with grouped sample numbers and formatted times. The
 * button test runs the other way, from a click on the bar to the active MDI child. Expected sample
 * numbers rest on the file's rate of 22050 samples per second.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QMdiArea>
#include <QPushButton>
#include <QTest>

#include "display/TRiffWaveDisplayEdit.h"
#include "docwindow/TWaveWindow.h"
#include "foundation/Profile.h"
#include "foundation/TTime.h"
#include "platform/gui/TDialogBuilder.h"
#include "resources/Commands.h"
#include "shell/TFrame.h"
#include "shell/TTransportBar.h"
#include "ShellTestApp.h"
#include "support/TRecordingMessageBox.h"
#include "wave/TRiffWaveEdit.h"

namespace {

// The members profile, files and boxes are constructed before SetUp runs, so they are in place
// when the main window is made. The frame and the bar are borrowed from the shared application,
// and nothing here deletes them.
class TTransportBarTest : public testing::Test {
protected:
    void SetUp() override
    {
        SharedApp().InitMainWindow();
        frame = SharedApp().Frame();
        frame->show();
        // A failed assertion in SetUp makes gtest skip the test body, so no test runs with bar
        // still null.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        bar = frame->Bar();
    }

    // A 3-second mono 8-bit document at 22050 samples per second.
    TWaveWindow* OpenDocument()
    {
        const std::string path = files.File("three.wav");
        // At 8 bits mono a sample is one byte, so 66150 bytes at 22050 per second give exactly 3
        // seconds.
        WriteBytes(path, WaveFileBytes({1, 1, 22050, 8}, TBytes(66150, 127)));
        return frame->OpenFile(path);
    }

    // The field is dereferenced unchecked, so id must be one the bar has a field for.
    std::string Text(int id) const { return bar->Field(id)->text().toStdString(); }

    TProfileDir profile;
    TTempDir files;
    TRecordingMessageBox boxes;
    TFrame* frame = nullptr;
    TTransportBar* bar = nullptr;
};

TEST_F(TTransportBarTest, TemplateFieldsAndButtons)
{
    const struct {
        int id;
        const char* text;
    } fields[] = {{200, ""}, {201, ""}, {202, ""}, {203, ""}, {204, ""}};
    // Without a document the fields are empty, not the template's placeholders.
    for (const auto& field : fields)
        EXPECT_EQ(Text(field.id), field.text) << field.id;
    for (const int id : {500, 300, 303, 301, 304, 501})
        EXPECT_NE(DialogItemAs<QPushButton>(bar, id), nullptr) << id;
    EXPECT_EQ(DialogItemAs<QPushButton>(bar, 300)->text(), ">");
    EXPECT_EQ(DialogItemAs<QPushButton>(bar, 501)->text(), ">l");
}

TEST_F(TTransportBarTest, SelectionLengthAndPositionAt22050)
{
    TWaveWindow* window = OpenDocument();
    ASSERT_NE(window, nullptr);
    TRiffWaveDisplay* display = window->Display();
    // The second argument counts microseconds: 1.5 s * 22050 = sample 33075, and 2 s gives 44100.
    const TTime start(1, 500000);
    const TTime end(2, 0);

    EXPECT_EQ(Text(204), TTime(3, 0).ToString());

    display->SetSelection(start, end);
    EXPECT_EQ(Text(200), "33 075");
    EXPECT_EQ(Text(201), "44 100");
    EXPECT_EQ(Text(202), start.ToString());
    EXPECT_EQ(Text(203), end.ToString());

    // An empty selection leaves both end fields blank.
    display->SetSelection(start, start);
    EXPECT_EQ(Text(200), "33 075");
    EXPECT_EQ(Text(202), start.ToString());
    EXPECT_EQ(Text(201), "");
    EXPECT_EQ(Text(203), "");

    // The play position takes the start fields; the end fields stay.
    display->SetSelection(start, end);
    display->SetPosition(TTime(0, 500000));
    EXPECT_EQ(Text(200), "11 025");
    EXPECT_EQ(Text(202), TTime(0, 500000).ToString());
    EXPECT_EQ(Text(201), "44 100");

    // Lengths convert at the active document's rate and show only as a time.
    const TLengthNotify& lengthShown = display->GetLengthNotify();
    // A notifier that was not connected tests false, and stopping here keeps the next line from
    // calling it.
    ASSERT_TRUE(lengthShown);
    // 1234567 / 22050 is about 55.99 s, far beyond the 3-second file, so the field must follow the
    // reported length rather than the document's own.
    lengthShown(1234567);
    EXPECT_EQ(Text(204), SampleToTime(1234567, 22050).ToString());
    EXPECT_TRUE(boxes.boxes.empty());
}

// Ten-digit sample numbers and long times are shown whole.
TEST_F(TTransportBarTest, LongNumbersFitTheirFields)
{
    TWaveWindow* window = OpenDocument();
    ASSERT_NE(window, nullptr);
    const TSelectionNotify& selectionShown = window->Display()->GetSelectionNotify();
    ASSERT_TRUE(selectionShown);
    // Calling the notifier directly lets the numbers exceed the short document. The first time is
    // exactly 999 s, the second about 27 hours, from the largest signed 32-bit sample number. Both
    // must convert back to the very sample they came from.
    selectionShown(SampleToTime(22027950, 22050), SampleToTime(2147483647, 22050));
    EXPECT_EQ(Text(200), "22 027 950");
    EXPECT_EQ(Text(201), "2 147 483 647");
    for (const int id : {200, 201, 202, 203}) {
        const QLabel* field = bar->Field(id);
        EXPECT_LE(field->fontMetrics().horizontalAdvance(field->text()), field->contentsRect().width())
            << id << " \"" << Text(id) << "\"";
    }
}

TEST_F(TTransportBarTest, WithoutShowPositionSamplesThePositionIsNotConnected)
{
    // Written before the document opens, because the test looks at the new display's notifiers
    // right after. Only the position is affected; the selection stays connected.
    WriteProfileInt("TFrame", "ShowPositionSamples", 0);
    TWaveWindow* window = OpenDocument();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->Display()->GetPositionNotify());
    EXPECT_TRUE(window->Display()->GetSelectionNotify());
}

TEST_F(TTransportBarTest, WithoutAnActiveDocumentTheFieldsStay)
{
    // The first argument is the window a report comes from. Null stands for no window, and the
    // reports must neither crash nor write into the empty fields.
    bar->SelectionShown(nullptr, TTime(1, 0), TTime(2, 0));
    bar->LengthShown(nullptr, 100);
    bar->PositionShown(nullptr, TTime(1, 0));
    EXPECT_EQ(Text(200), "");
    EXPECT_EQ(Text(204), "");
}

TEST_F(TTransportBarTest, OnlyTheActiveWindowFillsTheFields)
{
    TWaveWindow* background = OpenDocument();
    TWaveWindow* active = OpenDocument();
    ASSERT_NE(background, nullptr);
    ASSERT_NE(active, nullptr);
    // Activated explicitly, so the test does not depend on which window opening leaves in front.
    frame->Client()->setActiveSubWindow(active);
    const std::string length = Text(204);
    const TLengthNotify& lengthShown = background->Display()->GetLengthNotify();
    ASSERT_TRUE(lengthShown);
    // 999 samples last about 0.045 s, so a report wrongly let through would visibly replace the
    // 3-second length.
    lengthShown(999);
    background->Display()->SetSelection(TTime(0, 100000), TTime(0, 200000));
    EXPECT_EQ(Text(204), length);
    EXPECT_NE(Text(202), TTime(0, 100000).ToString());
}

TEST_F(TTransportBarTest, EachButtonSendsItsCommandToTheActiveDocumentWindow)
{
    // With no document window nothing happens.
    DialogItemAs<QPushButton>(bar, CM::Play)->click();

    // The frame's MDI area takes ownership of this window, and the window of its inner widget, so
    // neither is deleted here.
    auto* window = new TRecordingWindow;
    window->setWidget(new QWidget);
    frame->Client()->addSubWindow(window);
    window->show();
    frame->Client()->setActiveSubWindow(window);
    // A button's id is also the command it sends, so one array serves both as the clicks and as
    // the expected record, order included.
    const int buttons[] = {CM::Beginning, CM::Stop, CM::Pause, CM::Play, CM::FastForward, CM::End};
    for (const int id : buttons)
        QTest::mouseClick(DialogItemAs<QPushButton>(bar, id), Qt::LeftButton);
    EXPECT_EQ(window->commands, std::vector<int>(std::begin(buttons), std::end(buttons)));
    // The keyboard focus stays where it was.
    EXPECT_FALSE(DialogItemAs<QPushButton>(bar, CM::Play)->hasFocus());
}

TEST_F(TTransportBarTest, EscapeDoesNotCloseTheBar)
{
    // An ordinary QDialog hides itself on Escape; the bar must stay visible.
    QTest::keyClick(bar, Qt::Key_Escape);
    EXPECT_TRUE(bar->isVisible());
}

// The selection's length, in samples and as a time, follows a drag across a
// pane; a click, a place, has none.
TEST_F(TTransportBarTest, TheSelectionsLengthFollowsTheDrag)
{
    TWaveWindow* window = OpenDocument();
    ASSERT_NE(window, nullptr);
    TGraph* pane = window->Display()->GetPane(0);
    ASSERT_NE(pane, nullptr);
    // A drag to the right, one to the left, one that ends 50 pixels beyond the pane's right edge,
    // and a plain click.
    const struct {
        int from, to;
    } drags[] = {{40, 120}, {120, 40}, {10, pane->width() + 50}, {60, 60}};
    for (const auto& d : drags) {
        SCOPED_TRACE(testing::Message() << d.from << " -> " << d.to);
        QTest::mousePress(pane, Qt::LeftButton, {}, {d.from, 10});
        QTest::mouseMove(pane, {d.to, 10});
        QTest::mouseRelease(pane, Qt::LeftButton, {}, {d.to, 10});
        const std::int32_t first = window->View()->SelectionStart();
        const std::int32_t last = window->View()->SelectionEnd();
        if (d.from == d.to) {
            EXPECT_EQ(Text(TTransportBar::SelectedSamples), "");
            EXPECT_EQ(Text(TTransportBar::SelectedTime), "");
            continue;
        }
        // Holds for the leftward drag too: the view reports its ends in ascending order whatever
        // the direction of the mouse.
        ASSERT_LT(first, last);
        // Both ends belong to the selection, hence the + 1: samples 100 to 299 are 200 samples.
        EXPECT_EQ(Text(TTransportBar::SelectedSamples), PrintGrouped(static_cast<std::uint32_t>(last - first + 1)));
        EXPECT_EQ(Text(TTransportBar::SelectedTime), SampleToTime(last - first + 1, 22050).ToString());
    }
    // The whole document: three seconds.
    window->HandleCommand(CM::SelectAll);
    // Samples 0 to 66149, both included, make 66150, and at 22050 per second that is 3 seconds.
    EXPECT_EQ(Text(TTransportBar::SelectedSamples), "66 150");
    EXPECT_EQ(Text(TTransportBar::SelectedTime), TTime(3, 0).ToString());
}

} // namespace
