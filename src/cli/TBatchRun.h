#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "cli/TBatchApplication.h"
#include "cli/TBatchDocument.h"
#include "cli/TEditCommand.h"
#include "platform/TFileLock.h"
#include "wave/TSampleConverter.h"

// Carries out one command line's work and says how it went: 0 done, 1
// failed. Every failure is one line on err naming the file and the reason,
// and nothing is written then.
class TBatchRun {
public:
    // progress: draw a progress bar on standard error while saving.
    TBatchRun(std::ostream& out, std::ostream& err, bool progress);

    int Run(const TEditCommand& command);

    // From now on Ctrl+C and termination requests end a save early, leaving
    // nothing behind, instead of ending the process in the middle of it.
    static void CatchInterrupts();
    // The signal that asked to stop, or 0.
    static int Interrupted();

private:
    int Info(const TEditCommand& command);
    int Edit(const TEditCommand& command);
    int Join(const TEditCommand& command);
    int Split(const TEditCommand& command);
    // Opens the input and applies the operations; nullptr after telling why not.
    std::unique_ptr<TBatchDocument> OpenAndApply(const TEditCommand& command);
    // The frames the positions of an operation stand for; false after telling why not.
    bool Resolve(TBatchDocument& document, const TEditOperation& op, std::vector<std::int64_t>& at);
    // fade-in, fade-out, gain, normalize over at's range (all without one).
    bool Shape(TBatchDocument& document, const TEditOperation& op, const std::vector<std::int64_t>& at);
    bool Mark(TBatchDocument& document, const TEditOperation& op, const std::vector<std::int64_t>& at);
    // The document of a file, or nullptr after telling why it cannot be read.
    std::unique_ptr<TBatchDocument> Open(const std::string& path);
    // Applies one operation; false after telling why it cannot be.
    bool Apply(TBatchDocument& document, const TEditOperation& op);
    // Puts every frame of the file at frame at; false after telling why not.
    bool PutFile(TBatchDocument& document, const std::string& path, std::int64_t at);
    bool Put(TBatchDocument& document, const TBlockList& clip, std::int64_t at);
    // The clip's frames in the format to, as a paste converts them, held by
    // converted until a document counts them; false after telling why not.
    bool Convert(std::unique_ptr<TBlockList>& clip, const TWaveFormat& to, TCountedRef& converted,
                 const std::string& path);
    // For --in-place: takes the input's lock and checks its backup's place; false after telling why not.
    bool MayReplace(const TEditCommand& command);
    // Whether a file may be written at target; false after telling why not.
    // force: --force, a write-protected file may be replaced.
    bool MayWrite(const std::string& target, bool force);
    bool Save(TBatchDocument& document, const std::string& target, const std::vector<std::string>& read, bool inPlace);
    // Tells a failure: the engine's own messages when it gave any, else this one.
    int Fail(const std::string& line);
    // Whether a file opened without an error (its window's status reset first).
    bool Opened(const TRiffWave& wave);
    // Passes on the engine's messages of work that went on.
    void Warn();

    std::ostream& out;
    std::ostream& err;
    bool progress;
    TBatchApplication application;
    std::string input;
    TFadeCurve curve = TFadeCurve::EqualPower;
    TChannelFold fold = TChannelFold::Plain; // files of more channels put in
    std::vector<std::unique_ptr<TBatchDocument>> others; // inserted files, open until saved
    // Inserted files of another format, converted, with the hold on their converted frames.
    struct TConverted {
        const TBatchDocument* from;
        std::unique_ptr<TBlockList> clip;
        TCountedRef hold;
    };
    std::vector<TConverted> converted;
    std::unique_ptr<TBlockList> clip;
    std::unique_ptr<TFileLock> inputLock;
};
