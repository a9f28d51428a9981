#pragma once

#include <QString>

// True when another process holds the file at `path` open, for reading or for writing.
// An unexpected failure of the test is shown in the plain "Error" box and counts as not open.
bool IsFileOpen(const QString& path);

// The part of the test that looks through the open files of every other process it may see
// (/proc/<pid>/fd); used where the kernel will not grant a lease on the file.
bool IsOpenInOtherProcess(const QString& path);
