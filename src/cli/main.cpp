// sonival-edit: the editor's engine from the command line.
#include <csignal>
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/TBatchRun.h"
#include "cli/TEditCommand.h"
#include "resources/Version.h"

int main(int argc, char** argv)
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    TEditCommand command;
    try {
        command = TEditCommand::Parse(arguments);
    } catch (const TUsageError& e) {
        std::cerr << "sonival-edit: " << e.what() << " (sonival-edit --help tells how)\n";
        return 2;
    }
    if (command.mode == TEditCommand::TMode::Help || command.mode == TEditCommand::TMode::Version) {
        std::cout << (command.mode == TEditCommand::TMode::Help ? EditUsage : "sonival-edit " SONIVAL_VERSION "\n") << std::flush;
        return std::cout ? 0 : 1;
    }
    if (command.mode != TEditCommand::TMode::Info)
        TBatchRun::CatchInterrupts();
    int status = 0;
    {
        // The inner block destroys run before the signal check below, because a signal that ends
        // the process runs no destructors.
        TBatchRun run(std::cout, std::cerr, !command.quiet && ::isatty(STDERR_FILENO));
        status = run.Run(command);
    }
    // Stopped by a signal: ended by it too, now that nothing is left behind.
    if (const int signal = TBatchRun::Interrupted()) {
        // The default action comes back first: with a handler still installed, raise would call
        // that and the process would go on.
        std::signal(signal, SIG_DFL);
        std::raise(signal);
    }
    // Flushed before the test, since buffered text can fail as late as its writing: on a full disk
    // even a status of 0 becomes 1.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "sonival-edit: standard output: cannot be written\n";
        return 1;
    }
    return status;
}
