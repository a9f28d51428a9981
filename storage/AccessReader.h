#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVector>

#include <functional>
#include <memory>

// The kinds of value an Access column holds, as this program reads them.
enum class AccessType
{
    Boolean,  // bool
    Integer,  // qlonglong (Byte, Integer, Long Integer)
    Real,     // double (Single, Double, Currency)
    DateTime, // QDateTime in local time
    Text,     // QString
    Memo,     // QString
    Binary,   // QByteArray (OLE objects, binary, replication IDs and anything else)
};

struct AccessColumn
{
    QString name;
    AccessType type = AccessType::Binary;
};

// The tables, columns and rows of an Access database. The conversion of an old library reads
// only through this, so that tests can hand it rows of their own.
class AccessSource
{
public:
    virtual ~AccessSource() = default;

    // The user tables, without the system tables.
    virtual QStringList tables() const = 0;
    // The columns of `table` in their stored order; the name compares without letter case.
    // Throws LumoraError when there is no such table.
    virtual QVector<AccessColumn> columns(const QString& table) = 0;
    // The number of rows the table records for itself (for progress).
    virtual qint64 rowCount(const QString& table) = 0;
    // Hands each row of `table` to `row`, values in the order of columns(); NULL is an invalid
    // QVariant. Stops when `row` gives false. Throws LumoraError when the file cannot be read.
    virtual void readRows(const QString& table, const std::function<bool(const QVariantList&)>& row) = 0;
};

// The code page in which Jet 3 files of the old program hold their text (Jet 4 and later hold
// Unicode).
inline constexpr const char* kLegacyCodePage = "GB18030";

// Opens an Access file (Jet 3, Jet 4 or ACE) for reading, never for writing. `codePage` names
// the character set of Jet 3 text as iconv knows it ("GB18030", "CP1252", or a bare number
// such as "936"). Throws LumoraError with a message for the user when the file is not an
// Access database, is encrypted or protected by a password, is damaged, or the code page is
// unknown.
std::unique_ptr<AccessSource> OpenAccessFile(const QString& file,
                                             const QString& codePage = QLatin1String(kLegacyCodePage));

// An Access date and time: days since 30 December 1899, the time of day as the fraction. For a
// negative value the whole part is the day and the fraction's absolute value the time of day.
// Rounded to the second; an invalid QDateTime for a value out of range.
QDateTime AccessDateTime(double value);
