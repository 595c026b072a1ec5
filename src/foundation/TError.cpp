/*
 * Reports numbered messages in boxes over the application's main window and remembers the last
 * error raised. The reporting calls all end in ShowMessage, which finds the main window through
 * the owner, looks up the table text, fills its placeholders and shows the box. Only errors leave
 * a mark, in the object and in the owner window's status. The internal failure report stands
 * apart: it works from the global application pointer alone, so it can speak when a reporter has
 * no window to stand on.
 */
#include "foundation/TError.h"

#include <cstdlib>

#include "resources/StringTable.h"

TApplicationBase* TheApplication = nullptr;
std::string ApplicationName;

namespace {

constexpr std::size_t CaptionLimit = 255;
constexpr std::size_t TableTextLimit = 255;
constexpr std::size_t MessageLimit = 1023;

std::string Cut(std::string text, std::size_t limit)
{
    if (text.size() > limit)
        text.resize(limit);
    return text;
}

// Goes from the owner through its application, so a message raised for any window has the main
// window as its parent. Null at any step gives null, which ShowMessage takes as having no main
// window.
TWindowBase* MainWindowOf(TWindowBase* window)
{
    if (!window)
        return nullptr;
    TApplicationBase* application = window->Application();
    return application ? application->MainWindow() : nullptr;
}

} // namespace

std::string TMessageArg::AsText() const
{
    if (text)
        return *text;
    if (number)
        return std::to_string(*number);
    return {};
}

std::int16_t TMessageArg::AsNumber() const
{
    // Keeps the low 16 bits, so 65535 shows as -1.
    if (number)
        return static_cast<std::int16_t>(*number);
    // strtol stops at the first character that is not part of a number: "12 files" gives 12, and a
    // text without a leading number gives 0.
    if (text)
        return static_cast<std::int16_t>(std::strtol(text->c_str(), nullptr, 10));
    return 0;
}

// Walks the pattern once, so percent signs inside an argument's text are copied and never taken as
// placeholders. Both conversions draw from the same row of arguments: "%s: %d%%" with "Done" and 5
// gives "Done: 5%". A percent sign at the end, or before another letter, stays as it is.
std::string FormatMessage(const std::string& pattern, const TMessageArg& a1, const TMessageArg& a2,
                          const TMessageArg& a3, std::size_t maxLength)
{
    const TMessageArg* args[] = {&a1, &a2, &a3};
    std::size_t next = 0;
    std::string out;
    for (std::size_t i = 0; i < pattern.size() && out.size() < maxLength; ++i) {
        const char c = pattern[i];
        if (c != '%' || i + 1 >= pattern.size()) {
            out += c;
            continue;
        }
        const char conversion = pattern[i + 1];
        if (conversion == '%') {
            out += '%';
            ++i;
        } else if (conversion == 's' || conversion == 'd') {
            // A placeholder beyond the three arguments shows nothing rather than garbage.
            const TMessageArg none;
            const TMessageArg& arg = next < 3 ? *args[next] : none;
            ++next;
            out += conversion == 's' ? arg.AsText() : std::to_string(arg.AsNumber());
            ++i;
        } else {
            out += c;
        }
    }
    // The loop tests the length only between steps, and one long argument can overshoot it, so the
    // result is cut once more.
    return Cut(std::move(out), maxLength);
}

// With number 0 the text is the whole message; otherwise it fills the first placeholder of the
// table's message. It never calls ShowMessage, which itself comes here when it finds no main
// window, so the two cannot call each other endlessly.
void InternalFailure(int number, const std::string& text)
{
    const std::string caption = Cut(ApplicationName + ": Exception raised ", CaptionLimit);
    std::string message;
    if (number == 0) {
        message = text;
    } else {
        std::string pattern = "Unknown reason";
        if (TheApplication) {
            if (const char* tableText = LoadMessageString(number))
                pattern = Cut(tableText, TableTextLimit);
        }
        message = FormatMessage(pattern, text, {}, {}, TableTextLimit);
    }
    TWindowBase* parent = TheApplication ? TheApplication->MainWindow() : nullptr;
    MessageBoxService().Show(parent, caption, message, MB::Ok);
}

// The status cell points into the owner window, so the owner must outlive this object or be
// replaced through Associate first.
TError::TError(TWindowBase* owner) : owner(owner), statusCell(owner ? &owner->Status : nullptr) {}

// The copy reports to the same window and keeps the error number, but does not write the status
// again. A pending reason is not taken along.
TError::TError(const TError& other)
    : owner(other.owner), ownCell(other.ownCell), statusCell(other.owner ? &other.owner->Status : nullptr)
{
}

TError& TError::operator=(const TError& other)
{
    if (this != &other) {
        owner = other.owner;
        ownCell = other.ownCell;
        if (statusCell)
            *statusCell = ownCell;
    }
    return *this;
}

TError::~TError() = default;

TError& TError::Associate(TWindowBase* newOwner)
{
    // The status goes with the owner, or later errors would mark a window
    // that no longer answers for this object.
    owner = newOwner;
    // The new window's status is not written here; it changes with the next Error. The number this
    // object already holds stays.
    statusCell = newOwner ? &newOwner->Status : nullptr;
    return *this;
}

int TError::Error(int number, const TMessageArg& text, unsigned buttons, const TMessageArg& arg2,
                  const TMessageArg& arg3)
{
    // A status of 0 means success, so an error without a number is kept as 2. ShowMessage still
    // gets the 0 and shows the text as it stands. Both cells are set before the box appears,
    // whatever the user then answers.
    ownCell = static_cast<std::int16_t>(number == 0 ? 2 : number);
    if (statusCell)
        *statusCell = ownCell;
    return ShowMessage("Error", number, text, buttons | MB::IconExclamation, arg2, arg3);
}

// Leaves the error number and the owner's status alone, so a window that only warned while being
// built still counts as good.
int TError::Warning(int number, const TMessageArg& text, unsigned buttons, const TMessageArg& arg2,
                    const TMessageArg& arg3)
{
    return ShowMessage("Warning", number, text, buttons | MB::IconInformation, arg2, arg3);
}

int TError::Question(int number, const TMessageArg& text, unsigned buttons, const TMessageArg& arg2,
                     const TMessageArg& arg3)
{
    return ShowMessage("Question", number, text, buttons | MB::IconQuestion, arg2, arg3);
}

int TError::Information(int number, const TMessageArg& text, unsigned buttons, const TMessageArg& arg2,
                        const TMessageArg& arg3)
{
    return ShowMessage("Information", number, text, buttons | MB::IconInformation, arg2, arg3);
}

int TError::ErrorBecause(int number, const TMessageArg& text, const std::string& reason, unsigned buttons,
                         const TMessageArg& arg2)
{
    // Error has no parameter for the reason, so it travels in a member that ShowMessage reads.
    // ShowMessage does not clear it; without the clearing below, the next message would carry it
    // too.
    reasonForNext = reason;
    const int answer = Error(number, text, buttons, arg2);
    reasonForNext.clear();
    return answer;
}

int TError::WarningBecause(int number, const TMessageArg& text, const std::string& reason, unsigned buttons)
{
    reasonForNext = reason;
    const int answer = Warning(number, text, buttons);
    reasonForNext.clear();
    return answer;
}

std::string TError::Caption(const std::string& kind) const
{
    TWindowBase* mainWindow = MainWindowOf(owner);
    const std::string title =
        mainWindow && mainWindow->Application() ? mainWindow->Application()->Title() : std::string();
    return title.empty() ? std::string() : title + ": " + kind;
}

// Returns the box's answer, or 0 when no box of its own was shown.
int TError::ShowMessage(const std::string& kind, int number, const TMessageArg& text, unsigned buttons,
                        const TMessageArg& arg2, const TMessageArg& arg3)
{
    TWindowBase* mainWindow = MainWindowOf(owner);
    std::string caption = Caption(kind);
    // Without a number the text is shown unformatted, percent signs included, and an absent text
    // shows nothing. This comes before the main window check, so it works without one.
    if (number == 0) {
        if (text.IsAbsent())
            return 0;
        return MessageBoxService().Show(mainWindow, Cut(caption, CaptionLimit), text.AsText(), buttons);
    }
    // Errors and warnings carry their number in the caption, as in "Title: Warning #114".
    if (kind != "Question" && kind != "Information")
        caption += " #" + std::to_string(number);
    if (!mainWindow) {
        InternalFailure(2, "TError::ShowMessage unable to determine Application Window.");
        return 0;
    }
    const char* tableText = LoadMessageString(number);
    // A number the table lacks still tells the user which message it was.
    const std::string pattern =
        Cut(tableText ? tableText : "Message " + std::to_string(number) + " \"%s\"", TableTextLimit);
    std::string message = FormatMessage(pattern, text, arg2, arg3, MessageLimit);
    // Joins the reason as a new sentence: "Cannot open" becomes "Cannot open. Disk full", while a
    // message ending in a full stop gets just a blank. The reason is added after the cut, so the
    // length limit does not shorten it.
    if (!reasonForNext.empty()) {
        if (!message.empty() && message.back() != ' ')
            message += message.back() == '.' ? " " : ". ";
        message += reasonForNext;
    }
    return MessageBoxService().Show(mainWindow, Cut(caption, CaptionLimit), message, buttons);
}
