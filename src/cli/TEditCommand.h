#pragma once

#include <stdexcept>
#include <string>
#include <vector>

#include "cli/TPosition.h"
#include "wave/TGainEnvelope.h"

// A command line that does not say what to do; its text is the message.
class TUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One edit of a run, in the order given.
struct TEditOperation {
    enum class TKind { Trim, Delete, Silence, Insert, Append, Copy, Paste, Marker, Region, Unmark, FadeIn, FadeOut, Gain,
                       Normalize };
    TKind kind = TKind::Trim;
    std::string name; // as written: "trim", "delete", ...
    std::vector<TPosition> positions; // FROM TO, or AT
    std::vector<std::string> files;   // insert: one; append: one or more
    std::string label;                // marker, region, unmark: the NAME
    double level = 0;                 // gain: dB; normalize: dBFS
};

// What the command line asks for.
struct TEditCommand {
    enum class TMode { Help, Version, Info, Edit, Join, Split };
    // split: a file per region, or per stretch between markers.
    enum class TSplit { None, AtMarkers, Regions };
    TSplit split = TSplit::None;
    TMode mode = TMode::Help;
    bool json = false;
    bool quiet = false;
    bool inPlace = false;
    bool forceBackup = false; // --in-place may replace an existing NAME.bak
    bool force = false;       // a write-protected file may be replaced
    int spliceFade = 0;       // ms of fade on each side of every join, 0: none
    TFadeCurve curve = TFadeCurve::EqualPower; // of fade-in and fade-out
    bool mix = false; // files of more channels put in: all mixed in, not the first kept
    std::vector<std::string> inputs; // info and join: every file; edit: the one it starts from
    std::string output; // split: the pattern of the names
    std::vector<TEditOperation> operations;

    // Throws TUsageError naming what is wrong.
    static TEditCommand Parse(const std::vector<std::string>& arguments);
};

// The text of --help.
extern const char* const EditUsage;
