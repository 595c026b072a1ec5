#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <optional>
#include <random>
#include <sstream>

#include "support/ClipboardFixture.h"
#include "wave/TAlias.h"

// Random editing sessions over documents made from real files, compared after
// every step with a plain model: each document is an array of frames, each
// frame a frame of some source file or a gap, with its history of steps to
// undo and redo. Any difference stops the session and names the seed, the
// step and the last operations.
namespace {

// A frame of a document or of the clipboard: frame `frame` of source `source`,
// or a gap (source < 0).
struct TCell {
    int source = -1;
    std::int32_t frame = 0;
};
using TCells = std::vector<TCell>;

unsigned FrameSize(const TWaveLayout& layout)
{
    return layout.channels * (layout.bits == 8 ? 1u : 2u);
}

bool Compatible(const TWaveLayout& a, const TWaveLayout& b)
{
    return a.channels == b.channels && a.bits == b.bits;
}

// One frame in another layout, counted on the 16-bit scale: deeper is an
// exact multiple, shallower rounds to the nearest, two channels to one is
// their mean, one to two is the same value twice.
TBytes ConvertFrame(const unsigned char* frame, const TWaveLayout& from, const TWaveLayout& to)
{
    auto value = [&](int channel) {
        const unsigned char* at = frame + channel * (from.bits / 8);
        return from.bits == 8 ? (at[0] - 128) * 256.0 : static_cast<double>(static_cast<std::int16_t>(at[0] | at[1] << 8));
    };
    const double left = value(0), right = from.channels == 2 ? value(1) : left;
    TBytes out;
    for (const double v : to.channels == 2 ? std::vector<double>{left, right} : std::vector<double>{(left + right) / 2}) {
        if (to.bits == 8) {
            out.push_back(static_cast<unsigned char>(std::clamp(std::round(v / 256), -128.0, 127.0) + 128));
        } else {
            const auto word = static_cast<std::uint16_t>(static_cast<std::int16_t>(std::clamp(std::round(v), -32768.0, 32767.0)));
            out.push_back(static_cast<unsigned char>(word));
            out.push_back(static_cast<unsigned char>(word >> 8));
        }
    }
    return out;
}

class TEditingModelTest : public TClipboardFixture, public testing::WithParamInterface<unsigned> {
protected:
    static constexpr int Steps = 1000;
    static constexpr std::size_t MaxFrames = 12000; // keeps a session's reads cheap

    // A data source the session made: its handle and the samples its blocks read.
    struct TSource {
        std::uint32_t handle = 0;
        TBytes samples;
        unsigned frameSize = 1;
        int document = -1; // the open document it belongs to, -1 once that closed
        std::string name;
    };

    // One step of a document's history: the cells it replaced at `at`, the
    // cells it put there, and the selection it was made with and left.
    struct TStep {
        std::string name;
        std::int32_t at = 0;
        TCells before, after;
        std::pair<std::int32_t, std::int32_t> selectionBefore, selectionAfter;
    };

    struct TDoc {
        TRiffWaveEdit* primary = nullptr;
        TRiffWaveEdit* view = nullptr;
        bool open = false;
        int source = -1;
        TCells cells;
        std::optional<TWaveLayout> layout; // none: a new document before its first paste
        std::string file;                  // the file it was opened from, or ""
        std::string name;                  // where it was last saved or opened
        int fileVersion = 0;               // which version of its file it opened or saved
        std::int32_t selStart = 0, selEnd = 0;
        std::vector<TStep> steps; // steps[0, done) are done, the rest undone
        std::size_t done = 0;
        long saved = 0;           // `done` as last saved or opened; -1 once out of reach
        bool modified = false;
        std::uint64_t historyLimit = 0; // bytes; 0: none
    };

    struct TInput {
        std::string path;
        TWaveLayout layout;
        TBytes samples; // what the file holds now
        int version = 0; // counts the saves over the file
    };

    std::mt19937 rng;
    std::mt19937 readRng;
    std::vector<TInput> inputs;
    std::vector<TSource> sources;
    std::vector<TDoc> docs;
    std::optional<std::pair<TCells, TWaveLayout>> clip;
    std::deque<std::string> history;
    std::size_t boxesSeen = 0;
    int step = -1;
    int ownFileSaves = 0;
    // A window per document, as the program gives each its own: an error
    // one document reports marks only its own window.
    std::deque<TTestApplication::TTestWindow> windows;

    TDocument OpenOwned(const std::string& path)
    {
        windows.emplace_back(&application);
        TDocument d;
        d.primary = new TRiffWaveEdit(path.c_str(), &windows.back(), true);
        d.view = new TRiffWaveEdit(*d.primary);
        return d;
    }

    // As a window does: the document gives up its blocks, then both objects go, the view first.
    static void CloseDocument(TDoc& doc)
    {
        doc.primary->Close();
        delete doc.view;
        delete doc.primary;
        doc.primary = doc.view = nullptr;
    }

    // Closes a document of the session and checks, before its objects go,
    // that Close alone let go of what only its blocks and history used.
    std::string CloseDocument(int d)
    {
        TDoc& doc = docs[static_cast<std::size_t>(d)];
        doc.primary->Close();
        doc.open = false;
        doc.cells.clear();
        doc.steps.clear();
        sources[doc.source].document = -1;
        const std::string error = Check();
        CloseDocument(doc);
        return error;
    }

    // Now and then a history short enough that its oldest steps go.
    void LimitHistory(TDoc& doc)
    {
        if (Random(4) != 0)
            return;
        doc.historyLimit = 2000;
        doc.primary->History()->SetLimit(doc.historyLimit);
    }

    unsigned Random(unsigned n) { return n == 0 ? 0 : static_cast<unsigned>(rng() % n); }
    std::int32_t RandomIn(std::int32_t low, std::int32_t high) // inclusive
    {
        return low + static_cast<std::int32_t>(Random(static_cast<unsigned>(high - low + 1)));
    }

    void Log(const std::string& text)
    {
        history.push_back("step " + std::to_string(step) + ": " + text);
        // To replay a session step by step: EDITING_MODEL_TRACE=1.
        if (std::getenv("EDITING_MODEL_TRACE"))
            std::fprintf(stderr, "seed %u %s\n", GetParam(), history.back().c_str());
        if (history.size() > 15)
            history.pop_front();
    }

    std::string Where() const
    {
        std::string out = "seed " + std::to_string(GetParam()) + ", step " + std::to_string(step) +
                          "; last operations:\n";
        for (const std::string& line : history)
            out += "  " + line + "\n";
        return out;
    }

    // Samples no file position shares with a gap: never 0 and never 0x7F.
    TBytes SourceBytes(std::size_t count, unsigned salt)
    {
        std::mt19937 fill(GetParam() * 1000 + salt);
        TBytes out(count);
        for (auto& b : out) {
            do
                b = static_cast<unsigned char>(fill());
            while (b == 0 || b == 0x7F);
        }
        return out;
    }

    void MakeInputs()
    {
        const TWaveLayout mono8{.tag = 1, .channels = 1, .rate = 11025, .bits = 8};
        const TWaveLayout stereo16a{.tag = 1, .channels = 2, .rate = 22050, .bits = 16};
        const TWaveLayout stereo16b{.tag = 1, .channels = 2, .rate = 44100, .bits = 16};
        const std::pair<const char*, std::pair<TWaveLayout, std::size_t>> files[] = {
            {"mono8.wav", {mono8, 2500}}, {"stereo-a.wav", {stereo16a, 1300}}, {"stereo-b.wav", {stereo16b, 617}}};
        unsigned salt = 1;
        for (const auto& [name, what] : files) {
            TInput in;
            in.layout = what.first;
            in.samples = SourceBytes(what.second * FrameSize(in.layout), salt++);
            in.path = Make(name, in.layout, in.samples);
            inputs.push_back(in);
        }
    }

    int OpenInput(std::size_t which)
    {
        const TInput& in = inputs[which];
        TDocument d = OpenOwned(in.path);
        TDoc doc;
        doc.primary = d.primary;
        doc.view = d.view;
        doc.open = true;
        LimitHistory(doc);
        doc.layout = in.layout;
        doc.file = doc.name = in.path;
        doc.fileVersion = in.version;
        TSource s;
        s.handle = d.primary->Source()->Handle();
        s.samples = in.samples;
        s.frameSize = FrameSize(in.layout);
        s.document = static_cast<int>(docs.size());
        s.name = in.path.substr(in.path.rfind('/') + 1) + "#" + std::to_string(sources.size());
        doc.source = static_cast<int>(sources.size());
        const std::int32_t frames = static_cast<std::int32_t>(in.samples.size() / s.frameSize);
        for (std::int32_t i = 0; i < frames; ++i)
            doc.cells.push_back({doc.source, i});
        sources.push_back(std::move(s));
        docs.push_back(std::move(doc));
        return static_cast<int>(docs.size()) - 1;
    }

    int OpenNew()
    {
        TDocument d = OpenOwned("");
        d.primary->New();
        TDoc doc;
        doc.primary = d.primary;
        doc.view = d.view;
        doc.open = true;
        LimitHistory(doc);
        doc.name = d.primary->FileName();
        TSource s;
        // A new document has no file, so no source of its own.
        EXPECT_EQ(d.primary->Source(), nullptr);
        s.document = static_cast<int>(docs.size());
        s.name = "new#" + std::to_string(sources.size());
        doc.source = static_cast<int>(sources.size());
        sources.push_back(std::move(s));
        docs.push_back(std::move(doc));
        return static_cast<int>(docs.size()) - 1;
    }

    std::vector<int> OpenDocs() const
    {
        std::vector<int> out;
        for (std::size_t i = 0; i < docs.size(); ++i)
            if (docs[i].open)
                out.push_back(static_cast<int>(i));
        return out;
    }

    TBytes Expected(const TDoc& doc) const
    {
        TBytes out;
        if (!doc.layout)
            return out;
        const unsigned size = FrameSize(*doc.layout);
        const unsigned char silence = doc.layout->bits == 8 ? 0x7F : 0x00;
        out.reserve(doc.cells.size() * size);
        for (const TCell& c : doc.cells) {
            if (c.source < 0) {
                out.insert(out.end(), size, silence);
            } else {
                const TBytes& s = sources[static_cast<std::size_t>(c.source)].samples;
                const auto at = s.begin() + static_cast<std::ptrdiff_t>(c.frame) * size;
                out.insert(out.end(), at, at + size);
            }
        }
        return out;
    }

    // The logical stream from position 0, read in chunks of odd frame counts.
    TBytes ReadStream(TRiffWaveEdit& document, unsigned frameSize, std::size_t expected)
    {
        static constexpr int counts[] = {1, 3, 5, 17, 63, 101, 257, 509, 997, 4099};
        document.Seek(TTime());
        TBytes out;
        std::vector<unsigned char> buffer(4099 * 4);
        for (;;) {
            const int frames = counts[readRng() % std::size(counts)];
            const std::int32_t got = document.Read(buffer.data(), frames * static_cast<std::int32_t>(frameSize));
            if (got <= 0)
                break;
            out.insert(out.end(), buffer.begin(), buffer.begin() + got);
            if (out.size() > expected + 65536)
                break; // runs away: the comparison tells
        }
        return out;
    }

    static std::string Difference(const TBytes& actual, const TBytes& expected, unsigned frameSize)
    {
        const std::size_t common = std::min(actual.size(), expected.size());
        std::size_t i = 0;
        while (i < common && actual[i] == expected[i])
            ++i;
        if (i == common && actual.size() == expected.size())
            return {};
        std::ostringstream out;
        out << actual.size() << " bytes read, " << expected.size() << " expected; first difference at byte " << i
            << " (frame " << i / frameSize << ")";
        if (i < common)
            out << ": read " << int(actual[i]) << ", expected " << int(expected[i]);
        return out.str();
    }

    // Each source, whether it is used: by an open document's cells or by any
    // step of its history, done or undone (the steps keep their sources
    // alive), or by the clipboard.
    std::vector<char> SourcesInUse(int exceptDoc = -1) const
    {
        std::vector<char> used(sources.size());
        auto mark = [&](const TCells& cells) {
            for (const TCell& c : cells)
                if (c.source >= 0)
                    used[static_cast<std::size_t>(c.source)] = true;
        };
        for (std::size_t i = 0; i < docs.size(); ++i) {
            if (!docs[i].open || static_cast<int>(i) == exceptDoc)
                continue;
            mark(docs[i].cells);
            for (const TStep& s : docs[i].steps) {
                mark(s.before);
                mark(s.after);
            }
        }
        if (clip)
            mark(clip->first);
        return used;
    }

    bool SourceInUse(int source, int exceptDoc = -1) const
    {
        return SourcesInUse(exceptDoc)[static_cast<std::size_t>(source)];
    }

    std::string BoxesSince(std::size_t from) const
    {
        std::string out;
        for (std::size_t i = from; i < boxes.boxes.size(); ++i)
            out += "[" + boxes.boxes[i].caption + ": " + boxes.boxes[i].text + "] ";
        return out;
    }

    // Takes the boxes shown since the last call; they must be exactly these
    // (a number per warning or error, 101 for the shared-samples question).
    std::string TakeBoxes(const std::vector<int>& expected)
    {
        std::vector<int> seen;
        for (std::size_t i = boxesSeen; i < boxes.boxes.size(); ++i) {
            const auto& box = boxes.boxes[i];
            const auto hash = box.caption.rfind('#');
            if (box.caption.find("Question") != std::string::npos &&
                box.text.find("has been copied into other files") != std::string::npos)
                seen.push_back(101);
            else if (hash != std::string::npos && box.caption.find("Exception") == std::string::npos)
                seen.push_back(std::stoi(box.caption.substr(hash + 1)));
            else
                seen.push_back(-1);
        }
        std::string error;
        if (seen != expected)
            error = "message boxes differ from those expected: " + BoxesSince(boxesSeen);
        if (!boxes.answers.empty())
            error += " (" + std::to_string(boxes.answers.size()) + " answers left unasked)";
        boxes.answers.clear();
        boxesSeen = boxes.boxes.size();
        return error;
    }

    // Every open document against its model, both objects, its history
    // included; every source alive exactly while its document is open or its
    // samples are used.
    std::string Check()
    {
        for (std::size_t i = 0; i < docs.size(); ++i) {
            TDoc& doc = docs[i];
            if (!doc.open)
                continue;
            const std::string which = "document " + std::to_string(i) + " (" + sources[doc.source].name + ")";
            if (const char* problem = doc.primary->BlockList()->IsOk())
                return which + ": block list unsound: " + problem;
            for (TRiffWaveEdit* object : {doc.view, doc.primary}) {
                const char* role = object == doc.view ? " view" : " primary";
                if (object->NumberOfSamples() != doc.cells.size())
                    return which + role + ": NumberOfSamples " + std::to_string(object->NumberOfSamples()) +
                           ", model " + std::to_string(doc.cells.size());
                const TBytes expected = Expected(doc);
                const unsigned frameSize = doc.layout ? FrameSize(*doc.layout) : 1;
                const std::string diff = Difference(ReadStream(*object, frameSize, expected.size()), expected, frameSize);
                if (!diff.empty())
                    return which + role + " reads wrong: " + diff;
            }
            if (doc.view->SelectionStart() != doc.selStart || doc.view->SelectionEnd() != doc.selEnd)
                return which + ": selection moved";
            // One history for both objects.
            const std::string undo = doc.done > 0 ? doc.steps[doc.done - 1].name : "";
            const std::string redo = doc.done < doc.steps.size() ? doc.steps[doc.done].name : "";
            for (TRiffWaveEdit* object : {doc.view, doc.primary})
                if (object->UndoName() != undo || object->RedoName() != redo)
                    return which + ": undo \"" + object->UndoName() + "\", redo \"" + object->RedoName() +
                           "\"; model \"" + undo + "\", \"" + redo + "\"";
            const TEditHistory& kept = *doc.primary->History();
            if (kept.Steps() != doc.steps.size())
                return which + ": " + std::to_string(kept.Steps()) + " steps kept, model " +
                       std::to_string(doc.steps.size());
            // Only the newest step may cost more than the limit on its own.
            if (doc.historyLimit > 0 && kept.Bytes() > doc.historyLimit && kept.Steps() > 1)
                return which + ": " + std::to_string(kept.Steps()) + " steps of " + std::to_string(kept.Bytes()) +
                       " bytes kept under a limit of " + std::to_string(doc.historyLimit);
            if (doc.view->IsModified() != doc.modified)
                return which + ": IsModified " + std::to_string(doc.view->IsModified()) + ", model " +
                       (doc.modified ? "modified" : "unmodified");
        }
        const std::vector<char> inUse = SourcesInUse();
        for (std::size_t k = 0; k < sources.size(); ++k) {
            const TSource& s = sources[k];
            if (s.handle == 0)
                continue;
            const bool used = inUse[k];
            const bool wanted = used || s.document >= 0;
            TAlias* alias = TAlias::FromHandle(s.handle);
            if (!alias != !wanted)
                return "source " + s.name + (alias ? " still alive" : " gone") + " though " +
                       (used ? "used" : "unused") + " and its document " + (s.document >= 0 ? "open" : "closed");
            // An open document holds its own source besides the blocks that use it.
            if (alias && (alias->ReferenceCount > 0) != wanted)
                return "source " + s.name + " has ReferenceCount " + std::to_string(alias->ReferenceCount) +
                       " though " + (used ? "used" : "unused") + " and its document " +
                       (s.document >= 0 ? "open" : "closed");
        }
        return {};
    }

    void Select(TDoc& doc, std::int32_t start, std::int32_t end)
    {
        doc.view->SetSelection(doc.view->SampleToTime(start), doc.view->SampleToTime(end));
        doc.selStart = start;
        doc.selEnd = end;
    }

    // A selection inside the document: single positions, ranges from the
    // start, to the end, around and inside gaps, and the whole.
    std::pair<std::int32_t, std::int32_t> RandomSelection(const TDoc& doc, bool mayBePastTheEnd)
    {
        const auto n = static_cast<std::int32_t>(doc.cells.size());
        if (n == 0)
            return {0, 0};
        if (mayBePastTheEnd && Random(8) == 0)
            return {n, n};
        const std::int32_t last = n - 1;
        switch (Random(9)) {
        case 0: {
            const std::int32_t s = RandomIn(0, last);
            return {s, s};
        }
        case 1:
            return {0, RandomIn(0, last)};
        case 2:
            return {RandomIn(0, last), last};
        case 3: {
            const std::int32_t s = RandomIn(0, last);
            return {s, std::min(last, s + RandomIn(0, 20))};
        }
        case 4:
        case 5: {
            // Near a gap: its exact run, or overlapping it.
            std::vector<std::int32_t> gaps;
            for (std::int32_t i = 0; i < n; ++i)
                if (doc.cells[static_cast<std::size_t>(i)].source < 0 &&
                    (i == 0 || doc.cells[static_cast<std::size_t>(i - 1)].source >= 0))
                    gaps.push_back(i);
            if (gaps.empty())
                break;
            std::int32_t s = gaps[Random(static_cast<unsigned>(gaps.size()))];
            std::int32_t e = s;
            while (e + 1 < n && doc.cells[static_cast<std::size_t>(e + 1)].source < 0)
                ++e;
            switch (Random(4)) {
            case 0:
                break;
            case 1:
                s = std::max(0, s - RandomIn(1, 5));
                break;
            case 2:
                e = std::min(last, e + RandomIn(1, 5));
                break;
            default: {
                const std::int32_t a = RandomIn(s, e), b = RandomIn(s, e);
                s = std::min(a, b);
                e = std::max(a, b);
            }
            }
            return {s, e};
        }
        case 6:
            return {0, last};
        case 7:
            return Random(2) ? std::pair{last, last} : std::pair{0, 0};
        default:
            break;
        }
        const std::int32_t a = RandomIn(0, last), b = RandomIn(0, last);
        return {std::min(a, b), std::max(a, b)};
    }

    // The engine's answer, and whether the window would then refuse the edit.
    bool CoversAll(TDoc& doc)
    {
        return doc.view->SelectionCoversAll();
    }

    std::string Describe(int d) const
    {
        const TDoc& doc = docs[static_cast<std::size_t>(d)];
        return "doc " + std::to_string(d) + " [" + std::to_string(doc.selStart) + "," + std::to_string(doc.selEnd) +
               "] of " + std::to_string(doc.cells.size());
    }

    std::string ModelCoversAllMismatch(TDoc& doc)
    {
        // Covers all: the edit would leave nothing, silence included.
        const std::int32_t length = static_cast<std::int32_t>(doc.cells.size());
        const bool model = length > 0 && doc.selStart <= 0 && doc.selEnd >= length - 1;
        if (model != CoversAll(doc))
            return std::string("SelectionCoversAll answers ") + (model ? "false" : "true");
        return {};
    }

    void Erase(TCells& cells, std::int32_t start, std::int32_t end)
    {
        const auto n = static_cast<std::int32_t>(cells.size());
        if (start >= n)
            return;
        end = std::min(end, n - 1);
        cells.erase(cells.begin() + start, cells.begin() + end + 1);
    }

    // An edit the history keeps: the undone steps go, and the saved state
    // is out of reach when it was among them. Under a limit the oldest steps
    // go as the engine lets them go (Check sees that the limit holds).
    static void Push(TDoc& doc, TStep step)
    {
        if (doc.saved > static_cast<long>(doc.done))
            doc.saved = -1;
        doc.steps.resize(doc.done);
        doc.steps.push_back(std::move(step));
        ++doc.done;
        doc.modified = true;
        if (doc.historyLimit > 0) {
            // The newest step stays whatever it costs.
            const std::size_t kept = std::clamp<std::size_t>(doc.primary->History()->Steps(), 1, doc.steps.size());
            const std::size_t gone = doc.steps.size() - kept;
            doc.steps.erase(doc.steps.begin(), doc.steps.begin() + static_cast<std::ptrdiff_t>(gone));
            doc.done -= gone;
            doc.saved = doc.saved >= static_cast<long>(gone) ? doc.saved - static_cast<long>(gone) : -1;
        }
    }

    static TCells Cells(const TCells& cells, std::int32_t start, std::size_t count)
    {
        return TCells(cells.begin() + start, cells.begin() + start + static_cast<std::ptrdiff_t>(count));
    }

    // One random operation on the engine and on the model; the error text, if any.
    std::string Step()
    {
        const std::vector<int> open = OpenDocs();
        const int d = open[Random(static_cast<unsigned>(open.size()))];
        TDoc& doc = docs[static_cast<std::size_t>(d)];
        // Now and then the history, and a save that moves the saved state.
        if (Random(10) == 0)
            return UndoOrRedo(d);
        if (Random(100) == 0)
            return SaveInTheMix(d);
        const unsigned op = Random(100);
        const bool empty = doc.cells.empty();

        auto select = [&](bool mayBePastTheEnd) {
            const bool keep = Random(5) == 0 && doc.selEnd < static_cast<std::int32_t>(doc.cells.size()) &&
                              doc.selStart <= doc.selEnd;
            if (!keep) {
                const auto [s, e] = RandomSelection(doc, mayBePastTheEnd);
                Select(doc, s, e);
            }
        };

        if (op < 5) {
            select(true);
            Log("select " + Describe(d));
            return {};
        }
        if (op < 20) { // copy
            select(false);
            Log("copy " + Describe(d));
            auto clipAfter = clip;
            if (!empty && doc.selStart != doc.selEnd)
                clipAfter = {TCells(doc.cells.begin() + doc.selStart, doc.cells.begin() + doc.selEnd + 1),
                             *doc.layout};
            doc.view->CopyToClipboard();
            clip = clipAfter;
            return TakeBoxes(empty ? std::vector<int>{113} : std::vector<int>{});
        }
        if (op < 62) { // cut, delete, silence
            select(false);
            const char* name = op < 32 ? "cut " : op < 48 ? "delete " : "silence ";
            if (!empty) {
                if (std::string e = ModelCoversAllMismatch(doc); !e.empty())
                    return std::string(name) + Describe(d) + ": " + e;
                if (CoversAll(doc)) {
                    Log(std::string(name) + Describe(d) + " refused: covers all");
                    return {};
                }
            }
            Log(name + Describe(d));
            TCells after = doc.cells;
            auto clipAfter = clip;
            std::optional<TStep> edit;
            if (!empty) {
                const auto count = static_cast<std::size_t>(doc.selEnd - doc.selStart + 1);
                edit = TStep{op < 32 ? "Cut" : op < 48 ? "Delete" : "Silence", doc.selStart,
                             Cells(doc.cells, doc.selStart, count), op < 48 ? TCells() : TCells(count),
                             {doc.selStart, doc.selEnd}, {doc.selStart, doc.selEnd}};
                if (op < 32) {
                    if (doc.selStart != doc.selEnd)
                        clipAfter = {TCells(doc.cells.begin() + doc.selStart, doc.cells.begin() + doc.selEnd + 1),
                                     *doc.layout};
                    Erase(after, doc.selStart, doc.selEnd);
                } else if (op < 48) {
                    Erase(after, doc.selStart, doc.selEnd);
                } else {
                    for (std::int32_t i = doc.selStart; i <= doc.selEnd; ++i)
                        after[static_cast<std::size_t>(i)] = TCell{};
                }
            }
            if (op < 32)
                doc.view->Cut();
            else if (op < 48)
                doc.view->DeleteSelection();
            else
                doc.view->Silence();
            doc.cells = std::move(after);
            clip = clipAfter;
            if (edit)
                Push(doc, std::move(*edit));
            // A cut marks the document even when there was nothing to cut.
            if (op < 32)
                doc.modified = true;
            return TakeBoxes(empty ? std::vector<int>{113} : std::vector<int>{});
        }
        if (op < 92) { // paste, with or without replace
            const bool replace = op >= 80;
            select(true);
            const bool viaPrimary = Random(4) == 0;
            TRiffWaveEdit* object = viaPrimary ? doc.primary : doc.view;
            if (viaPrimary)
                object->SetSelection(object->SampleToTime(doc.selStart), object->SampleToTime(doc.selEnd));
            const std::size_t removed =
                replace && doc.selEnd > doc.selStart ? static_cast<std::size_t>(doc.selEnd - doc.selStart + 1) : 0;
            if (clip && doc.cells.size() - removed + clip->first.size() > MaxFrames) {
                Log(std::string("paste skipped: too long ") + Describe(d));
                return {};
            }
            Log(std::string(replace ? "paste replacing " : "paste ") + Describe(d) +
                (viaPrimary ? " through the primary" : "") + ", clipboard " +
                (clip ? std::to_string(clip->first.size()) : std::string("empty")));
            if (!clip) {
                if (object->Paste(replace))
                    return "paste of an empty clipboard answers true";
                return TakeBoxes({45});
            }
            const bool adopt = doc.cells.empty();
            // Another layout is pasted as a new source of converted frames.
            TCells pasted = clip->first;
            std::optional<TSource> converted;
            if (!adopt && !Compatible(*doc.layout, clip->second)) {
                converted.emplace();
                converted->frameSize = FrameSize(*doc.layout);
                converted->name = "converted#" + std::to_string(sources.size());
                std::int32_t next = 0;
                for (TCell& c : pasted) {
                    if (c.source < 0)
                        continue;
                    const TSource& from = sources[static_cast<std::size_t>(c.source)];
                    const TBytes frame = ConvertFrame(from.samples.data() + std::size_t{from.frameSize} * static_cast<std::size_t>(c.frame),
                                                      clip->second, *doc.layout);
                    converted->samples.insert(converted->samples.end(), frame.begin(), frame.end());
                    c = {static_cast<int>(sources.size()), next++};
                }
                if (next == 0)
                    converted.reset();
            }
            TCells after = doc.cells;
            if (removed)
                Erase(after, doc.selStart, doc.selEnd);
            after.insert(after.begin() + doc.selStart, pasted.begin(), pasted.end());
            if (!object->Paste(replace))
                return "paste answers false " + BoxesSince(boxesSeen);
            if (converted) {
                // The new source is the one no other source's handle names.
                for (const TBlockListNode* node = doc.primary->BlockList()->First(); node; node = node->Next) {
                    const TAlias* alias = node->Source();
                    if (alias && std::none_of(sources.begin(), sources.end(),
                                              [&](const TSource& k) { return k.handle == alias->Handle(); }))
                        converted->handle = alias->Handle();
                }
                if (converted->handle == 0)
                    return "a converting paste made no new source";
                sources.push_back(std::move(*converted));
            }
            if (adopt) {
                doc.layout = clip->second;
                sources[doc.source].frameSize = FrameSize(clip->second);
            }
            Push(doc, TStep{"Paste", doc.selStart, Cells(doc.cells, doc.selStart, removed), pasted,
                            {doc.selStart, doc.selEnd}, {doc.selStart, doc.selStart}});
            doc.cells = std::move(after);
            if (object->SelectionStart() != doc.selStart || object->SelectionEnd() != doc.selStart)
                return "the selection did not collapse to the insertion point";
            if (viaPrimary)
                doc.view->SetSelection(doc.view->SampleToTime(doc.selStart), doc.view->SampleToTime(doc.selStart));
            doc.selEnd = doc.selStart;
            // Another rate is pasted as it is, and told.
            return TakeBoxes(!adopt && !pasted.empty() && clip->second.rate != doc.layout->rate ? std::vector<int>{126}
                                                                                                 : std::vector<int>{});
        }
        if (op < 96) { // empty the clipboard
            Log(std::string("empty the clipboard") + (clip ? " of " + std::to_string(clip->first.size()) : ""));
            if (Random(2))
                TheClipboard.Empty();
            else
                doc.view->ReleaseClipboard();
            clip.reset();
            return TakeBoxes({});
        }
        // Close a document, preferably one whose samples live on elsewhere.
        int victim = d;
        for (int o : open)
            if (SourceInUse(docs[static_cast<std::size_t>(o)].source, o))
                victim = o;
        const bool replaceIt = open.size() == 1 || Random(3) != 0;
        Log("close doc " + std::to_string(victim) + " (" + sources[docs[victim].source].name + ", " +
            (SourceInUse(docs[victim].source, victim) ? "samples used elsewhere" : "samples unused") + ")");
        if (std::string e = CloseDocument(victim); !e.empty())
            return e;
        if (std::string e = TakeBoxes({}); !e.empty())
            return e;
        if (replaceIt && OpenDocs().size() < 3) {
            if (Random(5) < 3) {
                const std::size_t which = Random(static_cast<unsigned>(inputs.size()));
                const int n = OpenInput(which);
                Log("open doc " + std::to_string(n) + " (" + sources[docs[n].source].name + ")");
            } else {
                const int n = OpenNew();
                Log("new doc " + std::to_string(n));
            }
        }
        return TakeBoxes({});
    }

    // One undo or redo through one of the document's objects, checked
    // against the model's step: its place and size, the cells it brings
    // back, the selection it had, and the modified flag.
    std::string UndoOrRedoOnce(int d, bool undo, bool viaPrimary)
    {
        TDoc& doc = docs[static_cast<std::size_t>(d)];
        TRiffWaveEdit* object = viaPrimary ? doc.primary : doc.view;
        const bool possible = undo ? doc.done > 0 : doc.done < doc.steps.size();
        const std::string what = undo ? "undo" : "redo";
        const std::string name = possible ? doc.steps[undo ? doc.done - 1 : doc.done].name : "none";
        Log(what + " " + Describe(d) + " (" + name + ")" + (viaPrimary ? " through the primary" : ""));
        const TEditStep* got = undo ? object->Undo() : object->Redo();
        if (!possible)
            return got ? what + " answers a step where the model has none" : TakeBoxes({});
        if (!got)
            return what + " answers no step";
        const TStep& s = doc.steps[undo ? doc.done - 1 : doc.done];
        const TCells& out = undo ? s.after : s.before;
        const TCells& in = undo ? s.before : s.after;
        const auto length = static_cast<std::int64_t>(doc.cells.size());
        const std::int64_t other =
            length - static_cast<std::int64_t>(out.size()) + static_cast<std::int64_t>(in.size());
        std::ostringstream seen, model;
        seen << got->name << " at " << got->at << " -" << got->removed << " +" << got->inserted << " "
             << got->lengthBefore << "->" << got->lengthAfter;
        model << s.name << " at " << s.at << " -" << s.before.size() << " +" << s.after.size() << " "
              << (undo ? other : length) << "->" << (undo ? length : other);
        if (seen.str() != model.str())
            return what + " answers the step " + seen.str() + ", model " + model.str();
        doc.cells.erase(doc.cells.begin() + s.at, doc.cells.begin() + s.at + static_cast<std::ptrdiff_t>(out.size()));
        doc.cells.insert(doc.cells.begin() + s.at, in.begin(), in.end());
        const auto [start, end] = undo ? s.selectionBefore : s.selectionAfter;
        if (object->SelectionStart() != start || object->SelectionEnd() != end)
            return what + " left the selection [" + std::to_string(object->SelectionStart()) + "," +
                   std::to_string(object->SelectionEnd()) + "], the step's is [" + std::to_string(start) + "," +
                   std::to_string(end) + "]";
        if (viaPrimary)
            doc.view->SetSelection(doc.view->SampleToTime(start), doc.view->SampleToTime(end));
        doc.selStart = start;
        doc.selEnd = end;
        doc.done = undo ? doc.done - 1 : doc.done + 1;
        // Unmodified exactly at the state last saved or opened.
        doc.modified = doc.saved != static_cast<long>(doc.done);
        return TakeBoxes({});
    }

    // Mostly one step, sometimes several in a row to reach older states.
    std::string UndoOrRedo(int d)
    {
        const bool undo = Random(3) != 0;
        const int times = Random(3) == 0 ? RandomIn(2, 8) : 1;
        for (int i = 0; i < times; ++i) {
            if (i > 0)
                if (std::string e = Check(); !e.empty())
                    return e;
            if (std::string e = UndoOrRedoOnce(d, undo, Random(4) == 0); !e.empty())
                return e;
        }
        return {};
    }

    // Over the document's own file (rebuilt on it, its history kept) or
    // under a new name.
    std::string SaveInTheMix(int d)
    {
        const TDoc& doc = docs[static_cast<std::size_t>(d)];
        if (!doc.layout || doc.cells.empty()) {
            Log("save skipped: " + Describe(d) + " is empty");
            return {};
        }
        const bool own = doc.name.rfind(dir.Path() + "/", 0) == 0 && Random(3) != 0;
        const std::string fresh =
            "saved-" + std::to_string(GetParam()) + "-" + std::to_string(d) + "-" + std::to_string(step) + ".wav";
        const std::string target = own ? doc.name : dir.File(fresh);
        return Save(d, target, own);
    }

    // Saves one document and compares the file with its model.
    std::string Save(int d, const std::string& target, bool ownFile)
    {
        TDoc& doc = docs[static_cast<std::size_t>(d)];
        const bool shared = SourceInUse(doc.source, d);
        Log("save doc " + std::to_string(d) + " to " + target.substr(target.rfind('/') + 1) +
            (shared ? " (samples used elsewhere)" : ""));
        // Saving over a file that another document has replaced since this
        // one opened it asks first.
        TInput* input = nullptr;
        for (TInput& in : inputs)
            if (in.path == target)
                input = &in;
        const bool replaced = ownFile && input && input->version != doc.fileVersion;
        // Question 101 comes only from a save over its own file that deletes
        // the old one, which this model never sets.
        std::vector<int> asked;
        if (replaced)
            asked.push_back(121);
        boxes.answers.assign(asked.size(), ID::Yes);
        const TBytes expected = Expected(doc);
        if (!doc.primary->Save(target, false))
            return "save failed " + BoxesSince(boxesSeen);
        if (std::string e = TakeBoxes(asked); !e.empty())
            return e;
        // An odd data chunk is followed by a pad byte, which the RIFF size counts.
        TBytes file = WaveFileBytes(*doc.layout, expected);
        if (expected.size() % 2) {
            file.push_back(0);
            PutLE32(file, 4, static_cast<std::uint32_t>(file.size() - 8));
        }
        const std::string diff = Difference(ReadBytes(target), file, FrameSize(*doc.layout));
        if (!diff.empty())
            return "saved file " + target + " differs: " + diff;
        if (doc.primary->FileName() != target)
            return "the document is called " + doc.primary->FileName() + " after saving to " + target;
        doc.name = target;
        doc.saved = static_cast<long>(doc.done);
        doc.modified = false;
        if (ownFile) {
            // Rebuilt over the new file, a source of its own: one run of its
            // frames. The old source reads its old file on for whoever uses it.
            ++ownFileSaves;
            sources[doc.source].document = -1;
            TSource s;
            s.handle = doc.primary->Source() ? doc.primary->Source()->Handle() : 0;
            s.samples = expected;
            s.frameSize = FrameSize(*doc.layout);
            s.document = d;
            s.name = target.substr(target.rfind('/') + 1) + "#" + std::to_string(sources.size());
            doc.source = static_cast<int>(sources.size());
            sources.push_back(std::move(s));
            for (std::size_t i = 0; i < doc.cells.size(); ++i)
                doc.cells[i] = {doc.source, static_cast<std::int32_t>(i)};
            if (input) {
                input->samples = expected;
                doc.fileVersion = ++input->version;
            }
            doc.selStart = doc.view->SelectionStart();
            doc.selEnd = doc.view->SelectionEnd();
        }
        return Check();
    }

    std::string Finish()
    {
        const unsigned seed = GetParam();
        // Each document saved: over its own file when no one else uses its
        // samples, else under a new name.
        for (int d : OpenDocs()) {
            TDoc& doc = docs[static_cast<std::size_t>(d)];
            if (!doc.layout || doc.cells.empty())
                continue;
            const bool own = !doc.file.empty() && doc.name == doc.file && !SourceInUse(doc.source, d) && Random(3) != 0;
            const std::string target =
                own ? doc.file : dir.File("saved-" + std::to_string(seed) + "-" + std::to_string(d) + ".wav");
            if (std::string e = Save(d, target, own); !e.empty())
                return e;
        }
        // A fresh document over an input file that other sources may still
        // read, edited and saved over that file: they keep reading the old
        // samples. One the session's saves left with a frame or two is passed over.
        std::vector<std::size_t> editable;
        for (std::size_t i = 0; i < inputs.size(); ++i)
            if (inputs[i].samples.size() >= 3 * FrameSize(inputs[i].layout))
                editable.push_back(i);
        if (!editable.empty()) {
            const int d = OpenInput(editable[Random(static_cast<unsigned>(editable.size()))]);
            TDoc& doc = docs[static_cast<std::size_t>(d)];
            const auto n = static_cast<std::int32_t>(doc.cells.size());
            const std::int32_t s = RandomIn(1, n - 2);
            Select(doc, s, std::min(n - 2, s + RandomIn(0, 40)));
            Log("fresh doc " + std::to_string(d) + ", delete " + Describe(d));
            doc.view->DeleteSelection();
            Push(doc, TStep{"Delete", doc.selStart,
                            Cells(doc.cells, doc.selStart, static_cast<std::size_t>(doc.selEnd - doc.selStart + 1)),
                            {}, {doc.selStart, doc.selEnd}, {doc.selStart, doc.selEnd}});
            Erase(doc.cells, doc.selStart, doc.selEnd);
            if (std::string e = TakeBoxes({}); !e.empty())
                return e;
            if (std::string e = Check(); !e.empty())
                return e;
            if (std::string e = Save(d, doc.file, true); !e.empty())
                return e;
            // Undone across the save, the deleted frames come back from the
            // file's old version, which the step's source still reads.
            for (const bool undo : {true, false, true}) {
                if (std::string e = UndoOrRedoOnce(d, undo, false); !e.empty())
                    return e;
                if (std::string e = Check(); !e.empty())
                    return e;
            }
        }
        // Everything closed and the clipboard emptied, in a random order.
        std::vector<int> open = OpenDocs();
        std::shuffle(open.begin(), open.end(), rng);
        const std::size_t emptyAt = Random(static_cast<unsigned>(open.size() + 1));
        for (std::size_t i = 0; i <= open.size(); ++i) {
            if (i == emptyAt) {
                Log("empty the clipboard");
                TheClipboard.Empty();
                clip.reset();
            }
            if (i == open.size())
                break;
            Log("close doc " + std::to_string(open[i]));
            if (std::string e = CloseDocument(open[i]); !e.empty())
                return e;
        }
        if (std::string e = TakeBoxes({}); !e.empty())
            return e;
        for (const TSource& s : sources)
            if (TAlias::FromHandle(s.handle))
                return "source " + s.name + " outlives everything";
        return {};
    }

    // After a failure: give everything back so the next session starts clean.
    void Abandon()
    {
        for (TDoc& doc : docs)
            if (doc.open && doc.primary)
                CloseDocument(doc);
        docs.clear();
        TheClipboard.Empty();
    }
};

TEST_P(TEditingModelTest, RandomSessionMatchesTheModel)
{
    const unsigned seed = GetParam();
    rng.seed(seed);
    readRng.seed(seed ^ 0x5A5A5A5Au);
    MakeInputs();
    TheClipboard.Empty();
    for (std::size_t i = 0; i < inputs.size(); ++i)
        OpenInput(i);
    std::string error = Check();
    for (step = 0; step < Steps; ++step) {
        error = Step();
        if (error.empty())
            error = Check();
        if (!error.empty())
            break;
    }
    if (error.empty())
        error = Finish();
    if (!error.empty()) {
        ADD_FAILURE() << error << "\n" << Where();
        Abandon();
        return;
    }
    EXPECT_GT(ownFileSaves, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, TEditingModelTest, testing::Range(1u, 17u));

} // namespace
