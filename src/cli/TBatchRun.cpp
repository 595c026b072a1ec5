#include "cli/TBatchRun.h"

#include <atomic>
#include <csignal>
#include <cstdio>
#include <iomanip>
#include <sstream>

#include <sys/stat.h>

#include "cli/TProgressBar.h"
#include "foundation/TTime.h"
#include "platform/FileServices.h"
#include "platform/TFileLock.h"

namespace {

// Positions are signed 32-bit frame numbers, as in the editor.
constexpr std::int64_t MaxFrames = 0x7FFFFFFF;

std::string Describe(const TWaveFormat& f)
{
    std::ostringstream s;
    s << f.wBitsPerSample << "-bit " << (f.IsFloat() ? "float" : "PCM") << ", "
      << (f.nChannels == 1 ? "mono" : f.nChannels == 2 ? "stereo" : std::to_string(f.nChannels) + " channels") << ", "
      << f.nSamplesPerSec << " Hz";
    return s.str();
}

bool SameFormat(const TWaveFormat& a, const TWaveFormat& b)
{
    return a.IsFloat() == b.IsFloat() && a.wBitsPerSample == b.wBitsPerSample && a.nChannels == b.nChannels &&
           a.nSamplesPerSec == b.nSamplesPerSec;
}

std::string Json(const std::string& text)
{
    std::string s = "\"";
    for (const char c : text) {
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

std::atomic<int> interruptedBy{0};

extern "C" void NoteInterrupt(int signal)
{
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
    action.sa_handler = NoteInterrupt;
    sigemptyset(&action.sa_mask);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP})
        ::sigaction(signal, &action, nullptr);
}

TBatchRun::TBatchRun(std::ostream& out, std::ostream& err, bool progress) : out(out), err(err), progress(progress) {}

int TBatchRun::Run(const TEditCommand& command)
{
    switch (command.mode) {
    case TEditCommand::TMode::Info:
        return Info(command);
    case TEditCommand::TMode::Edit:
        return Edit(command);
    case TEditCommand::TMode::Join:
        return Join(command);
    case TEditCommand::TMode::Help:
    case TEditCommand::TMode::Version:
        break;
    }
    return 0;
}

int TBatchRun::Fail(const std::string& line)
{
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
    application.Window()->Status = 0;
    auto document = std::make_unique<TBatchDocument>(path, application.Window());
    if (!Opened(*document) || document->FileName().empty()) {
        Fail(path + ": cannot be opened");
        return nullptr;
    }
    // A document names at most MaxFrames frames; cutting the rest off unasked would lose them.
    if (document->FileFrames() > document->Length()) {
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
        const std::int64_t frames = wave.NumberOfSamples();
        const std::vector<std::string>& chunks = wave.ChunkNames();
        std::ostringstream seconds;
        seconds << std::fixed << std::setprecision(3)
                << (f.nSamplesPerSec ? static_cast<double>(frames) / f.nSamplesPerSec : 0.0);
        if (command.json) {
            out << (first ? "" : ",") << "\n  {\"file\": " << Json(path) << ", \"format\": \""
                << (f.IsFloat() ? "float" : "pcm") << "\", \"bits\": " << f.wBitsPerSample
                << ", \"channels\": " << f.nChannels << ", \"rate\": " << f.nSamplesPerSec
                << ", \"frames\": " << frames << ", \"seconds\": " << seconds.str() << ", \"chunks\": [";
            for (std::size_t i = 0; i < chunks.size(); ++i)
                out << (i ? ", " : "") << Json(chunks[i]);
            out << "]}";
        } else {
            out << path << ": " << Describe(f) << ", " << frames << " frames, " << seconds.str() << " s, chunks";
            for (const std::string& c : chunks)
                out << " '" << c << "'";
            out << '\n';
        }
        first = false;
    }
    if (command.json)
        out << (first ? "]\n" : "\n]\n");
    return status;
}

bool TBatchRun::Put(TBatchDocument& document, const TBlockList& content, std::int64_t at)
{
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
    if (!SameFormat(other->Format(), document.Format())) {
        Fail(path + ": format differs from " + input + "'s (" + Describe(other->Format()) + " against " +
             Describe(document.Format()) + ")");
        return false;
    }
    return Put(document, *other->Clip(0, other->Length()), at);
}

bool TBatchRun::Apply(TBatchDocument& document, const TEditOperation& op)
{
    const std::int64_t length = document.Length();
    std::vector<std::int64_t> at;
    for (const TPosition& p : op.positions) {
        const auto frame = p.Frame(length, document.Format().nSamplesPerSec);
        if (!frame) {
            Fail(input + ": " + op.name + ": position " + p.Text() + " lies outside the document (0 to " +
                 std::to_string(length) + " frames)");
            return false;
        }
        at.push_back(*frame);
    }
    if (at.size() == 2 && at[0] > at[1]) {
        Fail(input + ": " + op.name + ": " + op.positions[0].Text() + " comes after " + op.positions[1].Text());
        return false;
    }
    switch (op.kind) {
    case TEditOperation::TKind::Trim:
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
        clip = document.Clip(at[0], at[1]);
        return true;
    case TEditOperation::TKind::Paste:
        return !clip || Put(document, *clip, at[0]);
    case TEditOperation::TKind::Insert:
        return PutFile(document, op.files.front(), at[0]);
    case TEditOperation::TKind::Append:
        for (const std::string& file : op.files)
            if (!PutFile(document, file, document.Length()))
                return false;
        return true;
    }
    return false;
}

bool TBatchRun::Save(TBatchDocument& document, const std::string& target, const std::vector<std::string>& read,
                     bool inPlace)
{
    if (!inPlace) {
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
    document.SetSaveProgress([&bar](std::int64_t done, std::int64_t total) {
        bar.Show(done, total);
        return !TBatchRun::Interrupted();
    });
    const bool saved = document.Save(target, true);
    bar.Finish();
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

int TBatchRun::Edit(const TEditCommand& command)
{
    input = command.inputs.front();
    if (command.inPlace && !MayReplace(command))
        return 1;
    std::unique_ptr<TBatchDocument> document = Open(input);
    if (!document)
        return 1;
    std::vector<std::string> read = {input};
    for (const TEditOperation& op : command.operations) {
        if (!Apply(*document, op))
            return 1;
        read.insert(read.end(), op.files.begin(), op.files.end());
    }
    return Save(*document, command.inPlace ? input : command.output, read, command.inPlace) ? 0 : 1;
}

int TBatchRun::Join(const TEditCommand& command)
{
    input = command.inputs.front();
    std::unique_ptr<TBatchDocument> document = Open(input);
    if (!document)
        return 1;
    for (std::size_t i = 1; i < command.inputs.size(); ++i)
        if (!PutFile(*document, command.inputs[i], document->Length()))
            return 1;
    return Save(*document, command.output, command.inputs, false) ? 0 : 1;
}
