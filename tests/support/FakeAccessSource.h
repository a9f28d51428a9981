/*
 * Serves tables held in memory through the AccessSource interface, so code that reads an Access
 * database can run on rows a test wrote. A test fills a source, then passes it to
 * ScopedAccessOpener, which keeps a copy and installs an opener that returns a new copy of it on
 * each call. Rows therefore have to be added before the opener is made; later changes to the
 * test's own source do not reach the reader. Lookups by table name ignore case, and an unknown
 * name throws.
 */
#pragma once

#include "AccessReader.h"
#include "LegacyConversion.h"
#include "modDeclare.h"

#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QTime>

// An Access database made of rows the test writes, read through the reader's interface.
class FakeAccessSource final : public AccessSource
{
public:
    struct Table
    {
        QVector<AccessColumn> columns;
        // Values pair with `columns` by position alone, so a row added by hand must keep the
        // column order.
        QList<QVariantList> rows;
    };
    QMap<QString, Table> data;

    QStringList tables() const override { return data.keys(); }
    QVector<AccessColumn> columns(const QString& table) override { return find(table).columns; }
    qint64 rowCount(const QString& table) override { return find(table).rows.size(); }
    // Rows go out in the order they were added; a callback that returns false ends the reading
    // early, without an error.
    void readRows(const QString& table, const std::function<bool(const QVariantList&)>& row) override
    {
        for (const QVariantList& r : find(table).rows) {
            if (!row(r))
                return;
        }
    }

    // The two tables of the old program, empty.
    static FakeAccessSource legacy()
    {
        FakeAccessSource s;
        s.data.insert(QStringLiteral("tblAttachment"), {{{QStringLiteral("ID"), AccessType::Integer},
                                                         {QStringLiteral("tblFileKind"), AccessType::Integer},
                                                         {QStringLiteral("FileName"), AccessType::Text},
                                                         {QStringLiteral("FolderName"), AccessType::Text},
                                                         {QStringLiteral("SaveFileName"), AccessType::Text},
                                                         {QStringLiteral("CurrentUser"), AccessType::Text},
                                                         {QStringLiteral("Date"), AccessType::DateTime}},
                                                        {}});
        s.data.insert(QStringLiteral("tblUser"), {{{QStringLiteral("UserID"), AccessType::Integer},
                                                   {QStringLiteral("UserName"), AccessType::Text},
                                                   {QStringLiteral("Password"), AccessType::Text},
                                                   {QStringLiteral("UserLevel"), AccessType::Integer}},
                                                  {}});
        return s;
    }
    void addItem(const QVariant& kind, const QVariant& fileName, const QVariant& folder,
                 const QVariant& saveName, const QVariant& user, const QVariant& date)
    {
        // Start from legacy(): on a missing table operator[] would create one with rows but no
        // columns. The ID is the row count before the append plus one, so the first item gets 1
        // and the third gets 3.
        auto& t = data[QStringLiteral("tblAttachment")];
        t.rows << QVariantList{qlonglong(t.rows.size() + 1), kind, fileName, folder, saveName, user, date};
    }
    void addUser(const QVariant& id, const QVariant& name, const QVariant& password, const QVariant& level)
    {
        data[QStringLiteral("tblUser")].rows << QVariantList{id, name, password, level};
    }

private:
    Table& find(const QString& table)
    {
        // QMap's own lookup is case-sensitive, hence the scan: "TBLUSER" finds "tblUser".
        for (auto it = data.begin(); it != data.end(); ++it) {
            if (it.key().compare(table, Qt::CaseInsensitive) == 0)
                return it.value();
        }
        throw LumoraError(QStringLiteral("no table %1").arg(table));
    }
};

// Makes OpenLegacyLibrary hand out copies of `source` for the life of the object.
class ScopedAccessOpener
{
public:
    explicit ScopedAccessOpener(const FakeAccessSource& source)
        : m_previous(SetAccessOpener([source, this](const QString& file, const QString& codePage) {
              opened << file + QLatin1Char('|') + codePage;
              return std::unique_ptr<AccessSource>(std::make_unique<FakeAccessSource>(source));
          }))
    {
    }
    // Puts back the opener that was in place before, so nested objects must end in reverse order
    // of their creation.
    ~ScopedAccessOpener() { SetAccessOpener(std::move(m_previous)); }
    // The installed opener holds `this` to write into `opened`, so the object must stay where it
    // was built.
    ScopedAccessOpener(const ScopedAccessOpener&) = delete;
    ScopedAccessOpener& operator=(const ScopedAccessOpener&) = delete;

    QStringList opened; // "file|code page" of every open

private:
    AccessOpener m_previous;
};
