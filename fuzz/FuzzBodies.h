#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// What each fuzz target does with one input, shared with the unit test that
// replays the kept reproducers, so both take the same path. Each answers ""
// when the input was handled as bad input must be (a clear message or a safe
// default), or what went wrong: an internal-failure box, a document whose
// blocks leave their sources, references that did not come back, a settings
// file that lost or changed what it held. Crashes and sanitizer reports
// speak for themselves.
//
// All three share one environment, made on the first call: a recording
// message box, a test application and window, an in-memory clipboard and a
// temporary folder holding two data sources that stay open (handles 1 and
// 2: 1000 frames of 8-bit mono and 100 frames of 16-bit stereo).

// The bytes as a wave file: opened as a document and its view, read whole,
// read in fast forward, saved under a new name (its other chunks written
// again), read from the saved file, closed.
std::string FuzzWaveFile(const std::uint8_t* data, std::size_t size);

// The bytes as the clipboard record, under our own instance id and under
// another's: pasted into a new document, pasted over a selection, undone,
// redone, copied and pasted again, read, closed.
std::string FuzzClipboardRecord(const std::uint8_t* data, std::size_t size);

// The bytes as the settings file: read, one key written back through the
// profile functions; every other setting reads as before. A file without CR
// also reads and writes the same with a byte-order mark and with CR or CRLF
// line ends.
std::string FuzzProfileFile(const std::uint8_t* data, std::size_t size);
