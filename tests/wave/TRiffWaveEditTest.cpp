#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/TRecordingMessageBox.h"
#include "support/WaveFiles.h"
#include "wave/TRiffWaveEdit.h"

namespace {

std::vector<std::string> Destroyed;

// A document that notes its destruction, to see who ends whom and when.
class TTrackedEdit final : public TRiffWaveEdit {
public:
    TTrackedEdit(const std::string& path, TWindowBase* owner, std::string tag)
        : TRiffWaveEdit(path.empty() ? nullptr : path.c_str(), owner, true), tag(std::move(tag))
    {
    }
    TTrackedEdit(TRiffWaveEdit& primary, std::string tag) : TRiffWaveEdit(primary), tag(std::move(tag)) {}
    ~TTrackedEdit() override { Destroyed.push_back(tag); }

private:
    std::string tag;
};

struct TDocument {
    TRiffWaveEdit* primary;
    TRiffWaveEdit* view;
};

class TRiffWaveEditTest : public testing::Test {
protected:
    TRecordingMessageBox boxes;
    TTestApplication application;
    TTestApplication::TTestWindow owner{&application};
    TTempDir dir;

    void SetUp() override
    {
        setenv("SONIVAL_PROFILE_DIR", dir.Path().c_str(), 1);
        Destroyed.clear();
    }
    void TearDown() override { unsetenv("SONIVAL_PROFILE_DIR"); }

    std::string Make(const std::string& name, const TWaveLayout& layout, const TBytes& samples)
    {
        const std::string path = dir.File(name);
        WriteBytes(path, WaveFileBytes(layout, samples));
        return path;
    }

    TDocument OpenDocument(const std::string& path, const std::string& tag)
    {
        auto* primary = new TTrackedEdit(path, &owner, tag);
        auto* view = new TTrackedEdit(*primary, tag + " view");
        return {primary, view};
    }

    static TBytes ReadAll(TRiffWaveEdit& document, std::int32_t request = 1000)
    {
        document.Seek(TTime());
        TBytes out;
        std::vector<unsigned char> buffer(static_cast<std::size_t>(request));
        for (int guard = 0; guard < 100000; ++guard) {
            const std::int32_t got = document.Read(buffer.data(), request);
            if (got <= 0)
                break;
            out.insert(out.end(), buffer.begin(), buffer.begin() + got);
        }
        return out;
    }

    // Puts frames first..last of src's file at logical position `at` of dst, as a paste does.
    static void PasteRange(TRiffWaveEdit& dst, TRiffWaveEdit& src, std::int32_t first, std::int32_t last,
                           std::int32_t at)
    {
        TBlockList piece(TBlock(src.Source(), first, last, at, &src.Source()->ReferenceCount));
        dst.BlockList()->Insert(piece, at, true, 1);
    }
};

TEST_F(TRiffWaveEditTest, OpenedFileIsOneBlockOverItsData)
{
    const TBytes samples = PatternBytes(4 * 1000);
    TDocument d = OpenDocument(Make("a.wav", {.channels = 2, .bits = 16}, samples), "A");
    ASSERT_EQ(owner.Status, 0);
    const TBlockList& list = *d.primary->BlockList();
    ASSERT_EQ(list.NumberOfBlocks(), 1);
    EXPECT_EQ(*list.First(), TBlock(nullptr, 0, 999, 0));
    EXPECT_EQ(list.First()->Data, d.primary->Source());
    // Its one block, and the open document's own hold.
    EXPECT_EQ(d.primary->Source()->ReferenceCount, 2);
    EXPECT_EQ(d.primary->NumberOfSamples(), 1000u);
    EXPECT_EQ(d.view->NumberOfSamples(), 1000u);
    EXPECT_STREQ(d.primary->ClassName(), "TRiffWaveEdit");
    for (std::int32_t request : {4, 1000, 65536})
        EXPECT_TRUE(SameBytes(ReadAll(*d.primary, request), samples));
    EXPECT_TRUE(SameBytes(ReadAll(*d.view), samples));
    d.primary->Close();
    EXPECT_EQ(Destroyed, (std::vector<std::string>{"A view", "A"}));
}

TEST_F(TRiffWaveEditTest, EmptyDataChunkGivesAnEmptyDocumentThatCloseEnds)
{
    TDocument d = OpenDocument(Make("empty.wav", {}, {}), "E");
    EXPECT_EQ(owner.Status, 0);
    EXPECT_EQ(d.primary->BlockList()->NumberOfBlocks(), 0);
    EXPECT_EQ(d.primary->NumberOfSamples(), 0u);
    unsigned char buffer[16];
    EXPECT_EQ(d.primary->Read(buffer, sizeof buffer), 0);
    d.primary->Close();
    EXPECT_EQ(Destroyed, (std::vector<std::string>{"E view", "E"}));
}

TEST_F(TRiffWaveEditTest, GapsReadAsSilence)
{
    const TBytes samples = PatternBytes(1000);
    TDocument d = OpenDocument(Make("m8.wav", {}, samples), "A");
    d.primary->BlockList()->Delete(100, 199, false);
    EXPECT_EQ(d.primary->NumberOfSamples(), 1000u);
    TBytes expected = samples;
    std::fill(expected.begin() + 100, expected.begin() + 200, 0x7F);
    for (std::int32_t request : {1, 7, 150, 4096})
        EXPECT_TRUE(SameBytes(ReadAll(*d.view, request), expected)) << request;

    // A block that starts late: 16-bit stereo silence is zeros.
    TDocument s = OpenDocument(Make("s16.wav", {.channels = 2, .bits = 16}, PatternBytes(40)), "S");
    s.primary->BlockList()->Delete(0, 4, false);
    TBytes stereo(20, 0);
    const TBytes tail = PatternBytes(40);
    stereo.insert(stereo.end(), tail.begin() + 20, tail.end());
    EXPECT_TRUE(SameBytes(ReadAll(*s.primary), stereo));
    d.primary->Close();
    s.primary->Close();
}

TEST_F(TRiffWaveEditTest, SilenceNeverOverrunsAShortBuffer)
{
    TDocument d = OpenDocument(Make("s16.wav", {.channels = 2, .bits = 16}, PatternBytes(400)), "S");
    d.primary->BlockList()->Delete(0, 9, false);
    d.primary->Seek(TTime());
    unsigned char buffer[16];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(d.primary->Read(buffer, 6), 4); // one whole frame fits
    for (int i = 4; i < 16; ++i)
        EXPECT_EQ(buffer[i], 0xEE) << i;
    d.primary->Close();
}

TEST_F(TRiffWaveEditTest, SeekIntoAGapReadsSilenceUpToTheNextBlock)
{
    const TBytes samples = PatternBytes(1000);
    TDocument d = OpenDocument(Make("m8.wav", {.rate = 1000}, samples), "A");
    d.primary->BlockList()->Delete(100, 199, false);
    d.view->Seek(d.view->SampleToTime(150));
    EXPECT_EQ(d.view->CurrentSample(), 150);
    unsigned char buffer[60];
    ASSERT_EQ(d.view->Read(buffer, sizeof buffer), 60);
    EXPECT_EQ(TBytes(buffer, buffer + 50), TBytes(50, 0x7F));
    EXPECT_EQ(TBytes(buffer + 50, buffer + 60), TBytes(samples.begin() + 200, samples.begin() + 210));
    EXPECT_TRUE(boxes.boxes.empty());
    d.primary->Close();
}

TEST_F(TRiffWaveEditTest, LimitStopsExactlyAcrossBlocksOfTwoFiles)
{
    const TBytes a = PatternBytes(1000);
    TBytes b(500);
    for (std::size_t i = 0; i < b.size(); ++i)
        b[i] = static_cast<unsigned char>(200 + i % 50);
    TDocument da = OpenDocument(Make("a.wav", {.rate = 8000}, a), "A");
    TDocument db = OpenDocument(Make("b.wav", {.rate = 8000}, b), "B");
    // A = a[0..299] b[100..199] a[300..999]
    PasteRange(*da.primary, *db.primary, 100, 199, 300);
    ASSERT_EQ(da.primary->NumberOfSamples(), 1100u);
    TBytes whole(1100);
    std::copy(a.begin(), a.begin() + 300, whole.begin());
    std::copy(b.begin() + 100, b.begin() + 200, whole.begin() + 300);
    std::copy(a.begin() + 300, a.end(), whole.begin() + 400);
    EXPECT_TRUE(SameBytes(ReadAll(*da.view, 64), whole));
    for (std::int32_t frames : {0, 1, 299, 300, 350, 400, 401, 1099}) {
        da.view->SetLimit(da.view->SampleToTime(frames));
        EXPECT_TRUE(SameBytes(ReadAll(*da.view, 64), TBytes(whole.begin(), whole.begin() + frames))) << frames;
    }
    da.primary->Close();
    db.primary->Close();
}

TEST_F(TRiffWaveEditTest, FastForwardSkimsGapsLikeData)
{
    // 16-bit mono at 10 kHz; width 2 frames out of every 10.
    const TBytes samples = PatternBytes(2 * 100);
    TDocument d = OpenDocument(Make("ff.wav", {.rate = 10000, .bits = 16}, samples), "A");
    d.primary->BlockList()->Delete(30, 59, false);
    d.primary->SetFastForward(d.primary->SampleToTime(10), d.primary->SampleToTime(2));
    TBytes expected;
    for (std::size_t frame = 0; frame < 100; frame += 10) {
        for (std::size_t f = frame; f < frame + 2; ++f) {
            const bool gap = f >= 30 && f <= 59;
            expected.push_back(gap ? 0 : samples[2 * f]);
            expected.push_back(gap ? 0 : samples[2 * f + 1]);
        }
    }
    EXPECT_TRUE(SameBytes(ReadAll(*d.primary, 4096), expected));
    d.primary->Close();
}

TEST_F(TRiffWaveEditTest, NewNamesCountUpAndNeverRenameAFile)
{
    auto* first = new TTrackedEdit("", &owner, "N1");
    auto* view = new TTrackedEdit(*first, "N1 view");
    first->New();
    const std::string name = first->FileName();
    ASSERT_EQ(name.size(), std::string("noname00.wav").size());
    ASSERT_EQ(name.rfind("noname", 0), 0u);
    EXPECT_EQ(view->FileName(), name);
    const int number = std::atoi(name.c_str() + 6);
    auto* second = new TTrackedEdit("", &owner, "N2");
    second->New();
    char expected[32];
    std::snprintf(expected, sizeof expected, "noname%02d.wav", number + 1);
    EXPECT_EQ(second->FileName(), expected);

    first->New("other.wav"); // already named
    EXPECT_EQ(owner.Status, 2);
    EXPECT_EQ(boxes.boxes.back().text.rfind("Sorry, Internal failure \"TRiffWaveEdit::New()\"", 0), 0u);
    EXPECT_EQ(first->FileName(), name);

    // New documents closed at once end there, with no release.
    first->Close();
    second->Close();
    EXPECT_EQ(Destroyed, (std::vector<std::string>{"N1 view", "N1", "N2"}));
}

TEST_F(TRiffWaveEditTest, SetFormatOnlyOnAnEmptyDocument)
{
    struct TSeen {
        int calls = 0;
        TWaveFormat newFormat, oldFormat;
    } seen;
    auto* document = new TTrackedEdit("", &owner, "F");
    auto* view = new TTrackedEdit(*document, "F view");
    view->SetFormatChangedHandler(
        [](void* owner, const TWaveFormat& n, const TWaveFormat& o) {
            auto* s = static_cast<TSeen*>(owner);
            ++s->calls;
            s->newFormat = n;
            s->oldFormat = o;
        },
        &seen);
    EXPECT_EQ(document->FormatChangedOwner(), &seen);
    const TWaveFormat stereo{1, 2, 44100, 176400, 4, 16};
    document->SetFormat(stereo);
    EXPECT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.newFormat, stereo);
    EXPECT_EQ(seen.oldFormat, TWaveFormat{});
    EXPECT_EQ(view->Format(), stereo);

    TDocument full = OpenDocument(Make("a.wav", {}, PatternBytes(10)), "A");
    full.primary->SetFormat(stereo);
    EXPECT_EQ(owner.Status, 1);
    EXPECT_EQ(boxes.boxes.back().text, "Sorry, feature \"SetFormat on non-empty file\" is not implemented in this version");
    EXPECT_EQ(full.primary->Format(), TWaveFormat{});
    document->Close();
    full.primary->Close();
}

TEST_F(TRiffWaveEditTest, OpenWithoutNameOrFileReportsTen)
{
    auto* document = new TTrackedEdit("", &owner, "X");
    document->Open("");
    EXPECT_EQ(owner.Status, 10);
    EXPECT_EQ(boxes.boxes.back().text, "No file \"\" exists");
    owner.Status = 0;
    document->Open(dir.File("missing.wav").c_str());
    EXPECT_EQ(owner.Status, 10);
    EXPECT_EQ(document->NumberOfSamples(), 0u);
    document->Close();
    EXPECT_EQ(Destroyed, (std::vector<std::string>{"X"}));
}

TEST_F(TRiffWaveEditTest, OrphanedSourceIsReadByAnotherDocumentUntilItLetsGo)
{
    const TBytes a = PatternBytes(1000);
    TDocument da = OpenDocument(Make("a.wav", {}, a), "A");
    auto* b = new TTrackedEdit("", &owner, "B");
    auto* bView = new TTrackedEdit(*b, "B view");
    b->New();
    PasteRange(*b, *da.primary, 500, 599, 0);
    EXPECT_EQ(da.primary->Source()->ReferenceCount, 3);

    da.primary->Close(); // A's window goes; its samples live on in B
    EXPECT_TRUE(Destroyed.empty());
    EXPECT_TRUE(SameBytes(ReadAll(*bView), TBytes(a.begin() + 500, a.begin() + 600)));
    EXPECT_TRUE(SameBytes(ReadAll(*b), TBytes(a.begin() + 500, a.begin() + 600)));

    // Closing B releases A's source from inside B's Empty, then B itself.
    b->Close();
    EXPECT_EQ(Destroyed, (std::vector<std::string>{"A view", "A", "B view", "B"}));
    EXPECT_TRUE(boxes.boxes.empty());
}

TEST_F(TRiffWaveEditTest, DocumentUsingItsOwnSourceTwiceEndsOnce)
{
    const TBytes a = PatternBytes(300);
    TDocument d = OpenDocument(Make("a.wav", {}, a), "A");
    PasteRange(*d.primary, *d.primary, 0, 99, 300); // A + A[0..99]
    EXPECT_EQ(d.primary->Source()->ReferenceCount, 3);
    TBytes expected = a;
    expected.insert(expected.end(), a.begin(), a.begin() + 100);
    EXPECT_TRUE(SameBytes(ReadAll(*d.view), expected));
    d.primary->Close();
    EXPECT_EQ(Destroyed, (std::vector<std::string>{"A view", "A"}));
    EXPECT_TRUE(boxes.boxes.empty());
}

} // namespace
