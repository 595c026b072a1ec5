#pragma once

#include <cstdint>

// Lets a long operation hand pending events to their windows: at most
// count dispatch rounds, never waiting for new events. A quit request met
// on the way stops the pump and is left for the main loop.
void PumpMessages(std::int16_t count);

// True while a long operation pumps: work that should wait for the main
// loop (as after the program's start) waits longer.
bool IsPumping();

// How long a long operation that can end quickly (the sampled scan of a
// file in the page cache) keeps from pumping at its start, so that it ends
// before the window's first picture. 0, the default, pumps from the first
// call, which keeps what is dispatched independent of timing; the editor
// sets it at its start.
void SetQuietStart(int milliseconds);
int QuietStart();
