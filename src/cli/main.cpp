// sonival-edit: the editor's engine from the command line.
#include <iostream>
#include <string>
#include <vector>

#include <unistd.h>

#include "cli/TBatchRun.h"
#include "cli/TEditCommand.h"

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
    if (command.mode == TEditCommand::TMode::Help) {
        std::cout << EditUsage;
        return 0;
    }
    if (command.mode == TEditCommand::TMode::Version) {
        std::cout << "sonival-edit 1.1\n";
        return 0;
    }
    TBatchRun run(std::cout, std::cerr, !command.quiet && ::isatty(STDERR_FILENO));
    const int status = run.Run(command);
    std::cout.flush();
    return std::cout ? status : 1;
}
