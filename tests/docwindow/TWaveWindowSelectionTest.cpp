#include <gtest/gtest.h>

#include <string>

#include <QApplication>

#include "WindowFixture.h"
#include "display/TRiffWaveDisplayEdit.h"
#include "docwindow/TWaveWindow.h"
#include "resources/Commands.h"
#include "support/WaveFiles.h"
#include "wave/TRiffWaveEdit.h"

namespace {

// Two seconds of 8-bit mono at 44.1 kHz.
constexpr std::int32_t Frames = 88200;

class TWaveWindowSelectionTest : public TWindowFixture {
protected:
    void SetUp() override
    {
        TWindowFixture::SetUp();
        const std::string path = dir.File("two.wav");
        WriteBytes(path, WaveFileBytes({.channels = 1, .rate = 44100, .bits = 8}, PatternBytes(Frames)));
        window = new TWaveWindow(path.c_str());
        ASSERT_EQ(window->Status, 0);
        window->SetupWindow();
        window->resize(600, 300);
        windows.emplace_back(window);
    }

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
        EXPECT_EQ(window->View()->TimeToSample(window->Display()->GetPosition()), c.to.first);
    }
}

} // namespace
