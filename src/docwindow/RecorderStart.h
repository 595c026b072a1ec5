#pragma once

#include <string>

class TWindowBase;

// Starts the recorder command line; when it does not start, shows message 46
// with the command line, and with none message 124, which names the
// setting. Answers whether it started.
// The messages are owner's.
bool StartRecorder(const std::string& commandLine, TWindowBase* owner);
