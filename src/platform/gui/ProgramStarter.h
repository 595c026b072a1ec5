#pragma once

#include <string>

// Starts a program from a command line without waiting for it. The line is
// split into the program and its arguments as a shell user expects for plain
// double quoting, but no shell ever runs it, so ";", "|" or "$(...)" are
// plain text. Answers whether the program started; an empty line starts
// nothing.
[[nodiscard]] bool StartDetachedCommand(const std::string& commandLine);

// The recorder program of the desktop when one is installed, else nothing:
// the default of the setting "RecorderApplication".
std::string DefaultRecorder();
