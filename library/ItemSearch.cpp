/*
 * Translates between kind codes and their names through one list and turns the search inputs into
 * one of three queries on the library of CurrentDb(). A condition that matches neither fixed text,
 * an empty one included, ends as a search by file name.
 */
#include "ItemSearch.h"

#include "ContentIndex.h"
#include "LibraryQueries.h"
#include "LumoraError.h"
#include "clsCurrentDb.h"

#include <QStringList>

#include <algorithm>

namespace {
const QStringList& kindNames()
{
    // A kind's code is its position plus one: "图片" at index 2 is kind 3. A name put in anywhere
    // but at the end would renumber those after it.
    static const QStringList kinds = {QStringLiteral("文件夹"), QStringLiteral("文本"), QStringLiteral("图片"),
                                      QStringLiteral("动画,视频"), QStringLiteral("音频"),
                                      QStringLiteral("Office软件")};
    return kinds;
}
} // namespace

QString KindName(int kind)
{
    // Outside the list value() gives its second argument, so 0 (index -1) yields "0".
    return kindNames().value(kind - 1, QString::number(kind));
}

std::optional<int> KindOfEntry(const QString& entry)
{
    const int at = kindNames().indexOf(entry); // exact: letter case and every character count
    if (at < 0)
        return std::nullopt;
    return at + 1;
}

RecordsetPtr SearchItems(const QString& condition, const QString& content, const QString& kindText)
{
    if (condition == QStringLiteral("用户名"))
        return LibraryQueries::ItemsByUser(CurrentDb(), content);
    if (condition == ContentCondition())
        return ContentIndex::ItemsByContent(CurrentDb(), content, KindOfEntry(kindText));
    return LibraryQueries::ItemsByFileName(CurrentDb(), content, KindOfEntry(kindText));
}

QString ContentCondition()
{
    return QStringLiteral("文件内容");
}

QString ContentToolTip(const QVariant& id, const QString& content)
{
    if (!id.isValid())
        return {};
    // A tooltip that cannot be made is left out; the search itself reported any failure.
    try {
        return ContentIndex::Excerpt(CurrentDb(), id.toLongLong(), content);
    } catch (const LumoraError&) {
        return {};
    }
}

QString LastFolderSegment(const QString& folderPath)
{
    // A missing separator counts as -1, so the larger index wins: "D:\docs/plans" has 7 and 2,
    // which gives "plans".
    const int at = std::max(folderPath.lastIndexOf(QLatin1Char('/')), folderPath.lastIndexOf(QLatin1Char('\\')));
    if (at < 0)
        return folderPath;
    const QString last = folderPath.mid(at + 1);
    return last.isEmpty() ? folderPath : last; // a value ending in a separator shows whole
}
