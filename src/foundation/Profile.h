#pragma once

#include <cstdint>
#include <string>

class TError;

// Settings of the profile file: each class reads the section
// ApplicationName + "." + its class name, in the file named after the first
// eight characters of ApplicationName + ".ini". Nothing is cached.

// The key's value limited to upper, then raised to lower (lower wins when
// the bounds cross). An absent key gives the default, clamped the same way.
std::int16_t ReadProfileInt(const std::string& className, const std::string& key, std::int16_t defaultValue,
                            std::int16_t lower, std::int16_t upper);

// The key's text, or the default when it is absent; at most 254 characters.
std::string ReadProfileString(const std::string& className, const std::string& key,
                              const std::string& defaultText);

// Writes the value in decimal; on failure warns (message 114) and returns false.
bool WriteProfileInt(const std::string& className, const std::string& key, std::int16_t value);

// Writes the text; on failure warns (message 114) and returns false.
bool WriteProfileString(const std::string& className, const std::string& key, const std::string& text);

// The section and the file the operations use for a class.
std::string ProfileSectionName(const std::string& className);
std::string ProfileFileName();

// The profile's own error object, process-wide, made without an owner.
TError& ProfileError();
