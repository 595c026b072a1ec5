#include <gtest/gtest.h>

#include "support/ClipboardFixture.h"
#include "wave/TRiffWave.h"

// Files of more than two channels through the engine: open, edit, undo,
// save byte for byte, and paste between documents of other channel counts.

namespace {

class TChannelsTest : public TClipboardFixture {
protected:
    void Select(TRiffWaveEdit& document, std::int32_t start, std::int32_t end)
    {
        document.SetSelection(document.SampleToTime(start), document.SampleToTime(end));
    }
};

TEST_F(TChannelsTest, ManyChannelFilesEditUndoAndSaveByteForByte)
{
    const TBytes bext = Chunk("bext", PatternBytes(20));
    const TBytes ixml = Chunk("iXML", {'<', 'B', 'W', 'F', 'X', 'M', 'L', '/', '>'});
    const struct {
        std::uint16_t channels, bits;
        TBytes format;
        bool isFloat;
    } cases[] = {
        {3, 16, FormatBody(1, 3, 16, 0), false},
        {6, 24, FormatBody(1, 6, 24, 0), false},
        {8, 32, FormatBody(3, 8, 32, 2), true},
        {6, 16, Extensible(6, 16, 1), false},
        {8, 24, Extensible(8, 24, 1), false},
        {3, 32, Extensible(3, 32, 3), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels of " + std::to_string(c.bits) + " bits" +
                     (c.format.size() == 40 ? ", extensible" : ""));
        const std::size_t frame = std::size_t{c.channels} * c.bits / 8;
        const TBytes samples = PatternBytes(100 * frame);
        const std::string path = dir.File("in.wav");
        WriteBytes(path, Riff({Chunk("fmt ", c.format), bext, Chunk("data", samples), ixml}));
        boxes.boxes.clear();
        TDocument a = Open(path);
        ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
        ASSERT_EQ(a.primary->Channels(), c.channels);
        ASSERT_EQ(a.primary->NumberOfSamples(), 100u);
        EXPECT_TRUE(SameBytes(ReadAll(*a.primary), samples));
        // Frames 10-19 cut, pasted at the head, and that paste undone.
        Select(*a.view, 10, 19);
        a.view->Cut();
        Select(*a.view, 0, 0);
        ASSERT_TRUE(a.view->Paste(false));
        ASSERT_EQ(a.primary->NumberOfSamples(), 100u);
        ASSERT_NE(a.primary->Undo(), nullptr);
        TheClipboard.Empty();
        TBytes expected = samples;
        expected.erase(expected.begin() + static_cast<long>(10 * frame), expected.begin() + static_cast<long>(20 * frame));
        EXPECT_TRUE(SameBytes(ReadAll(*a.primary), expected));
        const std::string out = dir.File("out.wav");
        ASSERT_TRUE(a.primary->Save(out, false)) << boxes.boxes.back().text;
        a.Close();
        const TBytes saved = ReadBytes(out);
        if (c.isFloat)
            EXPECT_TRUE(SameBytes(saved, Riff({Chunk("fmt ", c.format), Chunk("fact", {90, 0, 0, 0}), bext,
                                               Chunk("data", expected), ixml})));
        else
            EXPECT_TRUE(SameBytes(saved, Riff({Chunk("fmt ", c.format), bext, Chunk("data", expected), ixml})));
        TDocument again = Open(out);
        EXPECT_EQ(again.primary->Channels(), c.channels);
        EXPECT_TRUE(SameBytes(ReadAll(*again.primary), expected));
        again.Close();
    }
}

// Same count: as it is; fewer: the first channels; more: the source's
// channels, then silence; mono and stereo between themselves as ever.
TEST_F(TChannelsTest, PastesBetweenChannelCountsKeepTheFirstChannelsOrAddSilence)
{
    const struct {
        std::uint16_t from, to;
        std::vector<int> taken; // per target channel: the source channel, or -1 for silence
    } cases[] = {
        {6, 6, {0, 1, 2, 3, 4, 5}}, {6, 2, {0, 1}}, {8, 3, {0, 1, 2}}, {2, 6, {0, 1, -1, -1, -1, -1}},
        {3, 8, {0, 1, 2, -1, -1, -1, -1, -1}}, {1, 6, {0, -1, -1, -1, -1, -1}}, {1, 2, {0, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " into " + std::to_string(c.to));
        // 16-bit frames whose samples name their frame and channel.
        TBytes source;
        for (int f = 0; f < 50; ++f)
            for (int ch = 0; ch < c.from; ++ch) {
                source.push_back(static_cast<unsigned char>(ch + 1));
                source.push_back(static_cast<unsigned char>(f + 1));
            }
        TDocument a = Open(Make("a.wav", {.channels = c.from, .rate = 22050, .bits = 16}, source));
        TDocument b = Open(Make("b.wav", {.channels = c.to, .rate = 22050, .bits = 16}, TBytes(10u * 2 * c.to, 0)));
        Select(*a.view, 20, 29);
        a.view->CopyToClipboard();
        Select(*b.view, 5, 5);
        ASSERT_TRUE(b.view->Paste(false));
        ASSERT_EQ(b.primary->NumberOfSamples(), 20u);
        // Built plainly: frames 0-4 silent, the ten pasted ones, frames 15-19 silent.
        TBytes expected(20u * 2 * c.to, 0);
        for (int f = 0; f < 10; ++f)
            for (std::size_t ch = 0; ch < c.taken.size(); ++ch)
                if (c.taken[ch] >= 0) {
                    expected[(5 + f) * 2u * c.to + ch * 2] = static_cast<unsigned char>(c.taken[ch] + 1);
                    expected[(5 + f) * 2u * c.to + ch * 2 + 1] = static_cast<unsigned char>(20 + f + 1);
                }
        EXPECT_TRUE(SameBytes(ReadAll(*b.primary), expected));
        TheClipboard.Empty();
        b.Close();
        a.Close();
    }
}

} // namespace
