#include "ItemActions.h"

#include "LibraryQueries.h"
#include "LibraryTrash.h"
#include "clsCurrentDb.h"
#include "AppState.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <optional>

bool IsPlainStoredName(const QString& storedName)
{
    return !storedName.isEmpty() && storedName != QLatin1String(".") && storedName != QLatin1String("..") &&
           !storedName.contains(QLatin1Char('/')) && !storedName.contains(QChar(0));
}

bool StoredCopyExists(const QString& storedPath)
{
    const QString& store = AppState.AttachmentPath;
    if (store.isEmpty() || !storedPath.startsWith(store) || !IsPlainStoredName(storedPath.mid(store.size())))
        return false;
    const QFileInfo info(storedPath);
    return info.exists() && info.isFile() && !info.isHidden();
}

void SaveItemCopy(const QString& storedPath, const QString& target)
{
    QFile source(storedPath);
    if (!source.open(QIODevice::ReadOnly))
        throw LumoraError(storedPath + QStringLiteral(": ") + source.errorString());
    // QSaveFile writes a temporary file beside the target and renames it over the target only
    // when everything was written, so an existing file survives a failed copy.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly))
        throw LumoraError(target + QStringLiteral(": ") + out.errorString());
    // Read until the end is reached rather than trusting the reported size, which some files
    // (pipes, kernel files) do not have.
    QByteArray buffer(1 << 16, Qt::Uninitialized);
    for (;;) {
        const qint64 n = source.read(buffer.data(), buffer.size());
        if (n < 0)
            throw LumoraError(storedPath + QStringLiteral(": ") + source.errorString());
        if (n == 0)
            break;
        if (out.write(buffer.constData(), n) != n)
            throw LumoraError(target + QStringLiteral(": ") + out.errorString());
    }
    if (!out.commit())
        throw LumoraError(target + QStringLiteral(": ") + out.errorString());
}

namespace {
// True when `path` names an entry directly or further down inside `folder`, with "..", repeated
// separators and linked folders resolved: a linked folder in the store may lead anywhere.
bool liesInside(const QString& path, const QString& folder)
{
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QFileInfo info(QDir::cleanPath(QFileInfo(path).absoluteFilePath()));
    const QString parent = info.absoluteDir().canonicalPath();
    if (root.isEmpty() || parent.isEmpty() || info.fileName().isEmpty())
        return false;
    return parent == root || parent.startsWith(root + QLatin1Char('/'));
}
} // namespace

void DeleteLibraryItem(const QString& storedPath, const QVariant& id)
{
    const QString store = AppState.AttachmentPath;
    if (store.isEmpty() || !storedPath.startsWith(store))
        throw LumoraError(storedPath + QStringLiteral("不在附件库中,不能删除!"));
    // The row's key is the store folder followed by its stored name, exactly as the row holds it.
    const QString storedName = storedPath.mid(store.size());
    // The row came from the database and may hold anything: never reach outside the store.
    if (!liesInside(storedPath, store) || storedName.contains(QLatin1Char('/'))) {
        if (id.isValid() && !id.isNull())
            LibraryQueries::DeleteItemOrSaveFileName(CurrentDb(), id, storedName);
        else
            LibraryQueries::DeleteItemsBySaveFileName(CurrentDb(), storedName);
        return;
    }
    // Into the trash, rows and copy: the stored name stays taken, and the item can come back.
    MoveToTrash(storedName, id);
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
