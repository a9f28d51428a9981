#pragma once

#include "Recordset.h"

#include <QString>
#include <QVariant>

#include <optional>

// The search of the search window and the builder, without its controls.

// The name of a kind code in lists and boxes ("文件夹" ... "Office软件"); the code itself for
// a code the program does not know.
QString KindName(int kind);

// The kind code of an entry of the kind box, compared exactly; none for "全部" or any other text.
std::optional<int> KindOfEntry(const QString& entry);

// The entry of the condition box that searches the documents' text.
QString ContentCondition();

// The items that the inputs ask for: by user name when `condition` is exactly "用户名" (the kind
// is then ignored); by the words of the documents' text when it is exactly ContentCondition();
// otherwise by file name. Both narrowed to the kind of `kindText` when it names one. For a file
// name, `content` keeps the LIKE meaning of "%" and "_"; for the text, it is words (a part in
// double quotes is one), every one of which the document holds.
RecordsetPtr SearchItems(const QString& condition, const QString& content, const QString& kindText);

// The piece of the text of the item `id` around the words of `content`; empty when there is none.
QString ContentToolTip(const QVariant& id, const QString& content);

// The last segment of a stored folder path, split at "/" and at "\" (values written on Windows);
// the whole value when it holds neither.
QString LastFolderSegment(const QString& folderPath);
