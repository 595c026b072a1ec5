#include "cli/TBatchRun.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <iomanip>
#include <sstream>

#include <sys/stat.h>

#include "cli/TProgressBar.h"
#include "foundation/TTime.h"
#include "platform/FileServices.h"
#include "platform/TFileLock.h"
#include "wave/TCueChunks.h"

namespace {

// Positions are signed 32-bit frame numbers, as in the editor.
constexpr std::int64_t MaxFrames = 0x7FFFFFFF;

// Gives, for instance, "16-bit PCM, stereo, 44100 Hz"; three channels or more are given as a
// number.
std::string Describe(const TWaveFormat& f)
{
    std::ostringstream s;
    s << f.wBitsPerSample << "-bit " << (f.IsFloat() ? "float" : "PCM") << ", "
      << (f.nChannels == 1 ? "mono" : f.nChannels == 2 ? "stereo" : std::to_string(f.nChannels) + " channels") << ", "
      << f.nSamplesPerSec << " Hz";
    return s.str();
}

// "RIFF", "RF64" or "BW64".
std::string ContainerName(FOURCC id)
{
    // The id keeps its first character in the lowest byte, so shifts by 0, 8, 16 and 24 bits give
    // the characters in reading order.
    std::string name;
    for (int i = 0; i < 4; ++i)
        name += static_cast<char>((id >> (8 * i)) & 0xFF);
    return name;
}

std::string Hex32(std::uint32_t value)
{
    // Ten characters and the closing zero fit easily: 3 becomes 0x00000003.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(value));
    return text;
}

// Sample type, width, channel count and rate must all agree before blocks of one file may go into
// another document. A format's other properties do not count.
bool SameFormat(const TWaveFormat& a, const TWaveFormat& b)
{
    return a.IsFloat() == b.IsFloat() && a.wBitsPerSample == b.wBitsPerSample && a.nChannels == b.nChannels &&
           a.nSamplesPerSec == b.nSamplesPerSec;
}

// Whether text is well-formed UTF-8: no overlong forms, no surrogates,
// nothing past U+10FFFF, no sequence cut short.
bool IsUtf8(const std::string& text)
{
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The bytes that follow the lead; 4 for no lead byte at all.
        const std::size_t more = lead < 0x80             ? 0
                                 : (lead & 0xE0) == 0xC0 ? 1
                                 : (lead & 0xF0) == 0xE0 ? 2
                                 : (lead & 0xF8) == 0xF0 ? 3
                                                         : 4;
        if (more == 4 || text.size() - i <= more)
            return false;
        std::uint32_t code = more == 0 ? lead : lead & (0x3F >> more);
        for (std::size_t k = 1; k <= more; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80)
                return false;
            code = code << 6 | (next & 0x3F);
        }
        constexpr std::uint32_t Least[] = {0, 0x80, 0x800, 0x10000};
        if (code < Least[more] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

// Labels in files are bytes of no stated encoding: UTF-8 when they are
// that, else Latin-1, whose bytes are the first 256 code points.
std::string AsUtf8(const std::string& text)
{
    if (IsUtf8(text))
        return text;
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (b < 0x80) {
            out += c;
        } else {
            out += static_cast<char>(0xC0 | b >> 6);
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

// A JSON string, valid UTF-8 whatever the bytes.
std::string Json(const std::string& bytes)
{
    std::string s = "\"";
    for (const char c : AsUtf8(bytes)) {
        if (c == '"' || c == '\\') {
            s += '\\';
            s += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            s += escaped;
        } else {
            s += c;
        }
    }
    return s + "\"";
}

// A file's markers and regions, ordered by start.
std::vector<TMarker> MarkersOf(const TRiffWave& wave)
{
    std::uint32_t nextId = 1;
    std::vector<TMarker> markers;
    // The last frame belongs to the region, hence the 1: frames 100 to 199 give a length of 100. A
    // plain marker gets length 0.
    for (const TMark& m : CueChunks::Read(wave, wave.NumberOfSamples(), nextId).marks)
        markers.push_back({m.id, m.name, static_cast<std::int32_t>(m.first), m.region ? m.last - m.first + 1 : 0});
    // The id settles ties, because std::sort promises no order for marks that start at the same
    // frame.
    std::sort(markers.begin(), markers.end(),
              [](const TMarker& a, const TMarker& b) { return a.Start != b.Start ? a.Start < b.Start : a.Id < b.Id; });
    return markers;
}

std::string Seconds(std::int64_t frames, std::uint32_t rate)
{
    std::ostringstream s;
    // A rate of 0 gives 0.000 instead of a division by zero; 66150 frames at 44100 give 1.500.
    s << std::fixed << std::setprecision(3) << (rate ? static_cast<double>(frames) / rate : 0.0);
    return s.str();
}

void PrintMarkers(std::ostream& out, const std::vector<TMarker>& markers, std::uint32_t rate, bool json)
{
    // The JSON goes into an object the caller has begun, so it starts with a comma and leaves the
    // closing brace to the caller. Both arrays are written even when they are empty, markers
    // first.
    if (json) {
        for (const bool regions : {false, true}) {
            out << (regions ? ", \"regions\": [" : ", \"markers\": [");
            bool first = true;
            for (const TMarker& m : markers) {
                if (m.IsRegion() != regions)
                    continue;
                // The "to" of a region is the frame after its last: a start of 100 and a length of
                // 50 give 150, the same half-open form the edit operations use.
                out << (first ? "" : ", ") << "{\"name\": " << Json(m.Name) << ", ";
                if (regions)
                    out << "\"from\": " << m.Start << ", \"to\": " << m.Start + m.Length << "}";
                else
                    out << "\"frame\": " << m.Start << ", \"seconds\": " << Seconds(m.Start, rate) << "}";
                first = false;
            }
            out << "]";
        }
        return;
    }
    for (const TMarker& m : markers) {
        if (m.IsRegion())
            out << "  region " << Json(m.Name) << " " << m.Start << "s to " << m.Start + m.Length << "s ("
                << Seconds(m.Start, rate) << " s to " << Seconds(m.Start + m.Length, rate) << " s)\n";
        else
            out << "  marker " << Json(m.Name) << " at " << m.Start << "s (" << Seconds(m.Start, rate) << " s)\n";
    }
}

// A name as a piece of a file name: no folders, no hidden files, no control characters.
std::string SafeName(const std::string& name)
{
    // An empty name is replaced first, so front() below has a character to look at. "../a" comes
    // out as "_._a".
    std::string safe = name.empty() ? std::string("untitled") : name;
    for (char& c : safe)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F)
            c = '_';
    if (safe.front() == '.')
        safe.front() = '_';
    return safe;
}

// Split's file name for piece number (from 1) named name.
std::string Expand(const std::string& pattern, int number, const std::string& name)
{
    // Understands %d for the number and %n for the name, with an optional width before the letter.
    // "take%03d" with number 7 gives "take007", and "%3d" pads with spaces instead. The width is a
    // minimum, so 1234 under %03d stays 1234. A % at the very end of the pattern is copied as it
    // is.
    std::string out;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%' || i + 1 >= pattern.size()) {
            out += pattern[i];
            continue;
        }
        std::size_t j = i + 1;
        const bool zeros = pattern[j] == '0';
        int width = 0;
        while (j < pattern.size() && std::isdigit(static_cast<unsigned char>(pattern[j])))
            width = width * 10 + (pattern[j++] - '0');
        if (j < pattern.size() && pattern[j] == 'd') {
            const std::string digits = std::to_string(number);
            // The difference is held at 0 because a negative one, turned into a size, would ask
            // for an enormous string.
            out += std::string(static_cast<std::size_t>(std::max(0, width - static_cast<int>(digits.size()))),
                               zeros ? '0' : ' ') + digits;
        } else if (j < pattern.size() && pattern[j] == 'n') {
            out += SafeName(name);
        } else {
            // This is how "%%" gives a single percent sign: the second one is passed over below.
            out += '%';
        }
        // j stands on the letter that ended the sequence, and the loop's own step moves past it.
        i = j;
    }
    return out;
}

// Written by the signal handler and read by the save callbacks; 0 means that no signal has come.
std::atomic<int> interruptedBy{0};

extern "C" void NoteInterrupt(int signal)
{
    // Nothing more is done here, since a handler may interrupt any code, an allocation included.
    // The number is kept, and any value but 0 counts as interrupted.
    interruptedBy = signal;
}

} // namespace

int TBatchRun::Interrupted()
{
    return interruptedBy;
}

void TBatchRun::CatchInterrupts()
{
    // An interrupted save stops at its next piece and removes what it wrote.
    struct sigaction action {};
    // The flags stay 0, so without SA_RESTART a blocking system call may return early when one of
    // these signals comes.
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

TBatchRun::TBatchRun(std::ostream& out, std::ostream& err, bool progress) : out(out), err(err), progress(progress) {}

int TBatchRun::Run(const TEditCommand& command)
{
    fold = command.mix ? TChannelFold::Mix : TChannelFold::Plain;
    switch (command.mode) {
    case TEditCommand::TMode::Info:
        return Info(command);
    case TEditCommand::TMode::Edit:
        return Edit(command);
    case TEditCommand::TMode::Join:
        return Join(command);
    case TEditCommand::TMode::Split:
        return Split(command);
    case TEditCommand::TMode::Help:
    case TEditCommand::TMode::Version:
        break;
    }
    return 0;
}

int TBatchRun::Fail(const std::string& line)
{
    // What the engine said replaces the caller's line, which is printed only when there are no
    // messages. Taking them also empties the list, so no later call prints them again. The result
    // is 1, which a mode can return directly as its status.
    const std::vector<std::string> messages = application.TakeMessages();
    for (const std::string& m : messages)
        err << "sonival-edit: " << m << '\n';
    if (messages.empty())
        err << "sonival-edit: " << line << '\n';
    return 1;
}

bool TBatchRun::Opened(const TRiffWave& wave)
{
    // An error while opening marks the object or, through it, its window.
    return wave.GetErrorNumber() == 0 && application.Window()->Status == 0;
}

void TBatchRun::Warn()
{
    for (const std::string& m : application.TakeMessages())
        err << "sonival-edit: " << m << '\n';
}

std::unique_ptr<TBatchDocument> TBatchRun::Open(const std::string& path)
{
    // The window is shared by all files of the run, so an error left on it by one file would make
    // the next look as if it had failed.
    application.Window()->Status = 0;
    auto document = std::make_unique<TBatchDocument>(path, application.Window());
    if (!Opened(*document) || document->FileName().empty()) {
        Fail(path + ": cannot be opened");
        return nullptr;
    }
    // A document names at most MaxFrames frames; cutting the rest off unasked would lose them.
    if (document->FileFrames() > document->Length()) {
        // Dropped because Fail would print these messages in place of the reason given below.
        application.TakeMessages();
        Fail(path + ": holds " + PrintGrouped64(static_cast<std::uint64_t>(document->FileFrames())) +
             " frames, more than the " + PrintGrouped64(MaxFrames) + " a document can");
        return nullptr;
    }
    // What the engine says of a file it opens anyway (a header that claims
    // more than the file holds, say) goes out as it is.
    Warn();
    return document;
}

int TBatchRun::Info(const TEditCommand& command)
{
    // A file that cannot be opened sets this to 1, but the files after it are still described.
    int status = 0;
    if (command.json)
        out << "[";
    bool first = true;
    for (const std::string& path : command.inputs) {
        application.Window()->Status = 0;
        TRiffWave wave(path.c_str(), application.Window());
        if (!Opened(wave) || !wave.HasFile()) {
            status = Fail(path + ": cannot be opened");
            continue;
        }
        Warn();
        const TWaveFormat f = wave.Format();
        // This is the file's own count, which may exceed what a document can hold, so a longer
        // file is described at its full length.
        const std::int64_t frames = wave.FileFrames();
        const std::string container = ContainerName(wave.Container());
        const std::uint32_t mask = wave.ChannelMask();
        const std::vector<std::string>& chunks = wave.ChunkNames();
        std::ostringstream seconds;
        seconds << std::fixed << std::setprecision(3)
                << (f.nSamplesPerSec ? static_cast<double>(frames) / f.nSamplesPerSec : 0.0);
        if (command.json) {
            // The comma depends on whether a file has been printed, not on its place in the
            // inputs, so a failed first file leaves no stray comma.
            out << (first ? "" : ",") << "\n  {\"file\": " << Json(path) << ", \"container\": " << Json(container)
                << ", \"format\": \"" << (f.IsFloat() ? "float" : "pcm") << "\", \"bits\": " << f.wBitsPerSample
                << ", \"channels\": " << f.nChannels << ", \"channel_mask\": " << mask << ", \"rate\": " << f.nSamplesPerSec
                << ", \"frames\": " << frames << ", \"seconds\": " << seconds.str() << ", \"chunks\": [";
            for (std::size_t i = 0; i < chunks.size(); ++i)
                out << (i ? ", " : "") << Json(chunks[i]);
            out << "]";
            PrintMarkers(out, MarkersOf(wave), f.nSamplesPerSec, true);
            out << "}";
        } else {
            // Plain RIFF goes unsaid: the 64-bit forms are the news.
            out << path << ": " << (wave.Container() == FourCC_RIFF ? "" : container + ", ") << Describe(f) << (mask ? ", mask " + Hex32(mask) : "")
                << ", " << frames << " frames, " << seconds.str() << " s, chunks";
            for (const std::string& c : chunks)
                out << " '" << c << "'";
            out << '\n';
            PrintMarkers(out, MarkersOf(wave), f.nSamplesPerSec, false);
        }
        first = false;
    }
    // With no file printed the array closes as "[]"; otherwise the bracket gets a line of its own.
    if (command.json)
        out << (first ? "]\n" : "\n]\n");
    return status;
}

bool TBatchRun::Shape(TBatchDocument& document, const TEditOperation& op, const std::vector<std::int64_t>& at)
{
    using TKind = TEditOperation::TKind;
    const std::int64_t first = at.empty() ? 0 : at[0];
    const std::int64_t end = at.empty() ? document.Length() : at[1];
    // Nothing to shape is no failure: the document stays as it is.
    if (end <= first)
        return true;
    const auto from = static_cast<std::int32_t>(first), last = static_cast<std::int32_t>(end - 1);
    // These answer false only when no frame of the range is in the document,
    // which is nothing to shape as above; a level is always finite here.
    if (op.kind == TKind::FadeIn || op.kind == TKind::FadeOut)
        (void)document.FadeRange(op.kind == TKind::FadeIn, curve, from, last);
    else if (op.kind == TKind::Gain)
        (void)document.GainRange(op.level, from, last);
    else {
        // A normalize that cannot reach its level fails, never claims it.
        const double peak = document.PeakOf(from, last);
        if (peak < 0) {
            Fail(input + ": normalize: the samples cannot be read");
            return false;
        }
        if (peak == 0) {
            Fail(input + ": normalize: the frames are silent, so they have no peak to raise");
            return false;
        }
        if (!document.NormalizeFrom(peak, op.level, from, last)) {
            Fail(input + ": normalize: no gain brings the peak to the level asked");
            return false;
        }
    }
    return true;
}

bool TBatchRun::Put(TBatchDocument& document, const TBlockList& content, std::int64_t at)
{
    // Added up in 64 bits and before anything changes, because the edit itself narrows positions
    // to 32 bits. A document of 2000000000 frames has room for 147483647 more; one frame beyond
    // that is refused.
    if (document.Length() + TBatchDocument::Span(content) > MaxFrames) {
        Fail(input + ": the result would be longer than " + PrintGrouped64(MaxFrames) + " frames");
        return false;
    }
    document.Put(content, at);
    return true;
}

bool TBatchRun::PutFile(TBatchDocument& document, const std::string& path, std::int64_t at)
{
    // A file put in many times is opened once: a descriptor each would run out.
    const TFileIdentity identity = IdentityOf(path);
    TBatchDocument* other = nullptr;
    for (const auto& opened : others)
        if (identity.known && opened->FileIdentity() == identity)
            other = opened.get();
    if (!other) {
        auto fresh = Open(path);
        if (!fresh)
            return false;
        other = fresh.get();
        others.push_back(std::move(fresh));
    }
    // Frames of another rate would play at another speed: the one thing not converted.
    const TWaveFormat from = other->Format(), to = document.Format();
    if (from.nSamplesPerSec != to.nSamplesPerSec) {
        Fail(path + ": sample rate differs from " + input + "'s (" + std::to_string(from.nSamplesPerSec) +
             " Hz against " + std::to_string(to.nSamplesPerSec) + " Hz)");
        return false;
    }
    if (SameFormat(from, to))
        return Put(document, *other->Clip(0, other->Length()), at);
    // A file put in many times is converted once.
    auto done = std::find_if(converted.begin(), converted.end(), [other](const TConverted& c) { return c.from == other; });
    if (done == converted.end()) {
        TConverted conversion{other, other->Clip(0, other->Length()), {}};
        if (!Convert(conversion.clip, to, conversion.hold, path))
            return false;
        converted.push_back(std::move(conversion));
        done = converted.end() - 1;
    }
    return Put(document, *done->clip, at);
}

bool TBatchRun::Convert(std::unique_ptr<TBlockList>& clip, const TWaveFormat& to, TCountedRef& converted,
                        const std::string& path)
{
    std::vector<TBlock> entries;
    for (const TBlockListNode* node = clip->First(); node; node = node->Next)
        entries.push_back(*node);
    TConvertedBlocks conversion = ConvertIntoCache(entries, to, application.Window(), fold);
    if (conversion.error) {
        Fail(path + ": cannot be converted to " + input + "'s format in the cache folder " + conversion.folder + ": " +
             ReasonText(conversion.error));
        return false;
    }
    converted = TCountedRef(conversion.source, TAliasDestructor);
    auto list = std::make_unique<TBlockList>();
    for (const TBlock& block : conversion.blocks) {
        const TBlockList one(block);
        list->Insert(one, block.LogicalStartSample, true, TInsertMode::StartsAt);
    }
    clip = std::move(list);
    return true;
}

bool TBatchRun::Resolve(TBatchDocument& document, const TEditOperation& op, std::vector<std::int64_t>& at)
{
    const std::int64_t length = document.Length();
    for (const TPosition& p : op.positions) {
        // Names are looked up in the markers as they stand after the earlier operations, so a
        // marker set by this run can be used and a removed one cannot. When several share the
        // name, the first in the list counts. A region's name stands for its start.
        if (!p.Marker().empty()) {
            const std::vector<TMarker> markers = document.Markers();
            const auto named = std::find_if(markers.begin(), markers.end(),
                                            [&](const TMarker& m) { return m.Name == p.Marker(); });
            if (named == markers.end()) {
                Fail(input + ": " + op.name + ": no marker or region is named " + p.Marker());
                return false;
            }
            at.push_back(named->Start);
            continue;
        }
        const auto frame = p.Frame(length, document.Format().nSamplesPerSec);
        if (!frame) {
            Fail(input + ": " + op.name + ": position " + p.Text() + " lies outside the document (0 to " +
                 std::to_string(length) + " frames)");
            return false;
        }
        at.push_back(*frame);
    }
    // Equal positions pass, and the operation decides what an empty range means: a delete leaves
    // the document alone, while a region is refused in Mark.
    if (at.size() == 2 && at[0] > at[1]) {
        Fail(input + ": " + op.name + ": " + op.positions[0].Text() + " comes after " + op.positions[1].Text());
        return false;
    }
    return true;
}

bool TBatchRun::Mark(TBatchDocument& document, const TEditOperation& op, const std::vector<std::int64_t>& at)
{
    using TKind = TEditOperation::TKind;
    if (op.kind == TKind::Unmark) {
        bool found = false;
        // Every mark with the label goes, not just the first. The removal stands left of the || so
        // that it is still called once found is true.
        for (const TMarker& m : document.Markers())
            if (m.Name == op.label)
                found = document.RemoveMarker(m.Id) || found;
        if (!found)
            Fail(input + ": unmark: no marker or region is named " + op.label);
        return found;
    }
    // The end is a valid place to put something in, but a marker needs a frame to stand on: in
    // 1000 frames the last one possible is 999.
    if (op.kind == TKind::Marker && at[0] >= document.Length()) {
        Fail(input + ": marker: position " + op.positions[0].Text() + " is the end, past the last frame");
        return false;
    }
    if (op.kind == TKind::Region && at[0] == at[1]) {
        Fail(input + ": region: " + op.positions[0].Text() + " to " + op.positions[1].Text() +
             " holds no frame");
        return false;
    }
    // AddRegion takes the last frame, not the one after it, so a region from 100 to 200 passes 100
    // and 199. The check above keeps the last frame from falling before the first.
    const std::uint32_t id = op.kind == TKind::Marker
                                 ? document.AddMarker(op.label, static_cast<std::int32_t>(at[0]))
                                 : document.AddRegion(op.label, static_cast<std::int32_t>(at[0]),
                                                      static_cast<std::int32_t>(at[1] - 1));
    // An id of 0 means that the mark was refused. Fail returns 1, so comparing it with 0 reports
    // the failure and gives false in one expression.
    return id != 0 || Fail(input + ": " + op.name + ": " + op.label + " cannot be placed there") == 0;
}

bool TBatchRun::Apply(TBatchDocument& document, const TEditOperation& op)
{
    const std::int64_t length = document.Length();
    std::vector<std::int64_t> at;
    if (!Resolve(document, op, at))
        return false;
    switch (op.kind) {
    case TEditOperation::TKind::Marker:
    case TEditOperation::TKind::Region:
    case TEditOperation::TKind::Unmark:
        return Mark(document, op, at);
    case TEditOperation::TKind::Trim:
        // The tail goes first, because removing the head would shift the second position. Keeping
        // 100 to 200 of 1000 frames removes 200 to 1000, then 0 to 100.
        document.Remove(at[1], length);
        document.Remove(0, at[0]);
        return true;
    case TEditOperation::TKind::Delete:
        document.Remove(at[0], at[1]);
        return true;
    case TEditOperation::TKind::Silence:
        document.Silence(at[0], at[1]);
        return true;
    case TEditOperation::TKind::Copy:
        // Replaces any earlier clip. An empty range gives a clip without blocks, and pasting that
        // changes nothing.
        clip = document.Clip(at[0], at[1]);
        return true;
    case TEditOperation::TKind::Paste:
        // A paste before any copy succeeds and leaves the document as it is.
        return !clip || Put(document, *clip, at[0]);
    case TEditOperation::TKind::Insert:
        return PutFile(document, op.files.front(), at[0]);
    case TEditOperation::TKind::Append:
        // The length is asked for again at each file, so the files follow one another in the order
        // given.
        for (const std::string& file : op.files)
            if (!PutFile(document, file, document.Length()))
                return false;
        return true;
    case TEditOperation::TKind::FadeIn:
    case TEditOperation::TKind::FadeOut:
    case TEditOperation::TKind::Gain:
    case TEditOperation::TKind::Normalize:
        return Shape(document, op, at);
    }
    return false;
}

bool TBatchRun::MayWrite(const std::string& target, bool force)
{
    // Whoever may rename in the folder could replace the file, and it would
    // be theirs afterwards: only when asked.
    if (!force && IsWriteProtected(target)) {
        Fail(target + ": is write-protected; give --force to replace it");
        return false;
    }
    return true;
}

bool TBatchRun::Save(TBatchDocument& document, const std::string& target, const std::vector<std::string>& read,
                     bool inPlace)
{
    if (!inPlace) {
        // Comparing identities catches a target that is an input under another spelling or through
        // a link. A target whose identity is not known passes.
        const TFileIdentity there = IdentityOf(target);
        for (const std::string& path : read) {
            if (there.known && IdentityOf(path) == there) {
                Fail(target + ": is a file this run reads; write elsewhere, or replace the input with --in-place");
                return false;
            }
        }
    }
    if (inPlace)
        document.KeepBackup();
    TProgressBar bar(stderr, progress);
    // Called as the save goes on; returning false asks it to stop, which is how a signal takes
    // effect.
    document.SetSaveProgress([&bar](std::int64_t done, std::int64_t total) {
        bar.Show(done, total);
        return !TBatchRun::Interrupted();
    });
    const bool saved = document.Save(target, true);
    bar.Finish();
    // The callback holds a reference to the bar, which ends with this function while the document
    // lives on, so it is taken away here on success and failure alike.
    document.SetSaveProgress(nullptr);
    if (!saved) {
        Fail(Interrupted() ? target + ": not written (interrupted)" : target + ": not written");
        return false;
    }
    // Once the new file has its name the run is done: a signal from then
    // on no longer stops it.
    interruptedBy = 0;
    Warn();
    return true;
}

bool TBatchRun::MayReplace(const TEditCommand& command)
{
    // Held to the end: no other program saves over the file while this
    // run reads it and writes its new version.
    inputLock = TFileLock::Take(input);
    if (!inputLock) {
        Fail(input + ": another program is saving it; try again once it is done");
        return false;
    }
    // The old file is promised as NAME.bak: what is there already is not removed unasked.
    const std::string backup = BackupNameFor(ResolveLinks(input));
    struct stat there {};
    // lstat does not follow links, so a symbolic link under the backup's name is seen even when it
    // points nowhere. It is refused like a folder, and --force-backup does not change that: the
    // option applies to plain files only.
    if (::lstat(backup.c_str(), &there) == 0) {
        if (!S_ISREG(there.st_mode)) {
            Fail(backup + ": is in the way of the backup of " + input + " (not a plain file)");
            return false;
        }
        if (!command.forceBackup) {
            Fail(backup + ": a backup is there already; remove it, or give --force-backup to replace it");
            return false;
        }
    }
    return true;
}

std::unique_ptr<TBatchDocument> TBatchRun::OpenAndApply(const TEditCommand& command)
{
    std::unique_ptr<TBatchDocument> document = Open(input);
    if (!document)
        return nullptr;
    // Set before the first operation, because removing and putting fade their joins as they go.
    document->SetSpliceFade(command.spliceFade);
    curve = command.curve;
    // The first operation that fails ends the run. The operations before it changed only the
    // document in memory, so no half-edited result is written.
    for (const TEditOperation& op : command.operations)
        if (!Apply(*document, op))
            return nullptr;
    return document;
}

int TBatchRun::Edit(const TEditCommand& command)
{
    input = command.inputs.front();
    if (!MayWrite(command.inPlace ? input : command.output, command.force))
        return 1;
    if (command.inPlace && !MayReplace(command))
        return 1;
    std::unique_ptr<TBatchDocument> document = OpenAndApply(command);
    if (!document)
        return 1;
    std::vector<std::string> read = {input};
    for (const TEditOperation& op : command.operations)
        read.insert(read.end(), op.files.begin(), op.files.end());
    return Save(*document, command.inPlace ? input : command.output, read, command.inPlace) ? 0 : 1;
}

int TBatchRun::Split(const TEditCommand& command)
{
    input = command.inputs.front();
    std::unique_ptr<TBatchDocument> document = OpenAndApply(command);
    if (!document)
        return 1;
    struct TPiece {
        std::int64_t first, end;
        std::string name;
    };
    std::vector<TPiece> pieces;
    const bool regions = command.split == TEditCommand::TSplit::Regions;
    for (const TMarker& m : document->Markers()) {
        if (regions && m.IsRegion())
            pieces.push_back({m.Start, m.Start + m.Length, m.Name});
        else if (!regions && (pieces.empty() || m.Start > pieces.back().first))
            pieces.push_back({m.Start, 0, m.Name});
    }
    if (pieces.empty())
        return Fail(input + ": has no " + (regions ? "regions" : "markers") + " to split at");
    if (!regions) {
        // From each marker up to the next, and from the start up to the first.
        if (pieces.front().first > 0)
            pieces.insert(pieces.begin(), {0, 0, "start"});
        for (std::size_t i = 0; i < pieces.size(); ++i)
            pieces[i].end = i + 1 < pieces.size() ? pieces[i + 1].first : document->Length();
    }
    std::vector<std::string> names;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        names.push_back(Expand(command.output, static_cast<int>(i + 1), pieces[i].name));
        if (std::find(names.begin(), names.end() - 1, names.back()) != names.end() - 1)
            return Fail(command.output + ": gives two pieces the name " + names.back());
        if (IdentityOf(names.back()).known && IdentityOf(names.back()) == IdentityOf(input))
            return Fail(names.back() + ": is a file this run reads; write elsewhere");
        if (!MayWrite(names.back(), command.force))
            return 1;
    }
    document->SetSaveProgress([](std::int64_t, std::int64_t) { return !TBatchRun::Interrupted(); });
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (!document->SaveRange(names[i], static_cast<std::int32_t>(pieces[i].first),
                                 static_cast<std::int32_t>(pieces[i].end - 1)))
            return Fail(names[i] + ": not written" + (i ? " (" + std::to_string(i) + " files written before it)" : ""));
    }
    Warn();
    return 0;
}

int TBatchRun::Join(const TEditCommand& command)
{
    input = command.inputs.front();
    if (!MayWrite(command.output, command.force))
        return 1;
    std::unique_ptr<TBatchDocument> document = Open(input);
    if (!document)
        return 1;
    for (std::size_t i = 1; i < command.inputs.size(); ++i)
        if (!PutFile(*document, command.inputs[i], document->Length()))
            return 1;
    return Save(*document, command.output, command.inputs, false) ? 0 : 1;
}
