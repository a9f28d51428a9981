#pragma once

#include <QString>

#include <optional>

// The folder that holds the running program, always ending in a separator.
QString AppFolder();

// Reads `key` from section UserDefault of the settings file (UserDefault.ini in AppFolder when
// `file` is empty). A missing file, section or key gives the empty text, or `defaultValue` when given.
QString ReadIniValue(const QString& key, const QString& defaultValue = QString(), const QString& file = QString());
// The stored value, or nothing when the key is absent (an empty value is present).
std::optional<QString> ReadIniEntry(const QString& key, const QString& file = QString());
// Stores `value` under `key`, keeping every other line of the file as it was. Failures are silent.
void WriteIniValue(const QString& key, const QString& value, const QString& file = QString());
