#pragma once

#include <QString>
#include <QStringList>

// Does `name` match any pattern of the ';'-separated list `patterns`? "*" stands for any run of
// characters, "?" for one; letter case does not count. Blanks around a pattern are ignored, an
// empty list matches nothing, and a pattern ending in ".*" also matches a name without a dot.
bool MatchesPatternList(const QString& name, const QString& patterns);

// The names of the ordinary files of `folder` that match `patterns`: no folders, no hidden
// files, no devices, sockets or dangling links; sorted by name without regard to letter case.
QStringList ListDemoFiles(const QString& folder, const QString& patterns);

// How the player shows a file.
enum class DemoFileType {
    Text,
    Html,
    Pdf,
    Picture,
    Media,
    Office,  // shown as PDF after a conversion
    Program, // never started by the player
    Other,
};

// Chooses by the file's extension, and by its first bytes for program files and for names
// without a known extension (plain text then by the shared MIME database).
DemoFileType DemoFileTypeOf(const QString& path);
