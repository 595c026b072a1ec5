/*
 * Drives a TWaveWindow over a generated two-second file and checks what its selection commands
 * leave selected, painted and told. The fixture opens the file; a test then sets a selection
 * through the display with Select, sends a command through HandleCommand and reads the outcome
 * from the view with Selection, so display and view have to agree. Ranges are written as first and
 * last frame, the last one included, and a starting pair of equal numbers is a place that holds no
 * frame. Select Range is modal, so its test queues the typing before it sends the command.
 */
#include <gtest/gtest.h>

#include <string>

#include <QApplication>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QRegion>
#include <QTest>
#include <QTimer>

#include "WindowFixture.h"
#include "display/TRiffWaveDisplayEdit.h"
#include "docwindow/TSelectRangeDialog.h"
#include "docwindow/TWaveWindow.h"
#include "platform/TMessageBox.h"
#include "platform/gui/TDialogBuilder.h"
#include "resources/DialogTemplates.h"
#include "support/DialogLayoutChecks.h"
#include "resources/Commands.h"
#include "support/WaveFiles.h"
#include "wave/TRiffWaveEdit.h"

namespace {

// Two seconds of 8-bit mono at 44.1 kHz.
constexpr std::int32_t Frames = 88200;

class TWaveWindowSelectionTest : public TWindowFixture {
protected:
    // A fatal failure in here makes gtest skip the test body, so the tests use window without
    // checking it for null.
    void SetUp() override
    {
        TWindowFixture::SetUp();
        const std::string path = dir.File("two.wav");
        // At one byte a frame the byte count is also the frame count: 88200 bytes give frames 0 to
        // 88199.
        WriteBytes(path, WaveFileBytes({.channels = 1, .rate = 44100, .bits = 8}, PatternBytes(Frames)));
        window = new TWaveWindow(path.c_str());
        ASSERT_EQ(window->Status, 0);
        window->SetupWindow();
        window->resize(600, 300);
        windows.emplace_back(window);
    }

    // Takes frame numbers, as the cases are written, and lets the view turn them into the times
    // SetSelection wants, so the sample rate is not repeated here.
    void Select(std::int32_t first, std::int32_t last)
    {
        window->Display()->SetSelection(window->View()->SampleToTime(first), window->View()->SampleToTime(last));
    }

    std::pair<std::int32_t, std::int32_t> Selection() const
    {
        return {window->View()->SelectionStart(), window->View()->SelectionEnd()};
    }

    TWaveWindow* window = nullptr;
};

TEST_F(TWaveWindowSelectionTest, SelectToTheStartOrTheEndKeepsTheOtherEnd)
{
    using TRange = std::pair<std::int32_t, std::int32_t>;
    // The place at 88200 lies behind the last frame, so there is nothing after it to take:
    // SelectToEnd gives 88199-88199, which is still a frame of the file.
    const struct {
        TRange from;
        int command;
        TRange to;
    } cases[] = {
        {{1000, 2999}, CM::SelectToStart, {0, 2999}},
        {{1000, 2999}, CM::SelectToEnd, {1000, Frames - 1}},
        // A place holds no frame: the range from the start stops before it.
        {{1000, 1000}, CM::SelectToStart, {0, 999}},
        {{1000, 1000}, CM::SelectToEnd, {1000, Frames - 1}},
        {{0, 0}, CM::SelectToStart, {0, 0}},
        {{Frames, Frames}, CM::SelectToStart, {0, Frames - 1}},
        {{Frames, Frames}, CM::SelectToEnd, {Frames - 1, Frames - 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.first << "-" << c.from.second << " command " << c.command);
        Select(c.from.first, c.from.second);
        EXPECT_TRUE(window->HandleCommand(c.command));
        EXPECT_EQ(Selection(), c.to);
        // The play marker has to move to the start of the new range, not stay where Select left
        // it.
        EXPECT_EQ(window->View()->TimeToSample(window->Display()->GetPosition()), c.to.first);
    }
}

// Select Range, typed into its fields: a start, and the end or the length,
// whichever was typed last, as frames or times; bad input is told and
// changes nothing.
// What a widget painted, as one region.
class TPaintedRegion final : public QObject {
public:
    // Grows with each paint event until the test resets it.
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            painted += static_cast<QPaintEvent*>(event)->rect();
        // False passes the event on, so the pane still paints itself while it is watched.
        return false;
    }
};

// A selection a command moves shows at once: the pane paints the columns
// the band takes, far from the play marker's.
TEST_F(TWaveWindowSelectionTest, TheBandFollowsASelectionCommand)
{
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    // The paints that belong to showing the window must be over before the filter goes in.
    DeliverPosted();
    QCoreApplication::processEvents();
    TGraph* pane = window->Display()->GetPane(0);
    TPaintedRegion region;
    pane->installEventFilter(&region);
    const struct {
        int command;
        int column; // a share of the pane's width inside the new band
    } cases[] = {{CM::SelectToEnd, 90}, {CM::SelectToStart, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // Starting from a place in the middle, frame 44100, the two commands make bands on
        // opposite sides: 44100-88199 and 0-44099.
        Select(Frames / 2, Frames / 2);
        QCoreApplication::processEvents();
        // Reset only after the paint caused by Select has been processed; otherwise that paint
        // could pass for the command's.
        region.painted = QRegion();
        window->HandleCommand(c.command);
        QCoreApplication::processEvents();
        // A pane 500 pixels wide is probed at x = 450 and then at x = 50, halfway down.
        EXPECT_TRUE(region.painted.contains(QPoint(pane->width() * c.column / 100, pane->height() / 2)));
    }
    pane->removeEventFilter(&region);
}

TEST_F(TWaveWindowSelectionTest, SelectRangeTakesWhatIsTypedIntoItsFields)
{
    struct TField {
        // In the cases 10 is the start field, 11 the end and 12 the length.
        int id;
        const char* text;
    };
    using TRange = std::pair<std::int32_t, std::int32_t>;
    const TRange before{1000, 2999};
    const struct {
        const char* name;
        std::vector<TField> typed; // in the order typed
        // True clicks OK, false Cancel. Bad input is typed with true, so that OK has to refuse it.
        bool ok;
        TRange selected;
        // Text with a point is read as a time, plain digits as frames. The typed end is the frame
        // after the last one: 1.5 s is 66150, so the selection ends at 66149. In the microseconds
        // case 0.000 023 s times 44100 is about 1.01, which is frame 1.
        const char* message; // the start of the message told, or nullptr
    } cases[] = {
        {"times", {{10, "0.5"}, {11, "1.5"}}, true, {22050, 66149}, nullptr},
        {"frames", {{10, "22 050"}, {11, "66150"}}, true, {22050, 66149}, nullptr},
        {"a length as a time", {{10, "0:00.500"}, {12, "1.000"}}, true, {22050, 66149}, nullptr},
        {"a length in frames", {{10, "0.5"}, {12, "44 100"}}, true, {22050, 66149}, nullptr},
        {"the end typed last counts", {{10, "0.5"}, {12, "0.1"}, {11, "1.5"}}, true, {22050, 66149}, nullptr},
        {"the length typed last counts", {{11, "0.6"}, {12, "10"}}, true, {1000, 1009}, nullptr},
        {"the bar's microseconds", {{10, "0.000 023"}, {11, "2.000"}}, true, {1, Frames - 1}, nullptr},
        {"an empty range is a place", {{10, "1.0"}, {11, "1.0"}}, true, {44100, 44100}, nullptr},
        {"cancelled", {{10, "0.5"}, {11, "1.5"}}, false, before, nullptr},
        {"not a position", {{10, "half"}}, true, before, "\"half\" is not a position"},
        {"a bad group", {{11, "66 15"}}, true, before, "\"66 15\" is not a position"},
        {"past the end", {{11, "2.5"}}, true, before, "The range from frame 1 000 to frame 110 250"},
        {"the end before the start", {{10, "1.5"}, {11, "0.5"}}, true, before, "The range from frame 66 150"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Select(before.first, before.second);
        boxes.boxes.clear();
        bool seen = false;
        // HandleCommand does not return while the dialog is open, so this has to be queued first;
        // it then runs from the dialog's own event loop.
        QTimer::singleShot(0, window, [&] {
            auto* dialog = dynamic_cast<TSelectRangeDialog*>(QApplication::activeModalWidget());
            if (!dialog)
                return;
            // Without this flag a dialog that never came up would skip the checks in here
            // unnoticed.
            seen = true;
            // Offered: the selection as it is, the end after its last frame.
            EXPECT_EQ(dialog->windowTitle(), "Select Range");
            EXPECT_EQ(dialog->StartField()->text(), "1 000");
            EXPECT_EQ(dialog->EndField()->text(), "3 000");
            EXPECT_EQ(dialog->LengthField()->text(), "2 000");
            for (const TField& f : c.typed) {
                auto* field = DialogItemAs<QLineEdit>(dialog, f.id);
                // Selecting the offered text first makes the typing replace it. Key clicks count
                // as user edits, whereas setText would not emit textEdited.
                field->selectAll();
                QTest::keyClicks(field, f.text);
            }
            QTest::mouseClick(DialogItemAs<QPushButton>(dialog, c.ok ? ID::Ok : ID::Cancel), Qt::LeftButton);
        });
        // True is expected for cancelled and refused input too: the command was handled even if
        // the selection stayed.
        EXPECT_TRUE(window->HandleCommand(CM::SelectRange));
        ASSERT_TRUE(seen);
        EXPECT_EQ(Selection(), c.selected);
        if (c.message) {
            ASSERT_EQ(boxes.boxes.size(), 1u);
            // rfind from position 0 finds the text only at the very start, so this is a prefix
            // test; the rest of the message is left open.
            EXPECT_EQ(boxes.boxes.front().text.rfind(c.message, 0), 0u) << boxes.boxes.front().text;
        } else {
            EXPECT_TRUE(boxes.boxes.empty());
        }
    }
}

TEST_F(TWaveWindowSelectionTest, TheSelectRangeDialogShowsItsControlsWhole)
{
    // The three texts agree with each other: 0.500 plus a length of 1.000 ends at 1.500.
    TSelectRangeDialog dialog(nullptr, "0.500", "1.500", "1.000");
    dialog.show();
    ExpectControlsShowWhole(dialog, *DialogTemplate(DLG::SelectRange));
}

} // namespace
