// sonival-edit as a user runs it: every edit's bytes against a plain model
// of frames, the messages and exit statuses, and the files a run leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SonivalEditFixture.h"
#include "cli/TEditCommand.h"
#include "support/WaveFiles.h"

namespace {

// Half a second is 5512.5 frames: the rounding of seconds shows.
constexpr std::uint32_t Rate = 11025;
// How a message ends when the command line itself cannot be used; FailureLines expects it with
// status 2 and with no other.
const std::string UsageHint = " (sonival-edit --help tells how)";

// ---- The model: the document as plain bytes, edited frame by frame.

// A frame number counted from the start or back from the end of the document as it is then.
struct TAt {
    bool fromEnd = false;
    std::int64_t frames = 0;
    // length is the document's at the time of the step, so one position can mean different frames
    // in a script: Back(100) is frame 21950 of 22050, but 10925 once 11025 frames have been
    // deleted. Back(0), which is End, gives the length itself, one past the last frame.
    std::int64_t In(std::int64_t length) const { return fromEnd ? length - frames : frames; }
};
TAt F(std::int64_t frames) { return {false, frames}; }
TAt Back(std::int64_t frames) { return {true, frames}; }
const TAt End{true, 0};

struct TStep {
    enum class TKind { Trim, Delete, Silence, Insert, Append, Copy, Paste };
    TKind kind = TKind::Trim;
    // Insert and Paste keep the place they put frames at here and leave the other end at frame 0.
    // Append uses neither.
    TAt from{};
    TAt to{};
    // Names in the map handed to TModel, not paths. Append takes them in order, Insert just the
    // first.
    std::vector<std::string> files{};
};
TStep Trim(TAt from, TAt to) { return {TStep::TKind::Trim, from, to}; }
TStep Delete(TAt from, TAt to) { return {TStep::TKind::Delete, from, to}; }
TStep Silence(TAt from, TAt to) { return {TStep::TKind::Silence, from, to}; }
TStep Copy(TAt from, TAt to) { return {TStep::TKind::Copy, from, to}; }
TStep Insert(const std::string& file, TAt at) { return {TStep::TKind::Insert, at, {}, {file}}; }
TStep Paste(TAt at) { return {TStep::TKind::Paste, at}; }
TStep Append(std::vector<std::string> files) { return {TStep::TKind::Append, {}, {}, std::move(files)}; }

// Silence is 127 in 8-bit files, as the editor has always written it, and 0 in the others.
class TModel {
public:
    TModel(const TWaveLayout& layout, const std::map<std::string, TBytes>& files, const std::string& input)
        : frame(layout.FrameSize()), silence(layout.bits == 8 ? 0x7F : 0), files(files), samples(files.at(input))
    {
    }

    const TBytes& Samples() const { return samples; }

    // Does one step on the bytes. Both positions are worked out before the kind is looked at, from
    // the length before the step, and nothing is checked: they must lie within 0 and that length,
    // and from must not come after to. Scripts that are meant to fail therefore have no place in
    // the model.
    void Apply(const TStep& step)
    {
        const std::int64_t length = static_cast<std::int64_t>(samples.size() / frame);
        const auto from = samples.begin() + step.from.In(length) * frame;
        const auto to = samples.begin() + step.to.In(length) * frame;
        switch (step.kind) {
        case TStep::TKind::Trim:
            // The range is copied into a new vector before samples is replaced; assigning it to
            // samples directly would read from the vector being overwritten.
            samples = TBytes(from, to);
            break;
        case TStep::TKind::Delete:
            samples.erase(from, to);
            break;
        case TStep::TKind::Silence:
            // Filling byte by byte works for the wider samples because their silence is all zero
            // bytes; the one value that is not zero belongs to samples of a single byte.
            std::fill(from, to, silence);
            break;
        case TStep::TKind::Copy:
            clip.assign(from, to);
            break;
        case TStep::TKind::Paste:
            // The clip is a vector of its own and is left as it was, so a later Paste gets the
            // same frames whatever has happened to the document since.
            samples.insert(from, clip.begin(), clip.end());
            break;
        case TStep::TKind::Insert:
            // Takes the file's samples as they were written to disk, not as edited so far: "insert
            // a.wav 1" puts in the input's original frames.
            samples.insert(from, files.at(step.files[0]).begin(), files.at(step.files[0]).end());
            break;
        case TStep::TKind::Append:
            for (const std::string& file : step.files) {
                const TBytes added = files.at(file); // a copy: the file may be the document's own
                samples.insert(samples.end(), added.begin(), added.end());
            }
            break;
        }
    }

private:
    // Bytes in a frame, the samples of all channels together: 6 for 24-bit stereo. Positions are
    // counted in frames and multiplied by this.
    unsigned frame;
    unsigned char silence;
    // Held by reference: the map has to outlive the model, so do not pass a temporary one.
    const std::map<std::string, TBytes>& files;
    TBytes samples;
    TBytes clip;
};

// ---- Files

// The 16 bytes of a "fmt " chunk for layout.
TBytes FormatOf(const TWaveLayout& layout)
{
    // A header for no samples is enough. The body of "fmt " starts at byte 20, after the 12 bytes
    // of the form and the chunk's own id and size.
    const TBytes header = WaveFileBytes(layout, {});
    return TBytes(header.begin() + 20, header.begin() + 36);
}

// The whole of a plain integer wave file: the format, then the data with its pad byte when odd.
TBytes PlainFile(const TWaveLayout& layout, const TBytes& samples)
{
    return Riff({Chunk("fmt ", FormatOf(layout)), Chunk("data", samples)});
}

// The body is without the id, the size and the pad byte; an odd length stays odd here.
struct TChunk {
    std::string id;
    TBytes body;
};

// The chunks of a RIFF WAVE file in order; a failure when its sizes do not add up.
std::vector<TChunk> ChunksOf(const TBytes& file)
{
    std::vector<TChunk> chunks;
    auto le32 = [&](std::size_t at) {
        return std::uint32_t{file[at]} | std::uint32_t{file[at + 1]} << 8 | std::uint32_t{file[at + 2]} << 16 |
               std::uint32_t{file[at + 3]} << 24;
    };
    // The form's size counts what comes after its own field, so it must be 8 less than the file.
    // The length test stands first because the others read up to byte 12.
    if (file.size() < 12 || std::memcmp(file.data(), "RIFF", 4) != 0 || std::memcmp(file.data() + 8, "WAVE", 4) != 0 ||
        le32(4) != file.size() - 8) {
        ADD_FAILURE() << "not a RIFF WAVE file whose size adds up (" << file.size() << " bytes)";
        return chunks;
    }
    for (std::size_t at = 12; at < file.size();) {
        // With fewer than eight bytes left there is no size to read. Taking the file's whole size
        // instead makes the next test fail for certain, so a stray tail is reported and not read
        // past.
        const std::size_t size = at + 8 <= file.size() ? le32(at + 4) : file.size();
        if (at + 8 + size > file.size()) {
            ADD_FAILURE() << "chunk at byte " << at << " runs past the end";
            break;
        }
        chunks.push_back({std::string(file.begin() + at, file.begin() + at + 4),
                          TBytes(file.begin() + at + 8, file.begin() + at + 8 + size)});
        // Steps over the pad byte after an odd body: a chunk at 12 with 5 bytes in it is followed
        // by one at 12 + 8 + 5 + 1 = 26.
        at += 8 + size + size % 2;
    }
    return chunks;
}

// Ids keep their blanks, which is why expected strings read like "fmt |LIST|data|cue ".
std::string IdsOf(const std::vector<TChunk>& chunks)
{
    std::string ids;
    for (const TChunk& c : chunks)
        ids += (ids.empty() ? "" : "|") + c.id;
    return ids;
}

// Gives the first chunk of that id, or null. The pointer goes into the vector passed in, so the
// vector must be a named one that outlives it.
const TChunk* Find(const std::vector<TChunk>& chunks, const std::string& id)
{
    for (const TChunk& c : chunks)
        if (c.id == id)
            return &c;
    return nullptr;
}

// A file written by the program holds layout's format and these samples.
// Integer files have nothing else, so the whole file is known; float ones
// carry more in their header, so only the format and the data are compared.
testing::AssertionResult HoldsSamples(const TBytes& file, const TWaveLayout& layout, const TBytes& samples)
{
    if (layout.tag == 1)
        return SameBytes(file, PlainFile(layout, samples));
    const std::vector<TChunk> chunks = ChunksOf(file);
    const TChunk* format = Find(chunks, "fmt ");
    const TChunk* data = Find(chunks, "data");
    if (!format || !data)
        return testing::AssertionFailure() << "chunks " << IdsOf(chunks);
    const TBytes expected = FormatOf(layout);
    // Only the first 16 bytes are compared: a float file may have a longer "fmt " body, and what
    // follows the common part is left open. The size test keeps the comparison within the body.
    if (format->body.size() < 16 || !std::equal(expected.begin(), expected.end(), format->body.begin()))
        return testing::AssertionFailure() << "another format";
    return SameBytes(data->body, samples);
}

// The names in a folder, sorted.
std::vector<std::string> NamesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A folder is listed in no set order, so without the sort a comparison with a fixed list could
    // fail by chance.
    std::sort(names.begin(), names.end());
    return names;
}

// Every file and folder under a folder, by relative name: folders as empty entries ending in '/'.
std::map<std::string, TBytes> Snapshot(const std::string& folder)
{
    // The tests on an entry look through links: a link to a pipe is marked as a pipe, and a link
    // to a file is recorded with the target's bytes. The marks '/' and '|' also tell a folder or
    // pipe from an empty file of the same name, so one turning into the other shows up as a
    // change.
    std::map<std::string, TBytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        const std::string name = std::filesystem::relative(entry.path(), folder).string();
        if (entry.is_directory())
            files[name + "/"] = {};
        else if (entry.is_fifo())
            files[name + "|"] = {}; // reading it would wait for a writer
        else if (entry.is_regular_file() && entry.file_size() > (1u << 20)) { // the sparse giant: its size will do
            // The size in digits stands in for the bytes: huge.wav is recorded as "2415919148".
            const std::string size = std::to_string(entry.file_size());
            files[name] = TBytes(size.begin(), size.end());
        }
        else
            files[name] = ReadBytes(entry.path().string());
    }
    return files;
}

// Compares names first and bytes second. The order matters: after.at would throw for a file that
// is gone, and here that has already been reported as a difference in names. Maps are sorted by
// name, so the two strings of names are equal exactly when the folders hold the same entries.
testing::AssertionResult SameFolder(const std::map<std::string, TBytes>& after,
                                    const std::map<std::string, TBytes>& before)
{
    std::string names[2];
    for (int i = 0; i < 2; ++i)
        for (const auto& [name, bytes] : i ? before : after)
            names[i] += " " + name;
    if (names[0] != names[1])
        return testing::AssertionFailure() << "the folder holds" << names[0] << " instead of" << names[1];
    for (const auto& [name, bytes] : before)
        if (after.at(name) != bytes)
            return testing::AssertionFailure() << name << " changed";
    return testing::AssertionSuccess();
}

// What a failed run prints on standard error: one line "sonival-edit: "
// naming each of names; a command line it cannot use ends with the hint to --help.
testing::AssertionResult FailureLines(const std::string& err, int status, const std::vector<std::string>& names)
{
    std::vector<std::string> lines;
    std::istringstream in(err);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    // The line has to be longer than the hint, so a message made of the hint alone does not pass.
    const bool hinted = lines.size() == 1 && lines[0].size() > UsageHint.size() &&
                        lines[0].compare(lines[0].size() - UsageHint.size(), UsageHint.size(), UsageHint) == 0;
    // getline drops the newline and does not tell whether the last line had one, so err itself is
    // asked. The hint must be there for status 2 and must be missing for any other status: a file
    // that cannot be used is not a matter of --help.
    if (err.empty() || err.back() != '\n' || lines.size() != 1 || lines[0].rfind("sonival-edit: ", 0) != 0 ||
        hinted != (status == 2))
        return testing::AssertionFailure() << "standard error is not the one line it should be:\n" << err;
    for (const std::string& name : names)
        if (lines[0].find(name) == std::string::npos)
            return testing::AssertionFailure() << "\"" << lines[0] << "\" does not name " << name;
    return testing::AssertionSuccess();
}

// Gives count bytes of the pattern, beginning phase bytes into it. Files made with different
// phases start at different places in the pattern, so that frames taken from the wrong file or the
// wrong offset can be told apart.
TBytes Pattern(std::size_t count, std::size_t phase)
{
    TBytes bytes = PatternBytes(count + phase);
    bytes.erase(bytes.begin(), bytes.begin() + static_cast<long>(phase));
    return bytes;
}

class SonivalEditTest : public TSonivalEditFixture {
protected:
    // Writes a file of layout's format in the folder; its samples for the model.
    TBytes Make(const std::string& name, const TWaveLayout& layout, std::size_t frames, std::size_t phase)
    {
        // The pattern is counted in bytes: 22050 frames of 24-bit stereo need 132300 of them.
        TBytes samples = Pattern(frames * layout.FrameSize(), phase);
        WriteBytes(dir.File(name), WaveFileBytes(layout, samples));
        return samples;
    }
};

// A run that went well: status 0 and nothing printed.
testing::AssertionResult Succeeded(const TChildResult& r)
{
    // Anything printed counts as a failure, a mere notice too. The message below gives the signal
    // as well, to tell a crash from an ordinary error status.
    if (r.status == 0 && r.out.empty() && r.err.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "status " << r.status << " (signal " << r.signal << "), stdout \"" << r.out
                                       << "\", stderr \"" << r.err << "\"";
}

struct TScript {
    const char* operations;
    // The same edits for the model, written out by hand. Operations on empty ranges change nothing
    // and can be left out here: "delete 1 1 silence 100s 100s copy end end paste 0 trim 0 end" has
    // no steps at all.
    std::vector<TStep> steps;
};

// a.wav is 2 s (22050 frames), b.wav 3000 frames, c.wav 1234 frames. The
// positions in seconds, worked out by hand at 11025 Hz: 0.25 → 2756,
// 0.5 → 5513 (half up), 0.75 → 8269, 1.25 → 13781, 1.5 → 16538; counted
// from the end a half goes the other way: -0.5 → end − 5512, -0.1 → end − 1102.
const std::vector<TScript> Scripts = {
    {"", {}},
    {"delete 1 2", {Delete(F(11025), F(22050))}},
    {"trim 0.25 0.75", {Trim(F(2756), F(8269))}},
    {"silence 100s 200s", {Silence(F(100), F(200))}},
    {"insert b.wav 0.5", {Insert("b.wav", F(5513))}},
    {"insert c.wav end", {Insert("c.wav", End)}},
    {"append b.wav c.wav", {Append({"b.wav", "c.wav"})}},
    {"copy 0 1000s paste end", {Copy(F(0), F(1000)), Paste(End)}},
    {"copy -0.1 end paste 0", {Copy(Back(1102), End), Paste(F(0))}},
    {"delete 0:01.5 end", {Delete(F(16538), End)}},
    {"silence 0:00:01.25 -0:00.5", {Silence(F(13781), Back(5512))}},
    {"trim -100s -0", {Trim(Back(100), End)}},
    {"delete 1 1 silence 100s 100s copy end end paste 0 trim 0 end", {}},
    {"trim 1 1", {Trim(F(11025), F(11025))}},
    {"delete 0.5 1 silence -100s end insert c.wav 0:0:0.25 trim 100s -0.1",
     {Delete(F(5513), F(11025)), Silence(Back(100), End), Insert("c.wav", F(2756)), Trim(F(100), Back(1102))}},
    // What copy keeps outlives the frames it came from, and pastes as often as asked.
    {"copy 0 0.5 delete 0 0.5 silence 0 100s paste end paste 0",
     {Copy(F(0), F(5513)), Delete(F(0), F(5513)), Silence(F(0), F(100)), Paste(End), Paste(F(0))}},
    {"copy 100s 200s silence 0 end paste 50s", {Copy(F(100), F(200)), Silence(F(0), End), Paste(F(50))}},
    {"insert a.wav 1 append a.wav", {Insert("a.wav", F(11025)), Append({"a.wav"})}},
};

TEST_F(SonivalEditTest, EveryScriptWritesTheModelsSamples)
{
    // Between them these have one byte a frame, four, six, and a float type: a position taken for
    // a byte offset, or a frame size taken for granted, goes wrong in at least one.
    const std::pair<const char*, TWaveLayout> formats[] = {
        {"8-bit mono", {1, 1, Rate, 8}},
        {"16-bit stereo", {1, 2, Rate, 16}},
        {"24-bit stereo", {1, 2, Rate, 24}},
        {"32-bit float mono", {3, 1, Rate, 32}},
    };
    for (const auto& [name, layout] : formats) {
        // Written once per format and read by all its scripts; the phases 0, 101 and 53 set the
        // three files apart. The map holds the bare samples, while the files on disk have a header
        // in front of them.
        const std::map<std::string, TBytes> files = {
            {"a.wav", Make("a.wav", layout, 22050, 0)},
            {"b.wav", Make("b.wav", layout, 3000, 101)},
            {"c.wav", Make("c.wav", layout, 1234, 53)},
        };
        for (const TScript& script : Scripts) {
            SCOPED_TRACE(std::string(name) + ": " + script.operations);
            // Each script must write the file itself; an output left from the script before would
            // hide a run that wrote nothing.
            std::filesystem::remove(dir.File("out.wav"));
            TModel model(layout, files, "a.wav");
            for (const TStep& step : script.steps)
                model.Apply(step);
            ASSERT_TRUE(Succeeded(Run(std::string("a.wav -o out.wav ") + script.operations)));
            EXPECT_TRUE(HoldsSamples(ReadBytes(dir.File("out.wav")), layout, model.Samples()));
            // Beside the output there must be nothing new: no temporary file left behind, and no
            // backup, since the input was not edited in place.
            EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"a.wav", "b.wav", "c.wav", "out.wav"}));
        }
    }
}

TEST_F(SonivalEditTest, CatJoinsTheFilesInOrder)
{
    const TWaveLayout layout{1, 2, Rate, 16};
    TBytes all = Make("a.wav", layout, 1000, 0);
    // c.wav is a single frame, the shortest piece that can go missing at a join. The three come to
    // 1000 + 300 + 1 = 1301 frames.
    for (const TBytes& more : {Make("b.wav", layout, 300, 101), Make("c.wav", layout, 1, 53)})
        all.insert(all.end(), more.begin(), more.end());
    ASSERT_TRUE(Succeeded(Run("cat a.wav b.wav c.wav -o out.wav")));
    EXPECT_TRUE(SameBytes(ReadBytes(dir.File("out.wav")), PlainFile(layout, all)));
}

// a.wav holds a LIST chunk before its samples and a cue chunk (of no
// points) after them. Tags stay whatever the samples become; the cue
// chunk while its markers stand as they were (here: none).
TEST_F(SonivalEditTest, InputsOtherChunksStayWhateverItsSamplesBecome)
{
    const TWaveLayout layout{1, 2, Rate, 16};
    const TBytes samples = Pattern(2000 * layout.FrameSize(), 0);
    const TBytes list = [] {
        TBytes body{'I', 'N', 'F', 'O'};
        // The text is five bytes with its zero, an odd length, so the list also carries a pad byte
        // inside: 4 for INFO, 8 for the id and size, 5 of text and 1 of padding make 18.
        const TBytes name = Chunk("INAM", {'T', 'a', 'k', 'e', 0});
        body.insert(body.end(), name.begin(), name.end());
        return body;
    }();
    const TBytes cue = {0, 0, 0, 0};
    WriteBytes(dir.File("a.wav"), Riff({Chunk("fmt ", FormatOf(layout)), Chunk("LIST", list), Chunk("data", samples), Chunk("cue ", cue)}));
    const TBytes tSamples = Pattern(300 * layout.FrameSize(), 7);
    WriteBytes(dir.File("t.wav"), Riff({Chunk("fmt ", FormatOf(layout)), Chunk("LIST", list), Chunk("data", tSamples),
                                        Chunk("cue ", cue)}));
    const std::map<std::string, TBytes> files = {
        {"a.wav", samples}, {"b.wav", Make("b.wav", layout, 100, 101)}, {"t.wav", tSamples}};

    const struct {
        TScript script;
        // The ids expected in the output, in order, as IdsOf joins them.
        const char* chunks;
    } cases[] = {
        {{"", {}}, "fmt |LIST|data|cue "},
        {{"delete 0 100s", {Delete(F(0), F(100))}}, "fmt |LIST|data|cue "},
        {{"copy 0 100s paste end", {Copy(F(0), F(100)), Paste(End)}}, "fmt |LIST|data|cue "},
        {{"append a.wav", {Append({"a.wav"})}}, "fmt |LIST|data|cue "},
        {{"insert b.wav 0", {Insert("b.wav", F(0))}}, "fmt |LIST|data|cue "},
        {{"append b.wav", {Append({"b.wav"})}}, "fmt |LIST|data|cue "},
        // Nothing of a.wav is left: the tags are still its own, not those of the file that gave the samples.
        {{"delete 0 end append t.wav", {Delete(F(0), End), Append({"t.wav"})}}, "fmt |LIST|data|cue "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script.operations);
        TModel model(layout, files, "a.wav");
        for (const TStep& step : c.script.steps)
            model.Apply(step);
        ASSERT_TRUE(Succeeded(Run(std::string("a.wav -o out.wav ") + c.script.operations)));
        const std::vector<TChunk> chunks = ChunksOf(ReadBytes(dir.File("out.wav")));
        EXPECT_EQ(IdsOf(chunks), c.chunks);
        // A missing chunk has already failed the comparison of ids; the test for null just keeps
        // the body from being read through a null pointer.
        if (const TChunk* kept = Find(chunks, "LIST")) {
            EXPECT_EQ(kept->body, list);
        }
        if (const TChunk* kept = Find(chunks, "cue ")) {
            EXPECT_EQ(kept->body, cue);
        }
        const TChunk* data = Find(chunks, "data");
        // ASSERT leaves the test here, which the next line relies on when it reads through the
        // pointer.
        ASSERT_NE(data, nullptr);
        EXPECT_TRUE(SameBytes(data->body, model.Samples()));
    }
}

TEST_F(SonivalEditTest, InfoTellsFormatLengthAndChunks)
{
    WriteBytes(dir.File("a.wav"), Riff({Chunk("fmt ", FormatOf({1, 2, Rate, 16})), Chunk("LIST", {'I', 'N', 'F', 'O'}), Chunk("data", Pattern(22050 * 4, 0)),
                                        Chunk("cue ", {0, 0, 0, 0})}));
    // A name JSON must escape.
    Make("q\"b\\.wav", {3, 1, Rate, 32}, 5513, 0);

    TChildResult r = Run({"info", "a.wav", "q\"b\\.wav"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // 5513 frames at 11025 Hz are 0.50005 s and are told as 0.500. A list chunk is named with its
    // form type, LIST/INFO.
    EXPECT_EQ(r.out, "a.wav: 16-bit PCM, stereo, 11025 Hz, 22050 frames, 2.000 s, chunks 'fmt ' 'LIST/INFO' 'data' "
                     "'cue '\n"
                     "q\"b\\.wav: 32-bit float, mono, 11025 Hz, 5513 frames, 0.500 s, chunks 'fmt ' 'data'\n");

    r = Run({"info", "--json", "a.wav", "q\"b\\.wav"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The quote and the backslash in the name must come out escaped here, where the plain listing
    // above has them as they are. A format that carries no channel mask is told as 0.
    EXPECT_EQ(r.out, "[\n"
                     "  {\"file\": \"a.wav\", \"container\": \"RIFF\", \"format\": \"pcm\", \"bits\": 16, "
                     "\"channels\": 2, \"channel_mask\": 0, \"rate\": 11025, "
                     "\"frames\": 22050, \"seconds\": 2.000, \"chunks\": [\"fmt \", \"LIST/INFO\", \"data\", \"cue \"], "
                     "\"markers\": [], \"regions\": []},\n"
                     "  {\"file\": \"q\\\"b\\\\.wav\", \"container\": \"RIFF\", \"format\": \"float\", "
                     "\"bits\": 32, \"channels\": 1, \"channel_mask\": 0, "
                     "\"rate\": 11025, \"frames\": 5513, \"seconds\": 0.500, \"chunks\": [\"fmt \", \"data\"], "
                     "\"markers\": [], \"regions\": []}\n"
                     "]\n");

    // Every chunk, in the file's order, the frame count of a float file too.
    WriteBytes(dir.File("f.wav"), Riff({Chunk("fmt ", FormatOf({3, 1, Rate, 32})), Chunk("fact", {4, 0, 0, 0}),
                                        Chunk("data", Pattern(16, 0))}));
    r = Run("info f.wav");
    // 16 bytes of 4 each make the 4 frames; they last 0.0004 s, which rounds to 0.000.
    EXPECT_EQ(r.out, "f.wav: 32-bit float, mono, 11025 Hz, 4 frames, 0.000 s, chunks 'fmt ' 'fact' 'data'\n");

    // A file it cannot read fails the run, and the others are still told.
    r = Run("info missing.wav a.wav");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(FailureLines(r.err, 1, {"missing.wav"}));
    EXPECT_EQ(r.out.rfind("a.wav: 16-bit PCM", 0), 0u) << r.out;

    // Each says what the file is.
    WriteBytes(dir.File("empty.wav"), {});
    WriteBytes(dir.File("notes.wav"), {'s', 'o', 'm', 'e', ' ', 'n', 'o', 't', 'e', 's', ' ', 'o', 'f', ' ', 'm', 'i', 'n', 'e'});
    std::filesystem::create_directory(dir.File("folder"));
    // Opening a pipe to read waits until somebody writes to it. A program that opened this one
    // before looking at what it is would hang the test and not fail it.
    ASSERT_EQ(::mkfifo(dir.File("pipe.wav").c_str(), 0600), 0);
    const struct {
        const char* file;
        const char* said;
    } unusable[] = {{"empty.wav", "File \"empty.wav\" is empty."},
                    {"notes.wav", "File \"notes.wav\" is not a WAVE audio file."},
                    {"folder", "\"folder\" is a folder, not a file."},
                    {"pipe.wav", "\"pipe.wav\" is not a regular file (it is a device, a pipe or a socket), so it "
                                 "cannot be opened as a wave file."},
                    {"missing.wav", "No file \"missing.wav\" exists"}};
    for (const auto& u : unusable) {
        SCOPED_TRACE(u.file);
        // The vector is spelled out because two bare C strings in braces could just as well be the
        // pair of iterators that makes one std::string, and the call would be ambiguous.
        r = Run(std::vector<std::string>{"info", u.file});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The whole of standard error is compared, so the hint to --help must not be there: the
        // command line was fine, the file was not.
        EXPECT_EQ(r.err, std::string("sonival-edit: ") + u.said + "\n");
    }
}

TEST_F(SonivalEditTest, InfoTellsTheContainerAndChannelMaskAndEditsSixtyFourBitFiles)
{
    // A small 64-bit file: its sizes in "ds64", the data's own size 0xFFFFFFFF.
    const TBytes samples = Pattern(400, 0);
    // Builds a file of 100 stereo 16-bit frames whose real sizes are in "ds64". That body has 8
    // bytes each for the form's size, the data's size and the frame count, then 4 for the length
    // of a table. The form's size is left at 0 here. 400 is 0x0190, low byte first 90 01.
    auto wide = [&](const char* form) {
        TBytes ds64(28, 0);
        ds64[8] = 0x90; // data: 400 bytes
        ds64[9] = 0x01;
        ds64[16] = 100; // frames
        TBytes data = Chunk("data", samples);
        // Has to come after Chunk, which fills in the true size, 400, at this place.
        PutLE32(data, 4, 0xFFFFFFFF);
        TBytes file = Riff({Chunk("ds64", ds64), Chunk("fmt ", Extensible(2, 16, 1)), data});
        // Riff writes the form "RIFF" with its size; both are overwritten once the file is put
        // together.
        std::memcpy(file.data(), form, 4);
        PutLE32(file, 4, 0xFFFFFFFF);
        return file;
    };
    WriteBytes(dir.File("r.wav"), wide("RF64"));
    WriteBytes(dir.File("b.wav"), wide("BW64"));
    TChildResult r = Run("info r.wav b.wav");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // 100 frames at 22050 Hz are 0.0045 s, told as 0.005. The container is named because it is not
    // plain RIFF, and the mask because the format has one.
    EXPECT_EQ(r.out, "r.wav: RF64, 16-bit PCM, stereo, 22050 Hz, mask 0x00000003, 100 frames, 0.005 s, chunks 'ds64' "
                     "'fmt ' 'data'\n"
                     "b.wav: BW64, 16-bit PCM, stereo, 22050 Hz, mask 0x00000003, 100 frames, 0.005 s, chunks 'ds64' "
                     "'fmt ' 'data'\n");
    r = Run("info --json b.wav");
    EXPECT_EQ(r.out, "[\n  {\"file\": \"b.wav\", \"container\": \"BW64\", \"format\": \"pcm\", \"bits\": 16, "
                     "\"channels\": 2, \"channel_mask\": 3, \"rate\": 22050, \"frames\": 100, \"seconds\": 0.005, "
                     "\"chunks\": [\"ds64\", \"fmt \", \"data\"], \"markers\": [], \"regions\": []}\n]\n");

    // Edited, each keeps its container, however small: the sizes in a "ds64" of no table.
    for (const char* form : {"RF64", "BW64"}) {
        SCOPED_TRACE(form);
        WriteBytes(dir.File("in.wav"), wide(form));
        r = Run("in.wav -o out.wav delete 0 10s");
        EXPECT_EQ(r.status, 0) << r.err;
        // Ten frames of 4 bytes are deleted: 400 - 40 = 360 bytes, 0x0168, and 90 frames.
        TBytes ds64(28, 0);
        ds64[8] = 0x68; // data: 360 bytes
        ds64[9] = 0x01;
        ds64[16] = 90; // frames
        TBytes expected = Riff({Chunk("ds64", ds64), Chunk("fmt ", Extensible(2, 16, 1)),
                                Chunk("data", TBytes(samples.begin() + 40, samples.end()))});
        std::memcpy(expected.data(), form, 4);
        // Byte 20 is the start of the ds64 body, after 12 bytes of form header and 8 of chunk
        // header: the form's size, which again leaves out the first 8 bytes of the file. The input
        // had 0 here; the output must have the true number.
        PutLE32(expected, 20, static_cast<std::uint32_t>(expected.size() - 8));
        // The form's and the data's own size fields say 0xFFFFFFFF: "ds64" holds them.
        PutLE32(expected, 4, 0xFFFFFFFF);
        const std::string dataId = "data";
        // Before the samples come just the ds64 and "fmt " chunks, so the first "data" found is
        // the chunk's id, and its size field is 4 bytes on. A std::string is searched for because
        // a literal would bring its zero byte along.
        const auto data = std::search(expected.begin() + 12, expected.end(), dataId.begin(), dataId.end());
        PutLE32(expected, static_cast<std::size_t>(data - expected.begin()) + 4, 0xFFFFFFFF);
        EXPECT_TRUE(SameBytes(ReadBytes(dir.File("out.wav")), expected));
    }
}

TEST_F(SonivalEditTest, FilesOfManyChannelsAreToldAndEdited)
{
    const struct {
        const char* file;
        TBytes format;
        // Bytes in a frame: 6 channels of 3 bytes are 18, 8 of 4 are 32, 3 of 2 are 6.
        unsigned frame;
        const char* said;
    } cases[] = {
        {"six.wav", FormatOf({1, 6, Rate, 24}), 18, "six.wav: 24-bit PCM, 6 channels, 11025 Hz, 100 frames"},
        {"eight.wav", Extensible(8, 32, 3), 32, "eight.wav: 32-bit float, 8 channels, 22050 Hz, mask 0x00000004, 100 frames"},
        {"three.wav", FormatOf({1, 3, Rate, 16}), 6, "three.wav: 16-bit PCM, 3 channels, 11025 Hz, 100 frames"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const TBytes samples = Pattern(100 * c.frame, 0);
        WriteBytes(dir.File(c.file), Riff({Chunk("fmt ", c.format), Chunk("data", samples)}));
        TChildResult r = Run(std::vector<std::string>{"info", c.file});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind(c.said, 0), 0u) << r.out;
        r = Run(std::vector<std::string>{c.file, "-o", "out.wav", "delete", "0", "10s"});
        EXPECT_EQ(r.status, 0) << r.err;
        const TBytes rest(samples.begin() + 10 * c.frame, samples.end());
        // Tells the float case by its format's length: in this table the one 40-byte body is that
        // of eight.wav. Its output also gets a "fact" chunk with the frame count, 100 - 10 = 90,
        // though the input had none. A new case in the extensible format with integer samples
        // would need another test here.
        const bool isFloat = c.format.size() == 40;
        EXPECT_TRUE(SameBytes(ReadBytes(dir.File("out.wav")),
                              isFloat ? Riff({Chunk("fmt ", c.format), Chunk("fact", {90, 0, 0, 0}), Chunk("data", rest)})
                                      : Riff({Chunk("fmt ", c.format), Chunk("data", rest)})));
    }
}

TEST_F(SonivalEditTest, FailuresTellWhyInOneLineAndWriteNothing)
{
    const TWaveLayout mono8{1, 1, Rate, 8};
    Make("a.wav", mono8, 22050, 0);
    Make("b.wav", mono8, 3000, 101);
    Make("fast.wav", {1, 1, 2 * Rate, 8}, 1000, 0); // another rate: the one format put in that is refused
    WriteBytes(dir.File("junk.wav"), {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v', 'e'});
    WriteBytes(dir.File("empty.wav"), {});
    std::filesystem::create_directory(dir.File("folder"));
    std::filesystem::create_symlink("a.wav", dir.File("sym.wav"));
    ASSERT_EQ(::mkfifo(dir.File("pipe.wav").c_str(), 0600), 0);
    // The link must be followed before the output is judged: the link is harmless to replace in
    // itself, but what it leads to is a pipe.
    std::filesystem::create_symlink("pipe.wav", dir.File("pipelink.wav"));
    Make("ro.wav", mono8, 100, 0);
    ASSERT_EQ(::chmod(dir.File("ro.wav").c_str(), 0444), 0);
    // The second of the files "split ... -o ro%d.wav" would write. As the first, ro1.wav, could be
    // written without trouble, the case shows that the outputs are looked at before one of them is
    // made.
    Make("ro2.wav", mono8, 100, 0);
    ASSERT_EQ(::chmod(dir.File("ro2.wav").c_str(), 0444), 0);
    Make("c.wav", mono8, 100, 0);
    // A folder stands where the backup of c.wav would go. For d.wav an ordinary file does, and
    // there the message has to offer --force-backup.
    std::filesystem::create_directory(dir.File("c.bak"));
    Make("d.wav", mono8, 100, 0);
    Make("d.bak", mono8, 10, 0);
    // More frames than a document can name (a sparse file: nothing is read).
    {
        // Four samples give a header to start from. The data size at byte 40 and the form's size
        // at byte 4, which is 36 more, are then overwritten with those of a far larger file.
        TBytes header = PlainFile(mono8, TBytes(4));
        const std::uint32_t data = 0x90000000;
        for (int i = 0; i < 4; ++i) {
            header[40 + i] = static_cast<unsigned char>(data >> (8 * i));
            header[4 + i] = static_cast<unsigned char>((data + 36) >> (8 * i));
        }
        // Cuts the four samples off again, so that what follows the header is nothing but the hole
        // made by resizing.
        header.resize(44);
        WriteBytes(dir.File("huge.wav"), header);
        std::filesystem::resize_file(dir.File("huge.wav"), 44 + std::uintmax_t{data});
    }

    const struct {
        // Positions are judged against the document at that step: after "delete 0 1" the 22050
        // frames are 11025, one second, and 1.5 is past the end although the input had it. 22051s
        // is one frame beyond end, the last place an insert could go.
        const char* line;
        // Status 1 means that the line was understood but could not be carried out, 2 that it
        // could not be understood. The two long numbers show the border: 999999999999999 is read
        // and lies outside the document, while one more digit makes it no position at all.
        int status;
        // Words that must all turn up in the one line of the message.
        std::vector<std::string> named;
    } cases[] = {
        // Files it cannot use.
        {"missing.wav -o out.wav delete 0 1", 1, {"missing.wav"}},
        {"junk.wav -o out.wav delete 0 1", 1, {"junk.wav", "is not a WAVE audio file"}},
        {"empty.wav -o out.wav delete 0 1", 1, {"empty.wav", "is empty"}},
        {"folder -o out.wav delete 0 1", 1, {"\"folder\" is a folder"}},
        {"pipe.wav -o out.wav delete 0 1", 1, {"pipe.wav", "not a regular file"}},
        {"a.wav -o out.wav insert pipe.wav 0", 1, {"pipe.wav", "not a regular file"}},
        {"--in-place missing.wav delete 0 1", 1, {"missing.wav"}},
        {"a.wav -o out.wav insert missing.wav 0", 1, {"missing.wav"}},
        {"a.wav -o out.wav append b.wav junk.wav", 1, {"junk.wav"}},
        {"a.wav -o out.wav insert fast.wav 0.5", 1, {"fast.wav", "22050 Hz", "11025 Hz"}},
        {"cat a.wav b.wav fast.wav -o out.wav", 1, {"fast.wav", "22050 Hz", "11025 Hz"}},
        {"cat a.wav missing.wav -o out.wav", 1, {"missing.wav"}},
        {"huge.wav -o out.wav delete 0 1", 1, {"huge.wav", "2 415 919 104"}},
        {"--in-place c.wav delete 0 10s", 1, {"c.bak"}},
        {"--in-place d.wav delete 0 10s", 1, {"d.bak", "--force-backup"}},
        // Positions outside the document as it is then, or in the wrong order.
        {"a.wav -o out.wav delete 1 2.5", 1, {"a.wav", "2.5"}},
        {"a.wav -o out.wav delete 0 1 trim 0 1.5", 1, {"a.wav", "1.5"}},
        {"a.wav -o out.wav silence -3 end", 1, {"a.wav", "-3"}},
        {"a.wav -o out.wav insert b.wav 22051s", 1, {"a.wav", "22051s"}},
        {"a.wav -o out.wav delete 1 0.5", 1, {"a.wav", "0.5"}},
        {"a.wav -o out.wav delete 0 999999999999999", 1, {"a.wav", "999999999999999"}},
        // Outputs it must not or cannot write.
        {"a.wav -o a.wav delete 0 1", 1, {"a.wav"}},
        {"a.wav -o ./a.wav delete 0 1", 1, {"./a.wav"}},
        {"a.wav -o sym.wav delete 0 1", 1, {"sym.wav"}},
        {"cat a.wav b.wav -o b.wav", 1, {"b.wav"}},
        {"a.wav -o b.wav insert b.wav 0", 1, {"b.wav"}},
        {"a.wav -o nowhere/out.wav delete 0 1", 1, {"nowhere/out.wav"}},
        {"a.wav -o folder delete 0 1", 1, {"folder"}},
        // Command lines that do not say what to do.
        {"a.wav -o out.wav delete 1 x1", 2, {"x1"}},
        {"a.wav -o out.wav trim 1:60 2", 2, {"1:60"}},
        {"a.wav -o out.wav delete -end 0", 2, {"-end"}},
        {"a.wav -o out.wav silence 1.5.5 2", 2, {"1.5.5"}},
        {"a.wav -o out.wav delete 0 9999999999999999", 2, {"9999999999999999"}},
        {"a.wav -o out.wav frob 0 1", 2, {"frob"}},
        {"a.wav -o out.wav paste 0 copy 0 1", 2, {"paste"}},
        {"a.wav -o out.wav delete 0", 2, {"delete"}},
        {"a.wav delete 0 1", 2, {"-o"}},
        {"a.wav -o out.wav --force-backup delete 0 1", 2, {"--force-backup"}},
        // Outputs that are no regular file, directly or through a link.
        {"a.wav -o pipe.wav delete 0 1", 1, {"pipe.wav", "not a regular file"}},
        {"a.wav -o pipelink.wav delete 0 1", 1, {"pipelink.wav", "not a regular file"}},
        // Write-protected files are replaced only with --force.
        {"a.wav -o ro.wav delete 0 1", 1, {"ro.wav", "write-protected", "--force"}},
        {"--in-place ro.wav delete 0 10s", 1, {"ro.wav", "write-protected", "--force"}},
        {"cat a.wav b.wav -o ro.wav", 1, {"ro.wav", "write-protected", "--force"}},
        {"split --at-markers a.wav -o ro%d.wav marker m 50s", 1, {"ro2.wav", "write-protected", "--force"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Once with no OUT, once with one that must keep its bytes.
        for (const bool outExists : {false, true}) {
            if (outExists)
                WriteBytes(dir.File("out.wav"), {'k', 'e', 'e', 'p'});
            // Taken after out.wav has been written, so that in the second round its four bytes are
            // part of what must not change.
            const auto before = Snapshot(dir.Path());
            const TChildResult r = Run(c.line);
            EXPECT_EQ(r.status, c.status);
            EXPECT_EQ(r.out, "");
            EXPECT_TRUE(FailureLines(r.err, c.status, c.named));
            // Covers more than the output: inputs, links, modes of failure halfway through a
            // split, and temporary files left behind would all show as a changed name or changed
            // bytes.
            EXPECT_TRUE(SameFolder(Snapshot(dir.Path()), before));
        }
        // The next line's first round has to start without an output again.
        std::filesystem::remove(dir.File("out.wav"));
    }
}

TEST_F(SonivalEditTest, InPlaceReplacesTheInputAndKeepsTheOldOneAsBak)
{
    const TWaveLayout layout{1, 2, Rate, 16};
    const std::map<std::string, TBytes> files = {{"a.wav", Make("a.wav", layout, 22050, 0)}};
    // The file as a whole, header included, since the backup must equal it byte for byte; the
    // model knows the samples alone.
    const TBytes original = ReadBytes(dir.File("a.wav"));
    TModel model(layout, files, "a.wav");

    ASSERT_TRUE(Succeeded(Run("--in-place a.wav delete 0.5 1")));
    // The model is carried along through the test: 0.5 s is frame 5513, and the later silence
    // works on what this delete has left.
    model.Apply(Delete(F(5513), F(11025)));
    const TBytes first = ReadBytes(dir.File("a.wav"));
    EXPECT_TRUE(SameBytes(first, PlainFile(layout, model.Samples())));
    EXPECT_TRUE(SameBytes(ReadBytes(dir.File("a.bak")), original));

    // A backup is there now: it is not replaced unasked.
    const TChildResult refused = Run("--in-place a.wav silence 0 100s");
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(FailureLines(refused.err, 1, {"a.bak", "--force-backup"}));
    // The refused run must have touched neither file: the input is still the result of the first
    // run, and the backup still the original.
    EXPECT_TRUE(SameBytes(ReadBytes(dir.File("a.wav")), first));
    EXPECT_TRUE(SameBytes(ReadBytes(dir.File("a.bak")), original));

    // Asked, the next run's backup is the file as the last one left it.
    ASSERT_TRUE(Succeeded(Run("--quiet --in-place --force-backup a.wav silence 0 100s")));
    model.Apply(Silence(F(0), F(100)));
    EXPECT_TRUE(SameBytes(ReadBytes(dir.File("a.wav")), PlainFile(layout, model.Samples())));
    // The original is gone for good at this point; one backup is kept, not a row of them.
    EXPECT_TRUE(SameBytes(ReadBytes(dir.File("a.bak")), first));

    EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"a.bak", "a.wav"}));
}

TEST_F(SonivalEditTest, ForceReplacesAWriteProtectedFileKeepingItsMode)
{
    const TWaveLayout layout{1, 1, Rate, 8};
    const TBytes samples = Make("a.wav", layout, 1000, 0);
    const struct {
        const char* line;
        const char* target;
    } cases[] = {
        {"--quiet --force a.wav -o ro.wav delete 0 100s", "ro.wav"},
        {"--quiet --force --in-place ro.wav delete 0 100s", "ro.wav"},
        {"--quiet --force cat a.wav a.wav -o ro.wav", "ro.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // Made anew for each line, as the last turn removed it. "cat a.wav a.wav" writes 2000
        // frames, as many as the target has, so there the size does not show the replacement; the
        // different phase is there to make the bytes differ.
        Make(c.target, layout, 2000, 7);
        ASSERT_EQ(::chmod(dir.File(c.target).c_str(), 0444), 0);
        const TBytes before = ReadBytes(dir.File(c.target));
        ASSERT_TRUE(Succeeded(Run(c.line)));
        EXPECT_NE(ReadBytes(dir.File(c.target)), before);
        struct stat st {};
        ASSERT_EQ(::stat(dir.File(c.target).c_str(), &st), 0);
        // st_mode also holds the kind of file; the mask leaves the permission bits, which must be
        // those set above although the contents are new.
        EXPECT_EQ(st.st_mode & 07777, 0444u);
        std::filesystem::remove(dir.File(c.target));
        // Just the in-place line makes a backup. Removing a file that is not there is no error, so
        // the other turns can do the same.
        std::filesystem::remove(dir.File("ro.bak"));
    }
}

// Write protection is judged for the user who runs it: another user's file
// that this one may not write is protected, though the folder is theirs.
TEST_F(SonivalEditTest, AnotherUsersFileIsReplacedOnlyWhenItsModeOrForceAllows)
{
    // RunAs gives folders away with chown and starts a child as somebody else, neither of which an
    // ordinary user may do.
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to run as another user";
    constexpr int Nobody = 65534;
    const TWaveLayout layout{1, 1, Rate, 8};
    Make("a.wav", layout, 1000, 0);
    const struct {
        mode_t mode;
        const char* options;
        // Mode 0644 lets the owner alone write, and the owner is root, so the other user is
        // refused; 0666 lets anyone write and needs no --force.
        bool replaced;
    } cases[] = {
        {0644, "", false},
        {0666, "", true},
        {0644, "--force ", true},
    };
    for (const auto& c : cases) {
        // The mode is printed in decimal: 0644 appears as 420 in a failure's trace, 0666 as 438.
        SCOPED_TRACE(std::to_string(c.mode) + " " + c.options);
        // Written by the test itself and so root's. RunAs hands over the folders but not the files
        // in them, which is just the situation wanted: the folder is the user's, the file is not.
        Make("roots.wav", layout, 500, 3);
        ASSERT_EQ(::chmod(dir.File("roots.wav").c_str(), c.mode), 0);
        const TBytes before = ReadBytes(dir.File("roots.wav"));
        const TChildResult r = RunAs(Nobody, std::string("--quiet ") + c.options + "a.wav -o roots.wav delete 0 100s");
        if (c.replaced) {
            EXPECT_TRUE(Succeeded(r));
            // 1000 one-byte frames less the 100 deleted, behind a header of 44 bytes.
            EXPECT_EQ(ReadBytes(dir.File("roots.wav")).size(), 44u + 900u);
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_TRUE(FailureLines(r.err, 1, {"roots.wav", "write-protected", "--force"}));
            EXPECT_EQ(ReadBytes(dir.File("roots.wav")), before);
        }
        // A replaced file may belong to the other user. Removing it makes sure that the next
        // turn's is created by root again, instead of being written into with the owner it has.
        std::filesystem::remove(dir.File("roots.wav"));
    }
}

TEST_F(SonivalEditTest, InPlaceLeavesAFileAnotherRunIsSavingAlone)
{
    Make("a.wav", {1, 1, Rate, 8}, 22050, 0);
    // The lock belongs to this open file, and a descriptor inherited by the child would share it.
    // O_CLOEXEC keeps it out of the program, which must open the file itself and find it locked.
    const int other = ::open(dir.File("a.wav").c_str(), O_RDONLY | O_CLOEXEC);
    // Also catches a failed open: flock on -1 fails, and the test stops before it draws a
    // conclusion from a lock nobody holds.
    ASSERT_EQ(::flock(other, LOCK_EX), 0);
    const auto before = Snapshot(dir.Path());
    const TChildResult r = Run("--in-place a.wav delete 0 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(FailureLines(r.err, 1, {"a.wav", "another program is saving it"}));
    EXPECT_TRUE(SameFolder(Snapshot(dir.Path()), before));
    ::close(other);
    // Closing the file gave up the lock. The same line now succeeds, so the lock alone was the
    // reason for the refusal.
    EXPECT_TRUE(Succeeded(Run("--in-place a.wav delete 0 1")));
}

TEST_F(SonivalEditTest, InPlaceBackupsStandBesideTheFileSavedUnderTheirOwnName)
{
    const TWaveLayout layout{1, 1, Rate, 8};
    std::filesystem::create_directory(dir.File("takes"));
    const TBytes samples = Make("takes/real.wav", layout, 1000, 0);
    const TBytes original = ReadBytes(dir.File("takes/real.wav"));
    // The target is relative to the folder the link is in, not to the one the test was started
    // from.
    std::filesystem::create_symlink("takes/real.wav", dir.File("link.wav"));
    ASSERT_TRUE(Succeeded(Run("--in-place link.wav delete 0 100s")));
    // Saving has to go through the link to the file behind it. Putting the new file in the link's
    // place would leave takes/real.wav unedited.
    EXPECT_TRUE(std::filesystem::is_symlink(dir.File("link.wav")));
    EXPECT_TRUE(SameBytes(ReadBytes(dir.File("takes/real.bak")), original));
    EXPECT_TRUE(SameBytes(ReadBytes(dir.File("takes/real.wav")),
                          PlainFile(layout, TBytes(samples.begin() + 100, samples.end()))));
    // No link.bak either: the backup is named after the real file and stands in its folder.
    EXPECT_EQ(NamesIn(dir.Path()), (std::vector<std::string>{"link.wav", "takes"}));

    // A file called like a backup keeps its old self under a longer name.
    Make("take.bak", layout, 1000, 0);
    const TBytes take = ReadBytes(dir.File("take.bak"));
    ASSERT_TRUE(Succeeded(Run("--in-place take.bak delete 0 100s")));
    // Exchanging the extension for .bak would give the file's own name, and the backup and the new
    // contents would fight over it; so .bak is added instead.
    EXPECT_TRUE(SameBytes(ReadBytes(dir.File("take.bak.bak")), take));
    EXPECT_EQ(ReadBytes(dir.File("take.bak")).size(), take.size() - 100);
}

// A write cut short by the file-size limit fails the way a full disk does.
TEST_F(SonivalEditTest, FailedWriteLeavesNoOutput)
{
    constexpr std::int64_t Limit = 16384;
    Make("a.wav", {1, 1, Rate, 8}, 22050, 0); // 22 094 bytes: every output below is past the limit
    const struct {
        const char* line;
        // The file the message must name: the one asked for on the line, whatever name the bytes
        // were being written under.
        const char* target;
    } cases[] = {
        {"a.wav -o out.wav insert a.wav 0", "out.wav"},
        {"cat a.wav a.wav -o out.wav", "out.wav"},
        {"--in-place a.wav append a.wav", "a.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const auto before = Snapshot(dir.Path());
        const TChildResult r = Run(c.line, Limit);
        EXPECT_EQ(r.status, 1);
        // Writing past the limit raises SIGXFSZ, which ends a process unless it is caught or
        // ignored. No signal here means that the program saw the write fail and ended by itself.
        EXPECT_EQ(r.signal, 0);
        EXPECT_TRUE(FailureLines(r.err, 1, {c.target}));
        // For the in-place line this is the important part: a.wav must still have its old bytes,
        // with no half-written file and no backup beside it.
        EXPECT_TRUE(SameFolder(Snapshot(dir.Path()), before));
    }
    // Under the limit the same run goes through: the limit alone failed them.
    EXPECT_TRUE(Succeeded(Run("a.wav -o out.wav trim 0 1000s", Limit)));
}

TEST_F(SonivalEditTest, HelpPrintsTheUsage)
{
    const TChildResult r = Run("--help");
    EXPECT_EQ(r.status, 0);
    // Compared with the program's own constant, so a new wording needs no change here; what is
    // tested is that it goes to standard output, complete and with nothing added.
    EXPECT_EQ(r.out, EditUsage);
    EXPECT_EQ(r.err, "");
}


// A 5.1 file keeps its format (the extensible one, with its channel mask),
// its tags and its broadcast data whatever its frames become: samples of
// a file of the same format, silence, or nothing. The time reference
// names the file's first frame: it moves with what is cut from or put
// before the head, silence included.
TEST_F(SonivalEditTest, AFileKeepsItsLayoutWhateverItsFramesBecome)
{
    const TWaveLayout layout{1, 6, 22050, 16};
    TBytes format = Extensible(6, 16, 1);
    // The channel mask is at byte 20 of the extensible body, after the 16 common bytes and two
    // 2-byte fields. 0x3F sets six bits, one for each channel of 5.1.
    PutLE32(format, 20, 0x3F);
    const TBytes list = {'I', 'N', 'F', 'O'};
    // A bext body of the 602 fixed bytes, all zero but the time reference: 8 bytes from 338, low
    // byte first, behind the text fields for description, originator, date and time.
    auto bext = [](std::uint64_t reference) {
        TBytes body(602, 0);
        for (int i = 0; i < 8; ++i)
            body[338 + static_cast<std::size_t>(i)] = static_cast<unsigned char>(reference >> (8 * i));
        return body;
    };
    const TBytes samples = Pattern(100 * layout.FrameSize(), 0);
    WriteBytes(dir.File("a.wav"), Riff({Chunk("fmt ", format), Chunk("bext", bext(1000)), Chunk("LIST", list),
                                        Chunk("data", samples)}));
    const std::map<std::string, TBytes> files = {{"a.wav", samples}, {"b.wav", Make("b.wav", layout, 30, 5)}};

    const struct {
        TScript script;
        // The reference follows the first of a.wav's own frames: 30 frames put before it give 1000
        // - 30 = 970, ten cut from the head give 1010, silenced or not. Where none of the input's
        // samples are left, as after "silence 0 end", "delete 0 end" or in the last case with its
        // ten silent frames, it stays at 1000.
        std::uint64_t reference;
    } cases[] = {
        {{"append b.wav", {Append({"b.wav"})}}, 1000},
        {{"insert b.wav 0", {Insert("b.wav", F(0))}}, 970},
        {{"silence 0 end", {Silence(F(0), End)}}, 1000},
        {{"delete 0 end", {Delete(F(0), End)}}, 1000},
        {{"delete 0 10s", {Delete(F(0), F(10))}}, 1010},
        {{"silence 0 20s delete 0 10s", {Silence(F(0), F(20)), Delete(F(0), F(10))}}, 1010},
        {{"silence 0 20s delete 0 10s delete 10s end", {Silence(F(0), F(20)), Delete(F(0), F(10)), Delete(F(10), End)}},
         1000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script.operations);
        TModel model(layout, files, "a.wav");
        for (const TStep& step : c.script.steps)
            model.Apply(step);
        ASSERT_TRUE(Succeeded(Run(std::string("a.wav -o out.wav ") + c.script.operations)));
        // The whole file is compared, so the order of the chunks and the longer format body are
        // checked along with the samples.
        EXPECT_TRUE(SameBytes(ReadBytes(dir.File("out.wav")),
                              Riff({Chunk("fmt ", format), Chunk("bext", bext(c.reference)), Chunk("LIST", list),
                                    Chunk("data", model.Samples())})));
    }
}


// Samples of a file put in, of width bytes each.
TBytes Samples(unsigned width, std::initializer_list<std::int32_t> values)
{
    // Writes the low bytes of the two's complement, low byte first: -2 in three bytes is FE FF FF.
    // Higher bits are dropped without a word, so a value must fit its width.
    TBytes out;
    for (const std::int32_t v : values)
        for (unsigned i = 0; i < width; ++i)
            out.push_back(static_cast<unsigned char>(static_cast<std::uint32_t>(v) >> (8 * i)));
    return out;
}
TBytes U8(std::initializer_list<std::int32_t> values) { return Samples(1, values); }
TBytes S16(std::initializer_list<std::int32_t> values) { return Samples(2, values); }
TBytes S24(std::initializer_list<std::int32_t> values) { return Samples(3, values); }
TBytes F32(std::initializer_list<float> values)
{
    TBytes out;
    // Passes the float's bits, not its value, through the integer helper: 0.5 is 0x3F000000 and is
    // stored as 00 00 00 3F.
    for (const float v : values)
        for (const unsigned char b : Samples(4, {static_cast<std::int32_t>(std::bit_cast<std::uint32_t>(v))}))
            out.push_back(b);
    return out;
}

// Files of another depth, sample type or channel count are put in as the
// editor's paste converts them; another rate is refused in one line.
TEST_F(SonivalEditTest, FilesPutInAreConvertedToTheDocumentsFormat)
{
    const TWaveLayout mono8{1, 1, Rate, 8}, mono16{1, 1, Rate, 16}, stereo16{1, 2, Rate, 16}, mono24{1, 1, Rate, 24},
        monoFloat{3, 1, Rate, 32}, three16{1, 3, Rate, 16}, four16{1, 4, Rate, 16};
    // Channels without --mix: mono goes to both sides of stereo, stereo to mono is averaged, (256
    // + 768) / 2 = 512, and from three or four channels the first ones are taken, 100 and 200.
    // With --mix every second channel is averaged into each side, (100 + 300) / 2 = 200 and (200 +
    // 400) / 2 = 300, and three into one give 60. Channels the input lacks are filled with 0.
    const struct {
        const char* line;
        // to is the layout of a.wav and so of the output; from is that of b.wav, the file put in.
        TWaveLayout to, from;
        // Depth: 8-bit samples are centred on 128, so 0xFF becomes (255 - 128) * 256 = 32512, and
        // 512 the other way 512 / 256 + 128 = 130. Floats are scaled by 32768 and held at the
        // limits: 0.5 gives 16384, 2.0 gives 32767. From 16 to 24 bits is a factor of 256: -2
        // becomes -512.
        TBytes samples, converted;
        bool first; // the converted frames come before a.wav's
    } cases[] = {
        {"a.wav -o out.wav append b.wav", stereo16, mono8, U8({0x80, 0xFF, 0x00}),
         S16({0, 0, 32512, 32512, -32768, -32768}), false},
        {"a.wav -o out.wav append b.wav", mono8, stereo16, S16({256, 768, -32768, -32768, 32767, 32767}),
         U8({130, 0, 255}), false},
        {"a.wav -o out.wav insert b.wav 0", mono16, monoFloat, F32({0.5f, -1.0f, 2.0f}), S16({16384, -32768, 32767}),
         true},
        {"cat a.wav b.wav -o out.wav", mono24, mono16, S16({0x1234, -2}), S24({0x123400, -512}), false},
        {"a.wav -o out.wav append b.wav", monoFloat, mono16, S16({16384, -32768}), F32({0.5f, -1.0f}), false},
        {"a.wav -o out.wav append b.wav", stereo16, four16, S16({100, 200, 300, 400}), S16({100, 200}), false},
        {"--mix a.wav -o out.wav append b.wav", stereo16, four16, S16({100, 200, 300, 400}), S16({200, 300}), false},
        {"a.wav -o out.wav append b.wav", mono16, three16, S16({30, 60, 90}), S16({30}), false},
        {"cat --mix a.wav b.wav -o out.wav", mono16, three16, S16({30, 60, 90}), S16({60}), false},
        {"a.wav -o out.wav append b.wav", four16, stereo16, S16({100, 200}), S16({100, 200, 0, 0}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + ", " + std::to_string(c.from.channels) + "x" + std::to_string(c.from.bits) +
                     " into " + std::to_string(c.to.channels) + "x" + std::to_string(c.to.bits));
        TBytes expected = Make("a.wav", c.to, 2, 3);
        WriteBytes(dir.File("b.wav"), WaveFileBytes(c.from, c.samples));
        // a.wav's two frames are already in the document's format and must come through unaltered,
        // before or after the converted ones.
        expected.insert(c.first ? expected.begin() : expected.end(), c.converted.begin(), c.converted.end());
        ASSERT_TRUE(Succeeded(Run(c.line)));
        EXPECT_TRUE(HoldsSamples(ReadBytes(dir.File("out.wav")), c.to, expected));
    }
    // Another rate is the one refusal: one line, status 1, nothing written.
    std::filesystem::remove(dir.File("out.wav"));
    Make("a.wav", mono16, 2, 0);
    Make("b.wav", {1, 1, 2 * Rate, 16}, 2, 0);
    for (const char* line : {"a.wav -o out.wav append b.wav", "--mix a.wav -o out.wav insert b.wav 0",
                             "cat a.wav b.wav -o out.wav"}) {
        SCOPED_TRACE(line);
        const TChildResult r = Run(line);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // The file put in is named first with its own rate, then the document's. --mix makes no
        // difference to this: it is about channels, not rates.
        EXPECT_EQ(r.err, "sonival-edit: b.wav: sample rate differs from a.wav's (22050 Hz against 11025 Hz)\n");
        EXPECT_FALSE(std::filesystem::exists(dir.File("out.wav")));
    }
}

} // namespace
