/*
 * Drives documents of one to eight channels through the clipboard fixture: files are written,
 * opened, selected by frame, cut or copied, pasted, and read back as bytes. The expected bytes are
 * worked out in the tests themselves, apart from the engine, so a wrong channel order or offset
 * shows up as a difference. The clipboard is shared by the documents, so the tests that loop over
 * cases empty it before the next round. Message boxes are recorded, and their answers have to be
 * queued before the paste that asks.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "support/ClipboardFixture.h"
#include "wave/TRiffWave.h"

// Files of more than two channels through the engine: open, edit, undo,
// save byte for byte, and paste between documents of other channel counts.

namespace {

class TChannelsTest : public TClipboardFixture {
protected:
    // Both ends are inclusive frame numbers: 10 and 19 select ten frames, and two equal ends mark
    // the position where a paste goes in. The document takes times, hence the conversion.
    void Select(TRiffWaveEdit& document, std::int32_t start, std::int32_t end)
    {
        document.SetSelection(document.SampleToTime(start), document.SampleToTime(end));
    }
};

TEST_F(TChannelsTest, ManyChannelFilesEditUndoAndSaveByteForByte)
{
    // One extra chunk stands before the data and one after it, so the comparison of the saved file
    // also covers their contents and their order.
    const TBytes bext = Chunk("bext", PatternBytes(20));
    // Nine bytes long, so a chunk of odd size takes part in the byte comparison too.
    const TBytes ixml = Chunk("iXML", {'<', 'B', 'W', 'F', 'X', 'M', 'L', '/', '>'});
    const struct {
        std::uint16_t channels, bits;
        TBytes format;
        // Chooses the expected layout of the saved file: float formats gain a fact chunk, integer
        // ones do not.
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
        // A format body of 40 bytes is the extensible form; the size is used here just to label
        // the case.
        SCOPED_TRACE(std::to_string(c.channels) + " channels of " + std::to_string(c.bits) + " bits" +
                     (c.format.size() == 40 ? ", extensible" : ""));
        // Bytes per frame: 6 channels of 24 bits make 6 * 24 / 8 = 18.
        const std::size_t frame = std::size_t{c.channels} * c.bits / 8;
        const TBytes samples = PatternBytes(100 * frame);
        const std::string path = dir.File("in.wav");
        WriteBytes(path, Riff({Chunk("fmt ", c.format), bext, Chunk("data", samples), ixml}));
        // Messages of the previous round would otherwise fail the check that opening raises none.
        boxes.boxes.clear();
        TDocument a = Open(path);
        ASSERT_TRUE(boxes.boxes.empty()) << boxes.boxes[0].text;
        ASSERT_EQ(a.primary->Channels(), c.channels);
        ASSERT_EQ(a.primary->NumberOfSamples(), 100u);
        EXPECT_TRUE(SameBytes(ReadAll(*a.primary), samples));
        // Frames 10-19 cut, pasted at the head, and that paste undone.
        Select(*a.view, 10, 19);
        a.view->Cut();
        // An empty range at frame 0, so the paste inserts at the head and replaces nothing.
        Select(*a.view, 0, 0);
        ASSERT_TRUE(a.view->Paste(false));
        // The cut left 90 frames and the paste brings back ten. The undo below takes away the
        // paste alone, so the cut stays in force and 90 frames are saved.
        ASSERT_EQ(a.primary->NumberOfSamples(), 100u);
        ASSERT_NE(a.primary->Undo(), nullptr);
        TheClipboard.Empty();
        TBytes expected = samples;
        // The offsets are in bytes. With 6-byte frames this erases bytes 60 to 119, which are
        // frames 10 to 19.
        expected.erase(expected.begin() + static_cast<long>(10 * frame), expected.begin() + static_cast<long>(20 * frame));
        EXPECT_TRUE(SameBytes(ReadAll(*a.primary), expected));
        const std::string out = dir.File("out.wav");
        ASSERT_TRUE(a.primary->Save(out, false)) << boxes.boxes.back().text;
        a.Close();
        const TBytes saved = ReadBytes(out);
        // The input had no fact chunk. For float samples the save puts one right after the format,
        // holding the 90 remaining frames as a little-endian 32-bit number.
        if (c.isFloat)
            EXPECT_TRUE(SameBytes(saved, Riff({Chunk("fmt ", c.format), Chunk("fact", {90, 0, 0, 0}), bext,
                                               Chunk("data", expected), ixml})));
        else
            EXPECT_TRUE(SameBytes(saved, Riff({Chunk("fmt ", c.format), bext, Chunk("data", expected), ixml})));
        // Opening the result again shows that the written header leads back to the same channels
        // and samples.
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
    // Mono is the special case: into stereo it fills both channels, but into six it goes to the
    // first one and the other five stay silent.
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
                // The low byte is the channel and the high byte the frame, both counted from 1, so
                // no source sample is zero and silence cannot be mistaken for one. Channel 2 of
                // frame 20 is stored as 3, 21.
                source.push_back(static_cast<unsigned char>(ch + 1));
                source.push_back(static_cast<unsigned char>(f + 1));
            }
        TDocument a = Open(Make("a.wav", {.channels = c.from, .rate = 22050, .bits = 16}, source));
        TDocument b = Open(Make("b.wav", {.channels = c.to, .rate = 22050, .bits = 16}, TBytes(10u * 2 * c.to, 0)));
        Select(*a.view, 20, 29);
        a.view->CopyToClipboard();
        Select(*b.view, 5, 5);
        // Asking is not switched on in this test, and a paste into fewer channels then takes the
        // first ones.
        ASSERT_TRUE(b.view->Paste(false));
        ASSERT_EQ(b.primary->NumberOfSamples(), 20u);
        // Built plainly: frames 0-4 silent, the ten pasted ones, frames 15-19 silent.
        TBytes expected(20u * 2 * c.to, 0);
        // The pasted frames start at frame 5 of the target. With 3 target channels, the first
        // pasted frame has its channel 1 at byte 5 * 2 * 3 + 2 = 32, where the source's channel 1
        // gives 2, 21.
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

// Fewer channels than the clipboard's, more than two of them: the document
// asks whether to mix them all or take the first ones. Stereo into mono
// stays the mean of the two, unasked; more channels are never asked about.
TEST_F(TChannelsTest, APasteOfMoreChannelsAsksToMixOrTakeTheFirstOnes)
{
    constexpr int Frames = 40;
    // 16-bit samples, different in every channel and frame, both signs.
    const auto value = [](int frame, int channel) { return (channel + 1) * 2311 - 9000 + frame * 37 * (channel % 2 ? -1 : 1); };
    // The values run from -6689 (channel 0, frame 0) to 9488 (channel 7, frame 0), so they fit 16
    // bits at the widest source.
    for (const std::uint16_t from : {1, 2, 3, 6, 8}) {
        TBytes source;
        for (int f = 0; f < Frames; ++f)
            for (int ch = 0; ch < from; ++ch) {
                // The cast keeps the two's complement bits, so negative values split into bytes
                // correctly: -6689 becomes 0xE5DF, stored as DF E5.
                const auto v = static_cast<std::uint16_t>(value(f, ch));
                source.push_back(static_cast<unsigned char>(v & 0xFF));
                source.push_back(static_cast<unsigned char>(v >> 8));
            }
        for (const std::uint16_t to : {1, 2, 6}) {
            for (const int answer : {ID::Yes, ID::No}) {
                // 6 into 2 asks and so does 3 into 1; 2 into 1 does not, as stereo is not more
                // than two channels, nor does 3 into 6.
                const bool asked = from > 2 && from > to;
                // Without a question the answer plays no part, so one pass is enough.
                if (!asked && answer == ID::No)
                    continue;
                SCOPED_TRACE(std::to_string(from) + " into " + std::to_string(to) + (answer == ID::Yes ? ", mix" : ", first"));
                TDocument a = Open(Make("a.wav", {.channels = from, .rate = 22050, .bits = 16}, source));
                TDocument b = Open(Make("b.wav", {.channels = to, .rate = 22050, .bits = 16}, TBytes(2u * 2 * to, 0)));
                // Set on the document that is pasted into, since that is the one that asks.
                b.primary->SetAskBeforeMixing(true);
                Select(*a.view, 0, Frames - 1);
                a.view->CopyToClipboard();
                // The target has two silent frames, so position 2 is its end and the paste is
                // appended.
                Select(*b.view, 2, 2);
                boxes.boxes.clear();
                boxes.answers = {answer};
                ASSERT_TRUE(b.primary->Paste(false));
                ASSERT_EQ(boxes.boxes.size(), asked ? 1u : 0u);
                if (asked) {
                    EXPECT_EQ(boxes.boxes[0].text, "The clipboard holds " + std::to_string(from) + " channels and \"" +
                                                       dir.File("b.wav") + "\" has " + std::to_string(to) +
                                                       ". Mix every channel into the document's, or take only its "
                                                       "first ones?");
                    EXPECT_EQ(boxes.boxes[0].style, MB::MixFirstCancel | MB::IconQuestion);
                }
                // Worked out plainly: which source channels each target
                // channel takes the mean of.
                const bool mix = asked && answer == ID::Yes;
                // Starts out silent, which already covers the two old frames and the channels that
                // take nothing.
                TBytes expected(std::size_t{2 + Frames} * 2 * to, 0);
                for (int f = 0; f < Frames; ++f)
                    for (int k = 0; k < to; ++k) {
                        // Mixing deals the source channels out in turn: for 8 into 2, target 0
                        // takes 0, 2, 4, 6 and target 1 takes 1, 3, 5, 7. For 3 into 2, target 0
                        // takes 0 and 2, target 1 just 1. The list stays empty for a channel the
                        // source does not have.
                        std::vector<int> taken;
                        if (mix)
                            for (int c = k; c < from; c += to)
                                taken.push_back(c);
                        else if (from == 2 && to == 1)
                            taken = {0, 1};
                        else if (from == 1 && to == 2)
                            taken = {0};
                        else if (k < from)
                            taken = {k};
                        double sum = 0;
                        for (int c : taken)
                            sum += value(f, c);
                        // An empty list gives silence and avoids dividing by zero. Halves round
                        // away from zero: stereo into mono at frame 0 is (-6689 - 4378) / 2 =
                        // -5533.5, stored as -5534.
                        const auto v = static_cast<std::uint16_t>(
                            static_cast<std::int16_t>(taken.empty() ? 0 : std::round(sum / static_cast<double>(taken.size()))));
                        // Skips the two old frames: with 2 target channels, channel 1 of the first
                        // pasted frame is at byte 2 * 2 * 2 + 2 = 10.
                        const std::size_t at = (std::size_t{2} + f) * 2 * to + std::size_t{2} * k;
                        expected[at] = static_cast<unsigned char>(v & 0xFF);
                        expected[at + 1] = static_cast<unsigned char>(v >> 8);
                    }
                EXPECT_TRUE(SameBytes(ReadAll(*b.primary), expected));
                TheClipboard.Empty();
                b.Close();
                a.Close();
            }
        }
    }
}

// Cancel must leave the target as it was: the paste reports false after one question, and length,
// samples and modified state stay the same.
TEST_F(TChannelsTest, ACancelledMixQuestionPastesNothing)
{
    TDocument a = Open(Make("a.wav", {.channels = 6, .rate = 22050, .bits = 16}, PatternBytes(12 * 100)));
    TDocument b = Open(Make("b.wav", {.channels = 2, .rate = 22050, .bits = 16}, PatternBytes(4 * 10)));
    b.primary->SetAskBeforeMixing(true);
    const TBytes before = ReadAll(*b.primary);
    Select(*a.view, 0, 99);
    a.view->CopyToClipboard();
    Select(*b.view, 3, 3);
    boxes.answers = {ID::Cancel};
    EXPECT_FALSE(b.primary->Paste(false));
    EXPECT_EQ(boxes.boxes.size(), 1u);
    EXPECT_EQ(b.primary->NumberOfSamples(), 10u);
    EXPECT_TRUE(SameBytes(ReadAll(*b.primary), before));
    EXPECT_FALSE(b.primary->IsModified());
    b.Close();
    a.Close();
}

// Converted in pieces of 65,536 frames: a piece of 8 channels of 24 bits
// is 1.5 MB as read, far more than a piece of stereo.
TEST_F(TChannelsTest, WideFramesConvertInPiecesOfTheirOwnSize)
{
    // One full piece of 65,536 frames and a second of 4,464, so the paste has to carry on
    // correctly across a piece boundary.
    constexpr std::int32_t Frames = 70000;
    TBytes source(std::size_t{Frames} * 24);
    for (std::int32_t f = 0; f < Frames; ++f)
        for (int ch = 0; ch < 8; ++ch) {
            // The top two bytes carry the frame; the low one is rounded away.
            source[std::size_t(f) * 24 + ch * 3 + 1] = static_cast<unsigned char>(f + ch);
            // The mask keeps the top bit clear, so these samples are positive. The low byte stays
            // zero, so going from 24 to 16 bits loses nothing and the top two bytes can be
            // compared as they are.
            source[std::size_t(f) * 24 + ch * 3 + 2] = static_cast<unsigned char>((f >> 8) & 0x3F);
        }
    TDocument a = Open(Make("a.wav", {.channels = 8, .rate = 22050, .bits = 24}, source));
    // One silent frame; pasting after it puts source frame f at frame f + 1 of the target.
    TDocument b = Open(Make("b.wav", {.channels = 2, .rate = 22050, .bits = 16}, TBytes(4, 0)));
    Select(*a.view, 0, Frames - 1);
    a.view->CopyToClipboard();
    Select(*b.view, 1, 1);
    ASSERT_TRUE(b.primary->Paste(false));
    const TBytes all = ReadAll(*b.primary);
    ASSERT_EQ(all.size(), std::size_t{Frames + 1} * 4);
    // The first frame, the two on either side of the piece boundary, and the last. Frame 65535
    // should read 255, 63 in channel 0 and 0, 63 in channel 1, as the low byte wraps without a
    // carry.
    for (const std::int32_t f : {0, 65535, 65536, Frames - 1})
        for (int ch = 0; ch < 2; ++ch) {
            const std::size_t at = std::size_t(f + 1) * 4 + ch * 2;
            EXPECT_EQ(all[at], static_cast<unsigned char>(f + ch)) << f;
            EXPECT_EQ(all[at + 1], static_cast<unsigned char>((f >> 8) & 0x3F)) << f;
        }
    b.Close();
    a.Close();
}

} // namespace
