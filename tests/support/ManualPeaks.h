#pragma once

#include "wave/TPeakWorker.h"

// The worker test displays use: exact points come only when a test runs it,
// so every other test sees the sampled scan alone. It outlives the displays.
inline TPeakWorker& ManualPeaks()
{
    static TPeakWorker worker(TPeakWorker::TMode::Manual);
    return worker;
}
