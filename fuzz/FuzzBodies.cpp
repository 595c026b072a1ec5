/*
 * Runs one input through the program's document, clipboard or settings code and answers with the
 * first rule found broken, or an empty string. The three entry points share one lazily built
 * environment, which holds the message-box recorder, the window, the clipboard store, the
 * temporary folder and two open source documents. Each entry point clears the recorder, puts the
 * input where the program looks for it, drives the real classes and runs the Check functions
 * between steps. Problems are gathered with First, so later steps still run after a failure but
 * the earliest message is kept. Documents must be closed and the clipboard emptied before handles
 * or reference counts are judged.
 */
#include "FuzzBodies.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "clipboard/TClipboard.h"
#include "foundation/Profile.h"
#include "platform/TClipboardStore.h"
#include "platform/TProfileFile.h"
#include "support/TRecordingMessageBox.h"
#include "wave/TAlias.h"
#include "wave/TChannelNames.h"
#include "wave/TRiffWaveEdit.h"

namespace {

using TBytes = std::vector<unsigned char>;

// Reads stop here: a header may claim far more frames than an input holds.
constexpr std::int64_t ReadLimit = std::int64_t{1} << 20;

// Truncating matters because the same path is written again for every input: a shorter input must
// not keep the tail of a longer one.
void WriteFile(const std::string& path, const void* data, std::size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out)
        throw std::runtime_error("cannot write " + path);
}

// A file that cannot be opened yields an empty string, not an error, so callers cannot tell a
// missing file from an empty one.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Stores the low byte first: 11025 is 0x2B11, so size 2 writes 0x11 and then 0x2B. The bytes must
// already exist in the vector, and size may be at most 4, the width of value.
void PutLE(TBytes& bytes, std::size_t at, std::uint32_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<unsigned char>(value >> (8 * i));
}

// A canonical 44-byte header and a pattern of samples.
TBytes WaveFile(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint32_t frames)
{
    // For 2 channels of 16 bits a frame is 4 bytes, so 100 frames give 400 bytes of data.
    const std::uint32_t frame = channels * (bits / 8u);
    const std::uint32_t data = frames * frame;
    TBytes bytes(44 + data);
    std::copy_n("RIFF", 4, bytes.begin());
    // The RIFF size leaves out the 8 bytes of its own tag and size field, hence 36 and not 44: 400
    // bytes of data give 436.
    PutLE(bytes, 4, 36 + data, 4);
    std::copy_n("WAVEfmt ", 8, bytes.begin() + 8);
    PutLE(bytes, 16, 16, 4);
    PutLE(bytes, 20, 1, 2);
    PutLE(bytes, 22, channels, 2);
    PutLE(bytes, 24, rate, 4);
    // Bytes per second, which must agree with rate and frame size: 22050 * 4 = 88200.
    PutLE(bytes, 28, rate * frame, 4);
    PutLE(bytes, 32, frame, 2);
    PutLE(bytes, 34, bits, 2);
    std::copy_n("data", 4, bytes.begin() + 36);
    PutLE(bytes, 40, data, 4);
    // The product alone would repeat every 256 bytes; the slow second term shifts each round. Byte
    // 0 is 0, while byte 256 is 1792 + 1, which is 1 after the cast, so data read from the wrong
    // place is more likely to show.
    for (std::uint32_t i = 0; i < data; ++i)
        bytes[44 + i] = static_cast<unsigned char>(i * 7 + i / 251);
    return bytes;
}

// A document and its view, closed as a window closes them: the blocks go,
// then the view, then the primary.
class TDocument {
public:
    // An empty path gives a new, empty document instead of one read from a file. The view is built
    // from the primary, so the primary has to exist first.
    TDocument(const std::string& path, TWindowBase* owner)
        : primary(std::make_unique<TRiffWaveEdit>(path.c_str(), owner, true)),
          view(std::make_unique<TRiffWaveEdit>(*primary))
    {
        if (path.empty())
            primary->New();
    }
    // Close may already have been called by hand; the second call finds both pointers null and
    // does nothing.
    ~TDocument() { Close(); }
    TDocument(const TDocument&) = delete;
    TDocument& operator=(const TDocument&) = delete;

    void Close()
    {
        if (primary)
            primary->Close();
        view.reset();
        primary.reset();
    }

    // Declared before view on purpose: members are initialised in this order, and view's
    // initialiser dereferences primary. If the constructor throws, they are also destroyed in
    // reverse, view first.
    std::unique_ptr<TRiffWaveEdit> primary;
    std::unique_ptr<TRiffWaveEdit> view;
};

// Process-wide state for the targets. The constructor redirects environment variables and the
// clipboard store, and the destructor puts the store back, so there should be one instance at a
// time.
class TEnvironment {
public:
    TEnvironment()
    {
        const char* temporary = std::getenv("TMPDIR");
        // mkdtemp replaces the six X characters in place, so the string must be writable and is
        // used as the folder's name only after the call succeeds. An unset or empty TMPDIR falls
        // back to /tmp.
        std::string pattern = std::string(temporary && *temporary ? temporary : "/tmp") + "/sonival-fuzz-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a temporary folder");
        dir = pattern;
        // Documents read their settings from a folder that stays empty; the
        // settings target has its own.
        setenv("SONIVAL_PROFILE_DIR", (dir + "/settings").c_str(), 1);
        setenv("XDG_CACHE_HOME", (dir + "/cache").c_str(), 1);
        // The former store is kept because ours is a member: the global pointer must leave it
        // before this object is gone.
        previousStore = SetClipboardStore(&store);
        TheClipboard.Associate(application.MainWindow());

        const std::string pathA = dir + "/a.wav", pathB = dir + "/b.wav";
        const TBytes a = WaveFile(1, 11025, 8, 1000), b = WaveFile(2, 22050, 16, 100);
        WriteFile(pathA, a.data(), a.size());
        WriteFile(pathB, b.data(), b.size());
        sourceA = std::make_unique<TDocument>(pathA, &owner);
        sourceB = std::make_unique<TDocument>(pathB, &owner);
        // The sources are well-formed, so a box or a missing source here means the setup itself
        // failed. Going on would blame later inputs for it.
        if (!boxes.boxes.empty() || !sourceA->primary->Source() || !sourceB->primary->Source())
            throw std::runtime_error("cannot open the fuzz sources");
        // Taken once the sources are open, so the references held by these documents are part of
        // the baseline that CountsBack compares with.
        countA = sourceA->primary->Source()->ReferenceCount;
        countB = sourceB->primary->Source()->ReferenceCount;
    }

    ~TEnvironment()
    {
        // The clipboard is emptied while the sources, the window and our store still exist, and
        // only then are these taken away one by one.
        TheClipboard.Empty();
        sourceA.reset();
        sourceB.reset();
        TheClipboard.Associate(nullptr);
        SetClipboardStore(previousStore);
        std::error_code ignored;
        // The overload with an error code reports a failed removal there instead of throwing out
        // of a destructor.
        std::filesystem::remove_all(dir, ignored);
    }

    // Ready for the next input: no boxes, no error left in the window.
    void Reset()
    {
        boxes.boxes.clear();
        owner.Status = 0;
    }

    // Boxes that only an impossible state shows.
    std::string InternalFailures() const
    {
        // Other boxes are accepted, since a message is a proper answer to bad input. The match is
        // on wording: if the program's texts change, these strings must change too, or the check
        // goes quiet.
        for (const auto& box : boxes.boxes) {
            if (box.caption.find("Exception raised") != std::string::npos ||
                box.text.find("Internal failure") != std::string::npos ||
                box.text.find("pure-virtual") != std::string::npos)
                return "internal failure box: " + box.text;
        }
        return {};
    }

    // Every reference on the fixed sources came back.
    std::string CountsBack() const
    {
        // Compares for equality, so a reference released too often is caught as well as one kept.
        // Only meaningful after the test's documents are closed and the clipboard is emptied.
        if (sourceA->primary->Source()->ReferenceCount != countA ||
            sourceB->primary->Source()->ReferenceCount != countB)
            return "references on the sources did not come back: " +
                   std::to_string(sourceA->primary->Source()->ReferenceCount) + " and " +
                   std::to_string(sourceB->primary->Source()->ReferenceCount);
        return {};
    }

    TRecordingMessageBox boxes;
    TTestApplication application;
    // Needs application, so it is declared after it. The documents further down hold this window's
    // address and are destroyed before it.
    TTestApplication::TTestWindow owner{&application};
    TMemoryClipboardStore store;
    TClipboardStore* previousStore = nullptr;
    std::string dir;
    std::unique_ptr<TDocument> sourceA, sourceB;
    std::int32_t countA = 0, countB = 0;
};

TEnvironment& Environment()
{
    static TEnvironment environment;
    return environment;
}

// Reads the whole stream from its start, in pieces that split frames, into
// samples when given.
std::string ReadThrough(TRiffWave& document, TBytes* samples = nullptr)
{
    document.Seek(TTime());
    // An odd size that is no multiple of any even frame size: with 4-byte frames a full read asks
    // for 1024 frames and 3 bytes more, so the next one has to resume inside a frame.
    unsigned char buffer[4099];
    std::int64_t total = 0;
    // The limit is tested before each read, so the last one may pass it: full reads stop after 256
    // of them, at 1049344 bytes.
    while (total < ReadLimit) {
        const std::int32_t got = document.Read(buffer, sizeof buffer);
        if (got > static_cast<std::int32_t>(sizeof buffer))
            return "a read delivered more than it was asked for";
        // Zero is the end and a negative count an error; neither is a finding, as a damaged file
        // may well stop early.
        if (got <= 0)
            break;
        total += got;
        if (samples)
            samples->insert(samples->end(), buffer, buffer + got);
    }
    return {};
}

// Blocks in order without overlap, each inside the frames of its source.
std::string CheckBlocks(const TRiffWaveEdit& document)
{
    const TBlockList* list = document.BlockList();
    if (!list)
        return {};
    // IsOk answers null for a sound list and otherwise a text naming the fault.
    if (const char* fault = list->IsOk())
        return std::string("block list: ") + fault;
    // One below the first valid frame, so that a block may start at 0.
    std::int64_t previousEnd = -1;
    for (const TBlockListNode* node = list->First(); node; node = node->Next) {
        // Ends are inclusive: after a block 0 to 9 the next may start at 10 or later. Gaps between
        // blocks pass.
        if (node->LogicalStartSample <= previousEnd || node->LogicalEndSample < node->LogicalStartSample)
            return "blocks overlap or run backwards";
        // Widened before subtracting, so that extreme values taken from an input cannot overflow
        // the difference.
        if (std::int64_t{node->PhysicalEndSample} - node->PhysicalStartSample !=
            std::int64_t{node->LogicalEndSample} - node->LogicalStartSample)
            return "a block's runs differ in length";
        // A block without a source has no frames to be checked against. One whose source has no
        // reader counts as having 0 frames, so it fails below.
        if (TAlias* source = node->Source()) {
            const TRiffWave* reader = source->Reader(false);
            const std::int64_t frames = reader ? reader->NumberOfSamples() : 0;
            if (node->PhysicalStartSample < 0 || node->PhysicalEndSample >= frames)
                return "a block names frames outside its source";
        }
        previousEnd = node->LogicalEndSample;
    }
    return {};
}

// One name a channel, each short and printable, from the file's mask and iXML.
std::string CheckChannelNames(const TRiffWaveEdit& document)
{
    TAlias* source = document.Source();
    const TRiffWave* reader = source ? source->Reader(false) : nullptr;
    if (!reader)
        return {};
    const std::vector<std::string> names = TChannelNames::ForFile(*reader);
    if (names.size() != static_cast<std::size_t>(reader->Channels()))
        return "not one channel name a channel";
    for (const std::string& name : names) {
        if (name.empty() || name.size() > TChannelNames::MaxNameBytes)
            return "a channel name is empty or too long: " + name;
        // Without the cast, bytes from 0x80 up, as in UTF-8 names, would be negative where char is
        // signed and be taken for control characters.
        if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }))
            return "a channel name holds a control character";
    }
    return {};
}

// Every marker inside the document, each id once.
std::string CheckMarkers(const TRiffWaveEdit& document)
{
    const std::int64_t length = document.NumberOfSamples();
    std::vector<std::uint32_t> ids;
    for (const TMarker& m : document.Markers()) {
        // A marker of length 0 still needs a frame to stand on: in a document of 100 frames it may
        // start at 99 but not at 100.
        if (m.Start < 0 || m.Length < 0 || m.Start + std::max<std::int64_t>(m.Length, 1) > length)
            return "a marker lies outside the document";
        ids.push_back(m.Id);
    }
    // Sorting brings equal ids next to each other, which is all adjacent_find looks at.
    std::sort(ids.begin(), ids.end());
    if (std::adjacent_find(ids.begin(), ids.end()) != ids.end())
        return "two markers share an id";
    return {};
}

// Markers by place and name: a saved file may give them other ids.
std::vector<std::string> Placed(const std::vector<TMarker>& markers)
{
    std::vector<std::string> out;
    for (const TMarker& m : markers)
        out.push_back(std::to_string(m.Start) + "+" + std::to_string(m.Length) + " " + m.Name);
    // Sorted so that the order of the markers does not count. Duplicates stay in, so a lost or
    // doubled marker still makes the lists differ.
    std::sort(out.begin(), out.end());
    return out;
}

// The braced arguments are evaluated left to right before the call, so every check written in a
// list runs, in that order, even when an earlier one has already failed. Passing the running
// problem first keeps the earliest message.
std::string First(std::initializer_list<std::string> problems)
{
    for (const std::string& problem : problems)
        if (!problem.empty())
            return problem;
    return {};
}

} // namespace

std::string FuzzWaveFile(const std::uint8_t* data, std::size_t size)
{
    TEnvironment& environment = Environment();
    environment.Reset();
    const std::string path = environment.dir + "/input.wav";
    WriteFile(path, data, size);
    std::string problem;
    std::uint32_t handle = 0;
    {
        TDocument document(path, &environment.owner);
        TRiffWaveEdit& primary = *document.primary;
        // Only the number is kept, not the pointer, because it is looked up again after the
        // document has closed.
        if (TAlias* source = primary.Source())
            handle = source->Handle();
        problem = First({CheckBlocks(primary), CheckMarkers(primary), CheckChannelNames(primary), ReadThrough(primary),
                         ReadThrough(*document.view)});
        // The player's skim, then one of a few frames in every ten.
        primary.SetFastForward(TTime(1, 0), TTime(0, 100000));
        problem = First({problem, ReadThrough(primary)});
        primary.SetFastForward(primary.SampleToTime(10), primary.SampleToTime(2));
        problem = First({problem, ReadThrough(primary), ReadThrough(*document.view)});
        // The reads compared below must cover the whole stream, so fast forward has to be off
        // before the first of them.
        primary.NormalMode();
        // Saved (the file's other chunks go along), the document and the
        // saved file read as the document did.
        TBytes before, after, reopened;
        problem = First({problem, ReadThrough(primary, &before)});
        const std::string saved = environment.dir + "/saved.wav";
        // Takes away the file saved for an earlier input, so that the save starts without one and
        // nothing old can be read back.
        std::filesystem::remove(saved);
        // An empty document or a save that is refused skips the comparison and is no finding.
        if (primary.NumberOfSamples() > 0 && primary.Save(saved, false)) {
            TDocument copy(saved, &environment.owner);
            // The document is read again too, because saving must not change what it plays. The
            // copy closes at the end of this block, before the document it came from.
            problem = First({problem, ReadThrough(primary, &after), ReadThrough(*copy.primary, &reopened)});
            if (problem.empty() && (after != before || reopened != before))
                problem = "the saved file reads otherwise than the document";
            if (problem.empty() && Placed(copy.primary->Markers()) != Placed(primary.Markers()))
                problem = "the saved file's markers are not the document's";
        }
        document.Close();
    }
    // Checked outside the block, when the document and its view are gone: a handle that still
    // resolves means somebody kept the source.
    if (handle != 0 && TAlias::FromHandle(handle))
        problem = First({problem, "the file's source outlived its closed document"});
    return First({environment.InternalFailures(), problem});
}

std::string FuzzClipboardRecord(const std::uint8_t* data, std::size_t size)
{
    TEnvironment& environment = Environment();
    const std::uint16_t own = TheClipboard.InstanceId();
    // Any id other than our own will do. 0xFFFF has no successor in 16 bits, so 1 is taken instead
    // of wrapping to 0.
    const std::uint16_t foreign = own == 0xFFFF ? 1 : static_cast<std::uint16_t>(own + 1);
    std::string problem;
    for (const std::uint16_t id : {own, foreign}) {
        environment.Reset();
        TBytes bytes(data, data + size);
        // The id goes into the first two bytes, low byte first, so 0x1234 becomes 0x34 and 0x12.
        // Shorter inputs have no room for it and go in as they are.
        if (bytes.size() >= 2) {
            bytes[0] = static_cast<unsigned char>(id);
            bytes[1] = static_cast<unsigned char>(id >> 8);
        }
        // Ours only with our token too: the checks past it are what is fuzzed.
        TClipboardRecord stamped(std::move(bytes));
        if (id == own)
            stamped.SetWriterToken(TheClipboard.InstanceToken());
        bytes = stamped.Bytes();
        environment.store.contents.emplace(TClipboard::MimeType, bytes);
        {
            TDocument document("", &environment.owner);
            TRiffWaveEdit& view = *document.view;
            // A refused record ends the round here; the counts and boxes are still checked below.
            if (view.Paste(false)) {
                problem = First({problem, CheckBlocks(view), CheckMarkers(view)});
                // Over a selection, then back and forth through the history.
                view.SetSelection(view.SampleToTime(1), view.SampleToTime(5));
                // Whether it pasted, the blocks must hold together.
                (void)view.Paste(true);
                problem = First({problem, CheckBlocks(view)});
                view.Undo();
                view.Redo();
                problem = First({problem, CheckBlocks(view)});
                // Our own record of what was pasted, pasted at the end.
                view.SelectAll();
                view.CopyToClipboard();
                // Both ends are the document's length, which makes an empty selection behind the
                // last frame, so the paste inserts and replaces nothing.
                view.SetSelection(view.SampleToTime(static_cast<std::int32_t>(view.NumberOfSamples())),
                                  view.SampleToTime(static_cast<std::int32_t>(view.NumberOfSamples())));
                (void)view.Paste(false); // an empty copy pastes nothing; what is there must hold together
                problem = First({problem, CheckBlocks(view), CheckMarkers(view), ReadThrough(view),
                                 ReadThrough(*document.primary)});
            }
            document.Close();
        }
        // The record copied above may name the sources, so the clipboard lets go before the counts
        // are compared. It also leaves nothing over for the next round.
        TheClipboard.Empty();
        problem = First({problem, environment.InternalFailures(), environment.CountsBack()});
        if (!problem.empty())
            break;
    }
    return problem;
}

namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";
// The order counts: the first section with the first key is the one RunProfile writes, and
// FuzzProfileFile expects it at index 0 of the probed values.
const char* const ProbeSections[] = {"Sonival.TFrame", "A", "S"};
const char* const ProbeKeys[] = {"K", "X", "Y"};

// What one pass over a settings file gave: the probed values around the write, whether the write
// succeeded, and the raw bytes left on disk.
struct TProfileRun {
    std::vector<std::optional<std::string>> before, after;
    bool written = false;
    std::string file;
};

// Values lie section by section, so section 1 with key 1 is at 1 * 3 + 1 = 4. A key that is absent
// stays an empty optional, distinct from one with an empty value.
std::vector<std::optional<std::string>> Probe(const TProfileFile& file)
{
    std::vector<std::optional<std::string>> values;
    for (const char* section : ProbeSections)
        for (const char* key : ProbeKeys)
            values.push_back(file.ReadString(section, key));
    return values;
}

// The settings file holds content; every probe is read, then K of the
// TFrame class is written through the profile functions.
TProfileRun RunProfile(const std::string& folder, const std::string& content)
{
    // The profile functions are given no path, so the caller must have pointed SONIVAL_PROFILE_DIR
    // at this same folder first.
    const TProfileFile file(folder + "/" + ProfileFileName());
    WriteFile(file.Path(), content.data(), content.size());
    TProfileRun run;
    run.before = Probe(file);
    // The answers are dropped: these two reads only have to cope with whatever the input holds.
    ReadProfileInt("TFrame", "X", 5, -100, 100);
    ReadProfileString("TFrame", "Y", "default");
    run.written = WriteProfileInt("TFrame", "K", 42);
    run.after = Probe(file);
    run.file = ReadFile(file.Path());
    return run;
}

std::string Replace(std::string text, char from, std::string_view to)
{
    // Built in one pass, so inserted text is not searched again; replacing LF by CRLF would
    // otherwise find its own LF.
    std::string out;
    for (const char c : text) {
        if (c == from)
            out += to;
        else
            out += c;
    }
    return out;
}

// CRLF and CR as LF.
std::string AsLF(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the CR of a pair is dropped, and its LF is copied on the next turn. "a\r\nb\rc"
        // becomes "a\nb\nc".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i] == '\r' ? '\n' : text[i];
    }
    return out;
}

} // namespace

std::string FuzzProfileFile(const std::uint8_t* data, std::size_t size)
{
    TEnvironment& environment = Environment();
    environment.Reset();
    const std::string folder = environment.dir + "/profile";
    std::filesystem::create_directories(folder);
    // Set by the environment's constructor, so Environment() must have run before. Copied into a
    // string because the next setenv may invalidate the pointer.
    const std::string documents = std::getenv("SONIVAL_PROFILE_DIR");
    setenv("SONIVAL_PROFILE_DIR", folder.c_str(), 1);

    const std::string content(reinterpret_cast<const char*>(data), size);
    const TProfileRun run = RunProfile(folder, content);
    std::string problem;
    const std::size_t written = 0; // the probe of TFrame's K
    // A write may fail on a bad file, but then every byte must be as it was.
    if (!run.written) {
        if (run.file != content)
            problem = "a failed write changed the file";
    } else if (run.after[written] != "42") {
        problem = "the written key reads back as " + run.after[written].value_or("(none)");
    } else {
        // Starts at 1 to skip the written key; the other values must match, including those that
        // were absent.
        for (std::size_t i = 1; i < run.before.size() && problem.empty(); ++i) {
            if (run.before[i] != run.after[i])
                problem = "writing one key changed another";
        }
    }
    // The same settings with a byte-order mark or other line ends read and
    // write the same.
    if (problem.empty() && content.find('\r') == std::string::npos && !content.starts_with(ByteOrderMark)) {
        const struct {
            const char* name;
            std::string content;
        } variants[] = {
            {"a byte-order mark", std::string(ByteOrderMark) + content},
            {"CR line ends", Replace(content, '\n', "\r")},
            {"CRLF line ends", Replace(content, '\n', "\r\n")},
        };
        for (const auto& variant : variants) {
            const TProfileRun other = RunProfile(folder, variant.content);
            // Brings the written file back to the plain form for comparison. The min keeps substr
            // from throwing when the file came out shorter than the mark; a missing mark is
            // reported separately below.
            const std::string file = variant.content.starts_with(ByteOrderMark)
                                         ? other.file.substr(std::min(other.file.size(), ByteOrderMark.size()))
                                         : AsLF(other.file);
            if (other.before != run.before || other.after != run.after || other.written != run.written)
                problem = std::string("the settings read otherwise with ") + variant.name;
            else if (variant.content.starts_with(ByteOrderMark) && !other.file.starts_with(ByteOrderMark))
                problem = "the byte-order mark was lost";
            else if (file != run.file)
                problem = std::string("the settings were written otherwise with ") + variant.name;
            if (!problem.empty())
                break;
        }
    }
    // The variable is process-wide, so documents opened afterwards would otherwise read the
    // settings of this input.
    setenv("SONIVAL_PROFILE_DIR", documents.c_str(), 1);
    return First({environment.InternalFailures(), problem});
}
