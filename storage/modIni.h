#pragma once

#include <QString>

#include <optional>

// The folder that holds the running program, always ending in a separator.
QString AppFolder();

// A copy of the program that keeps its settings beside itself: its folder holds UserDefault.ini
// or Data.mdb, or is writable and not one of the system's program folders.
bool IsPortableFolder(const QString& folder);
// The settings file in use: UserDefault.ini in AppFolder for a portable copy, otherwise
// Lumora/UserDefault.ini in the user's configuration folder.
QString SettingsFile();

// Reads `key` from section UserDefault of the settings file (SettingsFile() when `file` is
// empty). A missing file, section or key gives the empty text, or `defaultValue` when given.
// One pair of enclosing quotes is taken off, as the old profile functions did.
QString ReadIniValue(const QString& key, const QString& defaultValue = QString(), const QString& file = QString());
// The stored value, or nothing when the key is absent (an empty value is present).
std::optional<QString> ReadIniEntry(const QString& key, const QString& file = QString());
// `value` without the characters a settings line cannot hold: line breaks and other controls.
QString IniSafeValue(const QString& value);
// Stores `value` under `key`, keeping every other line of the file byte for byte. Line breaks and
// other control characters are left out (see IniSafeValue). Writers in other processes wait for
// each other, so every key keeps its last write. Failures are silent.
void WriteIniValue(const QString& key, const QString& value, const QString& file = QString());

// Reading and writing a key of another section than UserDefault, one the program keeps for
// itself (the places and sizes of its windows); the same rules for names, lines and locking.
std::optional<QString> ReadIniSectionEntry(const QString& section, const QString& key, const QString& file = QString());
void WriteIniSectionValue(const QString& section, const QString& key, const QString& value,
                          const QString& file = QString());
