#include "foundation/Profile.h"

#include "foundation/TError.h"
#include "platform/TProfileFile.h"

namespace {

constexpr std::size_t StringLimit = 254;
constexpr std::size_t FileNameLetters = 8;

TWindowBase* CurrentMainWindow()
{
    return TheApplication ? TheApplication->MainWindow() : nullptr;
}

// A read before the application has named itself takes the name from the
// main window's application, or warns and goes on with a blank.
void EnsureApplicationName()
{
    if (!ApplicationName.empty())
        return;
    TWindowBase* mainWindow = CurrentMainWindow();
    if (mainWindow && mainWindow->Application())
        ApplicationName = mainWindow->Application()->Title();
    if (!ApplicationName.empty())
        return;
    // Point the error object at the present main window (none here), never
    // at one an earlier write failure left behind and that may be gone.
    ProfileError().Associate(mainWindow);
    ProfileError().Warning(110);
    ApplicationName.assign(1, ' ');
}

// Settings are signed 16-bit: a stored 32768 to 65535 reads as negative, as
// it always has; anything further out reads as the most negative value, so
// the lower bound takes over.
std::int16_t ToSetting(std::int64_t value)
{
    if (value >= 32768 && value <= 65535)
        return static_cast<std::int16_t>(value - 65536);
    if (value > 65535 || value < -32768)
        return -32768;
    return static_cast<std::int16_t>(value);
}

// At most limit bytes, never ending inside a UTF-8 sequence.
std::string CutText(std::string text, std::size_t limit)
{
    if (text.size() <= limit)
        return text;
    std::size_t cut = limit;
    for (int back = 0; back < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++back)
        --cut;
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        cut = limit; // not UTF-8 at all: cut at the byte limit
    text.resize(cut);
    return text;
}

TProfileFile OpenProfile()
{
    return TProfileFile(ProfileFilePath(ProfileFileName()));
}

} // namespace

TError& ProfileError()
{
    static TError error;
    return error;
}

std::string ProfileSectionName(const std::string& className)
{
    return ApplicationName + "." + className;
}

std::string ProfileFileName()
{
    return ApplicationName.substr(0, FileNameLetters) + ".ini";
}

std::int16_t ReadProfileInt(const std::string& className, const std::string& key, std::int16_t defaultValue,
                            std::int16_t lower, std::int16_t upper)
{
    EnsureApplicationName();
    std::int16_t value = defaultValue;
    if (const auto stored = OpenProfile().ReadInt(ProfileSectionName(className), key))
        value = ToSetting(*stored);
    if (value > upper)
        value = upper;
    if (value < lower)
        value = lower;
    return value;
}

std::string ReadProfileString(const std::string& className, const std::string& key, const std::string& defaultText)
{
    std::optional<std::string> stored = OpenProfile().ReadString(ProfileSectionName(className), key);
    return CutText(stored ? std::move(*stored) : defaultText, StringLimit);
}

bool WriteProfileInt(const std::string& className, const std::string& key, std::int16_t value)
{
    return WriteProfileString(className, key, std::to_string(value));
}

bool WriteProfileString(const std::string& className, const std::string& key, const std::string& text)
{
    const TProfileFile file = OpenProfile();
    if (file.WriteString(ProfileSectionName(className), key, text))
        return true;
    ProfileError().Associate(CurrentMainWindow());
    ProfileError().Warning(114, key, MB::Ok, text, file.Path());
    return false;
}
