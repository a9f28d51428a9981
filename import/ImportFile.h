#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>

// Called while a file is copied into the store: bytes copied so far and the file's size.
// Returning false abandons the copy (nothing is left behind and no row is written).
using ImportProgress = std::function<bool(qint64 done, qint64 total)>;

// `path` may carry bytes that are not UTF-8 (see RawNames.h): the file is opened by its bytes and
// recorded under its shown name and folder.
// Copies the file at `path` into the attachment store and records it in tblAttachment as a
// resource of `kind`. Asks the user through the desktop seam when a resource of the same
// name is already recorded. Returns true when a row was written (or overwritten), false when
// the user chose not to import the file. Throws LumoraError on a file-system or database failure
// after removing anything it had created.
bool ImportFile(const QString& path, int kind);
bool ImportFile(const QString& path, int kind, const ImportProgress& progress);

// The folder part of `path` (up to the last '/'), without the separator; the root folder "/"
// stays "/". Nothing (a null text) when `path` has no folder part. A backslash is an ordinary
// character of a name here.
QString ParentFolder(const QString& path);
