#include "ItemActions.h"

#include "LibraryQueries.h"
#include "LibraryStore.h"
#include "LibraryTrash.h"
#include "clsCurrentDb.h"
#include "AppState.h"

#include <QDateTime>

#include <optional>

bool IsPlainStoredName(const QString& storedName)
{
    return LibraryStore::IsPlainStoredName(storedName);
}

namespace {
// The stored name in `storedPath`, the part after the store folder; empty when the path lies
// elsewhere.
QString storedNameIn(const QString& storedPath)
{
    const QString& store = AppState.AttachmentPath;
    if (store.isEmpty() || !storedPath.startsWith(store))
        return QString();
    return storedPath.mid(store.size());
}
} // namespace

bool StoredCopyExists(const QString& storedPath)
{
    const QString name = storedNameIn(storedPath);
    // A hidden name is the library's own (its marker, a server library's trash), never an item's.
    if (!IsPlainStoredName(name) || name.startsWith(QLatin1Char('.')))
        return false;
    return LibraryStore::current().isCopy(name);
}

void SaveItemCopy(const QString& storedPath, const QString& target)
{
    const QString name = storedNameIn(storedPath);
    if (!IsPlainStoredName(name))
        throw LumoraError(storedPath + QStringLiteral("不在附件库中。"));
    LibraryStore::current().saveCopyTo(name, target);
}

int DeleteLibraryItem(const QString& storedPath, const QVariant& id)
{
    const QString store = AppState.AttachmentPath;
    if (store.isEmpty() || !storedPath.startsWith(store))
        throw LumoraError(storedPath + QStringLiteral("不在附件库中,不能删除!"));
    // The row's key is the store folder followed by its stored name, exactly as the row holds it.
    const QString storedName = storedPath.mid(store.size());
    // The row came from the database and may hold anything: a name that is no plain stored name
    // names no copy, and only the rows go.
    if (!IsPlainStoredName(storedName)) {
        if (id.isValid() && !id.isNull())
            return LibraryQueries::DeleteListedItem(CurrentDb(), id, storedName);
        return LibraryQueries::DeleteItemsBySaveFileName(CurrentDb(), storedName);
    }
    // Into the trash, rows and copy: the stored name stays taken, and the item can come back.
    return MoveToTrash(storedName, id);
}

QString StaleItemMessage(const QString& fileName)
{
    return fileName + QStringLiteral(" 在列表显示之后已被其他工作站替换或删除,没有删除任何内容。请看刷新后的列表。");
}

namespace {
// "yyyy-MM-dd HH:mm:ss" as the database writes it, read without Qt's general date parser, which
// is slow for tens of thousands of rows. Gives whether the time of day is other than midnight,
// or nothing when the text has another form.
std::optional<bool> StoredDateTime(const QString& text)
{
    if (text.size() != 19)
        return std::nullopt;
    const char16_t* c = reinterpret_cast<const char16_t*>(text.constData());
    if (c[4] != u'-' || c[7] != u'-' || c[10] != u' ' || c[13] != u':' || c[16] != u':')
        return std::nullopt;
    const auto number = [c](int at, int length) {
        int value = 0;
        for (int i = at; i < at + length; ++i) {
            const unsigned digit = unsigned(c[i]) - u'0';
            if (digit > 9)
                return -1;
            value = value * 10 + int(digit);
        }
        return value;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const int hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (year < 0 || month < 0 || day < 0 || hour < 0 || minute < 0 || second < 0 ||
        !QDate::isValid(year, month, day) || !QTime::isValid(hour, minute, second))
        return std::nullopt;
    return hour != 0 || minute != 0 || second != 0;
}
} // namespace

QString ItemDateText(const QVariant& value)
{
    if (value.isNull() || !value.isValid())
        return QString();
    if (value.typeId() == QMetaType::QString) {
        // The text the database writes, the usual case, is shown as it is: no conversion through
        // the time zone, which costs a system call per row.
        QString text = value.toString();
        if (const auto hasTimeOfDay = StoredDateTime(text))
            return *hasTimeOfDay ? text : text.left(10);
    }
    QDateTime when;
    bool hasTime = true;
    if (value.typeId() == QMetaType::QDateTime) {
        when = value.toDateTime();
    } else if (value.typeId() == QMetaType::QDate) {
        when = QDateTime(value.toDate(), QTime(0, 0));
        hasTime = false;
    } else {
        const QString text = value.toString().trimmed();
        // The text the database writes is shown as it is: no conversion through the time zone,
        // which costs a system call per row.
        if (const auto hasTimeOfDay = StoredDateTime(text))
            return *hasTimeOfDay ? text : text.left(10);
        when = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        if (!when.isValid())
            when = QDateTime::fromString(text, Qt::ISODateWithMs);
        if (!when.isValid()) {
            const QDate day = QDate::fromString(text, Qt::ISODate);
            if (!day.isValid())
                return text; // not a date this program wrote: show it as it is
            when = QDateTime(day, QTime(0, 0));
            hasTime = false;
        }
    }
    if (!when.isValid())
        return value.toString();
    // As the general date format: the time of day only when the value has one.
    if (!hasTime || when.time() == QTime(0, 0))
        return when.toString(QStringLiteral("yyyy-MM-dd"));
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}
