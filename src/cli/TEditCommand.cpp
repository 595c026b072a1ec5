/*
 * Turns the words of a command line into a TEditCommand, or throws TUsageError at the first thing
 * that does not fit. Parse works in two passes: TakeOptions first pulls the options out from
 * wherever they stand, then the words left over are read in order, the first one choosing the mode
 * or naming the input. Operations are read by TakeOperation, which moves a shared index through
 * the words and checks form alone: no file is opened here, so a position stays symbolic. The table
 * of operation names also serves as the list of reserved words that ends one operation's arguments
 * and starts the next.
 */
#include "cli/TEditCommand.h"

#include <array>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <utility>

// The neighbouring literals join into one string, so each line carries its own \n. The text holds
// bare percent signs (%d, %n, %%) and has to be printed as plain text, not passed as a printf
// format. Curve names, operation names and the default curve are spelled out here by hand, apart
// from the code that reads them.
const char* const EditUsage =
    "Usage:\n"
    "  sonival-edit info [--json] FILE...\n"
    "  sonival-edit [--quiet] [--force] IN -o OUT OPERATION...\n"
    "  sonival-edit [--quiet] [--force] --in-place [--force-backup] IN OPERATION...\n"
    "  sonival-edit [--quiet] cat FILE... -o OUT\n"
    "  sonival-edit [--quiet] split --at-markers|--regions IN -o PATTERN [OPERATION...]\n"
    "\n"
    "Edits RIFF WAVE files without rewriting their samples: the operations\n"
    "apply in order to the document opened from IN, then OUT is written\n"
    "beside its final name and takes that name only once complete.\n"
    "\n"
    "Operations (a range FROM TO runs from FROM up to, not including, TO):\n"
    "  trim FROM TO       keep only FROM TO\n"
    "  delete FROM TO     remove FROM TO\n"
    "  silence FROM TO    make FROM TO silent\n"
    "  insert FILE AT     put FILE's samples at AT\n"
    "  append FILE...     put each FILE's samples at the end\n"
    "  copy FROM TO       keep FROM TO for paste\n"
    "  paste AT           put what copy kept at AT\n"
    "  marker NAME AT     put a marker named NAME at AT\n"
    "  region NAME FROM TO  mark FROM TO as a region named NAME\n"
    "  unmark NAME        remove the markers and regions named NAME\n"
    "  fade-in FROM TO    fade FROM TO in from silence\n"
    "  fade-out FROM TO   fade FROM TO out to silence\n"
    "  gain DB [FROM TO]  change the level by DB decibels (all without FROM TO)\n"
    "  normalize DBFS [FROM TO]  bring the peak to DBFS (0 is full scale, -1 ...)\n"
    "Fades and gains change no sample of IN: they are applied as OUT is\n"
    "written, rounded to the nearest value and held at full scale.\n"
    "Markers and regions go along with the frames they mark through every\n"
    "operation, and are written with OUT.\n"
    "Files put in (insert, append, cat) of another depth, sample type or\n"
    "channel count are converted to IN's format as the editor's paste does,\n"
    "without asking: into fewer channels the first ones are kept (stereo into\n"
    "mono: their mean), or with --mix all are mixed in. A file of another\n"
    "sample rate is refused.\n"
    "\n"
    "Split writes each region (--regions), or each stretch from one marker to\n"
    "the next (--at-markers; the stretch before the first is named \"start\"),\n"
    "to a file of its own, after the operations. PATTERN names the files: %d\n"
    "(or %02d ...) the number from 1, %n the name made safe for a file name\n"
    "('/' and control characters as '_', no leading '.'), %% a '%'.\n"
    "\n"
    "Positions: seconds (12.5), h:m:s or m:s (1:02:03.5), sample frames\n"
    "(44100s), end, or any of these after '-' to count from the end (-2.0);\n"
    "@NAME is where the marker or region named NAME starts.\n"
    "\n"
    "Options:\n"
    "  -o OUT       the file to write (never IN itself)\n"
    "  --in-place   replace IN, keeping the old file as NAME.bak (never over\n"
    "               an existing NAME.bak)\n"
    "  --force-backup  with --in-place: an existing NAME.bak may be replaced\n"
    "  --force      a write-protected OUT (or IN with --in-place) may be replaced\n"
    "  --quiet      no progress bar\n"
    "  --json       info as JSON\n"
    "  --at-markers, --regions  how split cuts\n"
    "  --curve linear|equal-power|logarithmic  the fades' shape (equal-power)\n"
    "  --splice-fade MS  fade MS milliseconds out and in about every join\n"
    "               that delete, trim, insert, append and paste make (0: none)\n"
    "  --mix        files put in of more channels: mix them all in (into\n"
    "               stereo the playback down-mix), not just the first ones\n"
    "  --help       this text\n"
    "  --version    the version\n"
    "\n"
    "Exit status: 0 done, 1 failed (nothing written), 2 bad command line.\n";

namespace {

// Ties the word typed on the command line to the kind that TakeOperation switches on.
struct TOperationName {
    const char* name;
    TEditOperation::TKind kind;
};

// The element count has to equal the number of rows: a spare element would have a null name, which
// OperationNamed would then compare with a std::string. A new row also needs a case in
// TakeOperation's switch, and its name in the usage text and in the "is not an operation" message.
constexpr std::array<TOperationName, 14> Operations = {{
    {"trim", TEditOperation::TKind::Trim},
    {"delete", TEditOperation::TKind::Delete},
    {"silence", TEditOperation::TKind::Silence},
    {"insert", TEditOperation::TKind::Insert},
    {"append", TEditOperation::TKind::Append},
    {"copy", TEditOperation::TKind::Copy},
    {"paste", TEditOperation::TKind::Paste},
    {"marker", TEditOperation::TKind::Marker},
    {"region", TEditOperation::TKind::Region},
    {"unmark", TEditOperation::TKind::Unmark},
    {"fade-in", TEditOperation::TKind::FadeIn},
    {"fade-out", TEditOperation::TKind::FadeOut},
    {"gain", TEditOperation::TKind::Gain},
    {"normalize", TEditOperation::TKind::Normalize},
}};

// The match is exact, case included. The pointer leads into the constant table, so it stays valid
// for the whole run; nullptr means the word is no operation, which callers also use to find where
// an argument list ends.
const TOperationName* OperationNamed(const std::string& word)
{
    for (const auto& op : Operations)
        if (word == op.name)
            return &op;
    return nullptr;
}

// Checks the form only. Whether the position lies within the file, or whether a marker named by
// @NAME exists, cannot be known before a document is open.
TPosition PositionOf(const std::string& op, const std::string& text)
{
    if (auto p = TPosition::Parse(text))
        return *p;
    throw TUsageError(op + ": \"" + text +
                      "\" is not a position (seconds as 12.5, h:m:s.ms, frames as 44100s, end, -2.0 from the end, or "
                      "@NAME of a marker)");
}

// A level in decibels: a finite number, within reason.
double LevelOf(const std::string& op, const std::string& text)
{
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use, so "3dB" leaves end short of the text's
    // end and is refused. Empty text needs its own test, because there end equals the text's end
    // although nothing was read. strtod also accepts "inf" and "nan", which isfinite turns away.
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value) || std::abs(value) > 200)
        throw TUsageError(op + ": \"" + text + "\" is not a level in decibels (a number such as -3 or 6.5)");
    return value;
}

// A whole number of milliseconds, 0 … 1000.
int MillisecondsOf(const std::string& option, const std::string& text)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // "12.5" is refused because strtol stops at the point. A number too large for long comes back
    // as the largest long and fails the upper limit, so the cast to int below cannot lose
    // anything. Empty text does get here, as TakeOptions passes on an option's value without
    // looking at it.
    if (text.empty() || end != text.c_str() + text.size() || value < 0 || value > 1000)
        throw TUsageError(option + " needs milliseconds, 0 to 1000 (\"" + text + "\" is not)");
    return static_cast<int>(value);
}

TFadeCurve CurveOf(const std::string& text)
{
    if (text == "linear")
        return TFadeCurve::Linear;
    if (text == "equal-power")
        return TFadeCurve::EqualPower;
    if (text == "logarithmic")
        return TFadeCurve::Logarithmic;
    throw TUsageError("--curve: \"" + text + "\" is not a curve (linear, equal-power, logarithmic)");
}

// Takes the options out of arguments, wherever they stand, into command; the
// other words keep their order. False when --help or --version settles it.
bool TakeOptions(const std::vector<std::string>& arguments, TEditCommand& command, bool& outputGiven,
                 std::vector<std::string>& words)
{
    using TMode = TEditCommand::TMode;
    // The index also moves inside the body, when an option takes the next argument as its value.
    // That value is taken whatever it looks like: "-o --quiet" names a file "--quiet".
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // A reference to the element, not to the index: it still names the option after ++i below
        // has moved on to its value.
        const std::string& a = arguments[i];
        // Ends the scan at once, so nothing after it is checked; a bad option before it has
        // already thrown.
        if (a == "--help" || a == "-h") {
            command.mode = TMode::Help;
            return false;
        }
        if (a == "--version") {
            command.mode = TMode::Version;
            return false;
        }
        // Words with a single dash other than -h, -q and -o fall through to words. They must,
        // since "-2.0" is a position from the end and "-3" a level for gain.
        if (a == "--quiet" || a == "-q")
            command.quiet = true;
        else if (a == "--json")
            command.json = true;
        else if (a == "--in-place")
            command.inPlace = true;
        else if (a == "--force")
            command.force = true;
        else if (a == "--force-backup")
            command.forceBackup = true;
        else if (a == "--mix")
            command.mix = true;
        else if (a == "--at-markers" || a == "--regions") {
            const auto split = a == "--regions" ? TEditCommand::TSplit::Regions : TEditCommand::TSplit::AtMarkers;
            // Giving the same one twice is harmless; only the two different ones together are
            // refused.
            if (command.split != TEditCommand::TSplit::None && command.split != split)
                throw TUsageError("--at-markers or --regions: one of them");
            command.split = split;
        }
        else if (a == "--splice-fade" || a == "--curve") {
            if (i + 1 >= arguments.size())
                throw TUsageError(a + (a == "--curve" ? " needs a curve" : " needs milliseconds"));
            if (a == "--curve")
                command.curve = CurveOf(arguments[++i]);
            else
                command.spliceFade = MillisecondsOf(a, arguments[++i]);
        } else if (a == "-o" || a == "--output") {
            // The name is tested for being empty here because the general test for empty arguments
            // further down never sees a value taken with ++i.
            if (i + 1 >= arguments.size() || arguments[i + 1].empty())
                throw TUsageError("-o needs the name of the file to write");
            if (outputGiven)
                throw TUsageError("-o given twice");
            command.output = arguments[++i];
            outputGiven = true;
        } else if (a.size() > 2 && a.compare(0, 2, "--") == 0)
            throw TUsageError("unknown option " + a);
        else if (a.empty())
            throw TUsageError("an empty argument: no file or position is named \"\"");
        else
            words.push_back(a);
    }
    return true;
}

void CheckInfo(const TEditCommand& command, bool outputGiven)
{
    // Parse has already removed the word "info", so inputs holds just the files.
    if (command.inputs.empty())
        throw TUsageError("info needs at least one file");
    if (outputGiven || command.inPlace)
        throw TUsageError("info writes no file");
}

void CheckJoin(const TEditCommand& command, bool outputGiven)
{
    if (command.inputs.empty())
        throw TUsageError("cat needs at least one file");
    if (!outputGiven)
        throw TUsageError("cat needs -o OUT");
    if (command.inPlace)
        throw TUsageError("cat writes a new file: --in-place does not go with it");
}

void CheckEdit(const TEditCommand& command, const std::string& input, bool outputGiven)
{
    // Catches a forgotten input: in "trim 0 5 -o out.wav" the word "trim" would otherwise be taken
    // as the file to open. A file that really has such a name is reached with a path, as "./trim".
    if (OperationNamed(input))
        throw TUsageError("the input file comes before the operations (a file named " + input + " is ./" + input +
                          ")");
    // Together with the next test this makes exactly one destination certain: --in-place or -o,
    // not both and not neither.
    if (command.inPlace && outputGiven)
        throw TUsageError("--in-place replaces the input: -o does not go with it");
    if (!command.inPlace && !outputGiven)
        throw TUsageError("say where to write: -o OUT, or --in-place");
}

// The operation named at words[i] with what it takes; i moves past them.
// copied tells whether a copy came before, for paste.
TEditOperation TakeOperation(const std::vector<std::string>& words, std::size_t& i, bool& copied)
{
    const TOperationName* named = OperationNamed(words[i]);
    if (!named)
        throw TUsageError("\"" + words[i] +
                          "\" is not an operation (trim, delete, silence, insert, append, copy, paste, marker, region, "
                          "unmark, fade-in, fade-out, gain, normalize)");
    // From here op.name is set before take is first called, since take's error message uses it.
    TEditOperation op;
    op.kind = named->kind;
    op.name = named->name;
    ++i;
    // Hands out the next word and moves past it. An operation's name counts as a missing argument,
    // so "insert a.wav trim 0 5" says that insert needs FILE and AT instead of reading "trim" as a
    // position. It follows that a marker, region or bare file name given to an operation cannot be
    // one of the table's words.
    auto take = [&](const char* what) -> const std::string& {
        if (i >= words.size() || OperationNamed(words[i]))
            throw TUsageError(op.name + " needs " + what);
        return words[i++];
    };
    switch (op.kind) {
    case TEditOperation::TKind::Trim:
    case TEditOperation::TKind::Delete:
    case TEditOperation::TKind::Silence:
    case TEditOperation::TKind::Copy:
    case TEditOperation::TKind::FadeIn:
    case TEditOperation::TKind::FadeOut:
        // FROM and TO are taken in separate statements so that FROM is surely read first;
        // positions[0] is FROM and positions[1] is TO. Their order in time is not compared here.
        op.positions.push_back(PositionOf(op.name, take("FROM and TO")));
        op.positions.push_back(PositionOf(op.name, take("FROM and TO")));
        // Stays true once set, so any number of pastes may follow one copy, with other operations
        // in between.
        copied = copied || op.kind == TEditOperation::TKind::Copy;
        break;
    case TEditOperation::TKind::Insert:
        op.files.push_back(take("FILE and AT"));
        op.positions.push_back(PositionOf(op.name, take("FILE and AT")));
        break;
    case TEditOperation::TKind::Append:
        op.files.push_back(take("at least one FILE"));
        // Takes files up to the next operation name or the end: "append a.wav b.wav trim 0 5"
        // gives two files and leaves i at "trim".
        while (i < words.size() && !OperationNamed(words[i]))
            op.files.push_back(words[i++]);
        break;
    case TEditOperation::TKind::Paste:
        // Only the order on the command line counts: "paste 0 copy 0 1" is refused, as copied is
        // still false when paste is read.
        if (!copied)
            throw TUsageError("paste needs a copy before it");
        op.positions.push_back(PositionOf(op.name, take("AT")));
        break;
    case TEditOperation::TKind::Marker:
        op.label = take("NAME and AT");
        op.positions.push_back(PositionOf(op.name, take("NAME and AT")));
        break;
    case TEditOperation::TKind::Region:
        op.label = take("NAME, FROM and TO");
        op.positions.push_back(PositionOf(op.name, take("NAME, FROM and TO")));
        op.positions.push_back(PositionOf(op.name, take("NAME, FROM and TO")));
        break;
    case TEditOperation::TKind::Unmark:
        op.label = take("NAME");
        break;
    case TEditOperation::TKind::Gain:
    case TEditOperation::TKind::Normalize:
        op.level = LevelOf(op.name, take(op.kind == TEditOperation::TKind::Gain ? "DB" : "DBFS"));
        // A range may follow: two positions.
        if (i + 1 < words.size() && !OperationNamed(words[i]) && TPosition::Parse(words[i]) &&
            TPosition::Parse(words[i + 1])) {
            // Both words were tried above before either was taken, so "gain -3 0 10" gets a range
            // while "gain -3" gets none and covers everything. With a single position, as in "gain
            // -3 5", the "5" is left where it is and the next call reports it as no operation.
            op.positions.push_back(PositionOf(op.name, words[i++]));
            op.positions.push_back(PositionOf(op.name, words[i++]));
        }
        break;
    }
    return op;
}

// A pattern of split's file names: %d with an optional width (%02d), %n and
// %% only, and a number or a name in it so that no two files share a name.
void CheckPattern(const std::string& pattern)
{
    // Set by %d or %n. Literal text and %% do not count, since they are the same in each name.
    bool varies = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] != '%')
            continue;
        std::size_t j = i + 1;
        // Takes at most three digits, so "%1234d" stops at the "4" and is refused. isdigit needs
        // the cast: a negative char, as in a UTF-8 name, is outside the values it accepts.
        while (j < pattern.size() && j - i <= 3 && std::isdigit(static_cast<unsigned char>(pattern[j])))
            ++j;
        // A lone % at the end gives '\0' here, which matches no kind and is refused.
        const char kind = j < pattern.size() ? pattern[j] : '\0';
        // Only %d may have a width: j == i + 1 means no digits came between, so "%2n" is refused.
        if (kind == 'd' || (kind == 'n' && j == i + 1))
            varies = true;
        else if (!(kind == '%' && j == i + 1))
            throw TUsageError("-o " + pattern + ": a pattern holds %d (or %02d ...), %n and %% only");
        // Moves on to the kind character, and the loop's ++i then steps past it. For "%02d" at 0,
        // j ends at 3 and reading goes on at 4. In "%%d" the second % is used up here, so the "d"
        // is plain text and the pattern does not vary.
        i = j;
    }
    if (!varies)
        throw TUsageError("-o " + pattern + ": the pattern needs %d or %n, or every file would have one name");
}

} // namespace

// The order of the steps matters: options are taken out first so that words.front() is the mode
// word or the input even after leading options, and each mode returns before the checks that
// refuse its own options.
TEditCommand TEditCommand::Parse(const std::vector<std::string>& arguments)
{
    TEditCommand command;
    std::vector<std::string> words;
    bool outputGiven = false;
    // Help and version return before any check, so they work without a file or an operation.
    if (!TakeOptions(arguments, command, outputGiven, words))
        return command;
    if (words.empty())
        throw TUsageError("nothing to do");
    if (command.forceBackup && !command.inPlace)
        throw TUsageError("--force-backup goes with --in-place");

    // The mode words are tested before anything is taken as an input, so a file named "info",
    // "split" or "cat" has to be given with a path, as "./info".
    if (words.front() == "info") {
        command.mode = TMode::Info;
        command.inputs.assign(words.begin() + 1, words.end());
        CheckInfo(command, outputGiven);
        return command;
    }
    // Info has returned by now, so --json is out of place in every mode left.
    if (command.json)
        throw TUsageError("--json goes with info");
    if (words.front() == "split") {
        if (command.split == TSplit::None)
            throw TUsageError("split needs --at-markers or --regions");
        if (command.inPlace || !outputGiven)
            throw TUsageError("split needs -o PATTERN (the files' names) and no --in-place");
        // Checked before any operation is read; for split, output is a pattern and not the name of
        // one file.
        CheckPattern(command.output);
        if (words.size() < 2)
            throw TUsageError("split needs the file to split");
        command.mode = TMode::Split;
        command.inputs = {words[1]};
        bool copied = false;
        // The loop has no step of its own: TakeOperation moves i past at least the operation's
        // name or throws, so it comes to an end. Starting at 2 skips "split" and the input.
        for (std::size_t i = 2; i < words.size();)
            command.operations.push_back(TakeOperation(words, i, copied));
        return command;
    }
    // Split has returned above, so a way of cutting given here belongs to no mode.
    if (command.split != TSplit::None)
        throw TUsageError("--at-markers and --regions go with split");
    if (words.front() == "cat") {
        command.mode = TMode::Join;
        command.inputs.assign(words.begin() + 1, words.end());
        CheckJoin(command, outputGiven);
        return command;
    }

    command.mode = TMode::Edit;
    command.inputs = {words.front()};
    CheckEdit(command, words.front(), outputGiven);
    // One flag for the whole command line, passed by reference to each call, so that a paste knows
    // of a copy read several operations earlier.
    bool copied = false;
    for (std::size_t i = 1; i < words.size();)
        command.operations.push_back(TakeOperation(words, i, copied));
    // No operation at all writes the document again as it is.
    return command;
}
