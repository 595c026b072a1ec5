#pragma once

#include <string>

class TWindowBase;

// Starts a program from a command line without waiting for it. The line is
// split into the program and its arguments as a shell user expects for plain
// double quoting, but no shell ever runs it, so ";", "|" or "$(...)" are
// plain text. Answers whether the program started; an empty line starts
// nothing.
bool StartDetachedCommand(const std::string& commandLine);

// Starts the recorder command line; when it does not start, shows message 46
// with the command line, and with none message 124, which names the
// setting. Answers whether it started.
// The messages are owner's.
bool StartRecorder(const std::string& commandLine, TWindowBase* owner);

// The recorder program of the desktop when one is installed, else nothing:
// the default of the setting "RecorderApplication".
std::string DefaultRecorder();
