#pragma once

#include "Recordset.h"

#include <QString>

#include <optional>

// The search of the search window and the builder, without its controls.

// The name of a kind code in lists and boxes ("文件夹" ... "Office软件"); the code itself for
// a code the program does not know.
QString KindName(int kind);

// The kind code of an entry of the kind box, compared exactly; none for "全部" or any other text.
std::optional<int> KindOfEntry(const QString& entry);

// The items that the inputs ask for: by user name when `condition` is exactly "用户名" (the kind
// is then ignored), otherwise by file name, narrowed to the kind of `kindText` when it names one.
// `content` keeps the LIKE meaning of "%" and "_".
RecordsetPtr SearchItems(const QString& condition, const QString& content, const QString& kindText);

// The last segment of a stored folder path, split at "/" and at "\" (values written on Windows);
// the whole value when it holds neither.
QString LastFolderSegment(const QString& folderPath);
