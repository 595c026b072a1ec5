#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "foundation/TApplicationBase.h"

// One argument for a message's placeholders: a text, a number, or absent.
class TMessageArg {
public:
    TMessageArg() = default;
    TMessageArg(std::nullptr_t) {}
    TMessageArg(const char* text) : text(text ? std::optional<std::string>(text) : std::nullopt) {}
    TMessageArg(std::string text) : text(std::move(text)) {}
    TMessageArg(int number) : number(number) {}

    bool IsAbsent() const { return !text && !number; }
    // As "%s" shows it: the text, a number in decimal, or nothing.
    std::string AsText() const;
    // As "%d" shows it: a signed 16-bit number; a text that starts with a number gives that number.
    std::int16_t AsNumber() const;

private:
    std::optional<std::string> text;
    std::optional<int> number;
};

// Fills "%s" and "%d" placeholders of a table text with the arguments in
// order, keeping at most maxLength characters.
std::string FormatMessage(const std::string& pattern, const TMessageArg& a1, const TMessageArg& a2,
                          const TMessageArg& a3, std::size_t maxLength);

// Reports an impossible state and returns; the caller carries on.
void InternalFailure(int number, const std::string& text);

// Base of the engine classes that report numbered messages on behalf of an
// owner window.
class TError {
public:
    explicit TError(TWindowBase* owner = nullptr);
    TError(const TError& other);
    TError& operator=(const TError& other);
    virtual ~TError();

    // Keeps the number (2 for 0) as this object's error and stores it in the
    // owner's status, then shows the message.
    virtual int Error(int number, const TMessageArg& text = {}, unsigned buttons = MB::Ok,
                      const TMessageArg& arg2 = {}, const TMessageArg& arg3 = {});
    virtual int Warning(int number, const TMessageArg& text = {}, unsigned buttons = MB::Ok,
                        const TMessageArg& arg2 = {}, const TMessageArg& arg3 = {});
    virtual int Question(int number, const TMessageArg& text = {}, unsigned buttons = MB::YesNo,
                         const TMessageArg& arg2 = {}, const TMessageArg& arg3 = {});
    // A notice of what went well: captioned as information, without a number.
    int Information(int number, const TMessageArg& text = {}, unsigned buttons = MB::Ok, const TMessageArg& arg2 = {},
                    const TMessageArg& arg3 = {});
    // The same, with a sentence after the message's own text that tells why
    // (the system's reason for a failed file operation).
    int ErrorBecause(int number, const TMessageArg& text, const std::string& reason, unsigned buttons = MB::Ok,
                     const TMessageArg& arg2 = {});
    int WarningBecause(int number, const TMessageArg& text, const std::string& reason, unsigned buttons = MB::Ok);
    // The caption of this reporter's boxes of one kind ("Sonival 1.1: kind"),
    // for windows of the program's own that stand beside them; empty without
    // an application.
    std::string Caption(const std::string& kind) const;
    // The last error this object raised itself. A window's status takes the
    // errors of everything it owns and tells only while the window is being
    // built whether that went well; an object built later under the same
    // window judges itself by its own errors, not by the window's past.
    virtual std::int16_t GetErrorNumber() const { return ownCell; }
    virtual TWindowBase* GetOwner() const { return owner; }
    // Reports on behalf of another window (or none) from now on; its status
    // takes this object's later errors.
    virtual TError& Associate(TWindowBase* newOwner);

    int ShowMessage(const std::string& kind, int number, const TMessageArg& text, unsigned buttons,
                    const TMessageArg& arg2, const TMessageArg& arg3);

private:
    TWindowBase* owner;
    std::int16_t ownCell = 0;
    std::int16_t* statusCell; // the owner's status at construction, or none
    std::string reasonForNext; // added to the next message shown
};
