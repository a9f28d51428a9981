#include "LibrarySchema.h"

#include "Desktop.h"
#include "LumoraError.h"
#include "SqliteText.h"

#include <QDir>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace {

struct Made
{
    QString type;
    QStringList sql; // simplified, as each layout has it; compared for everything but ordinary tables
};

QString simplified(const QString& sql)
{
    return sql.simplified();
}

// Adds what a library of `layout` holds, read from one built in memory by the same statements as
// a library file: SQLite's own tables and indexes (AUTOINCREMENT, full-text shadow tables) included.
void addLayout(QHash<QString, Made>& out, int layout)
{
    const QString name = QStringLiteral("lumora-schema-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(QStringLiteral(":memory:"));
        if (!db.open())
            throw LumoraError(db.lastError().text());
        RegisterTextFunctions(db);
        CreateLibrarySchema(db, layout);
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("SELECT type, name, sql FROM sqlite_master")))
            throw LumoraError(q.lastError().text());
        while (q.next()) {
            Made& made = out[q.value(1).toString()];
            made.type = q.value(0).toString();
            const QString sql = simplified(q.value(2).toString());
            if (!made.sql.contains(sql))
                made.sql << sql;
        }
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// What the program makes, at any of its layouts: a file keeps the objects of its layout until it
// is upgraded, and one that cannot be (a read-only file) is still read. A layout not named here
// holds no object that the one after it lacks or makes otherwise.
const QHash<QString, Made>& madeByProgram()
{
    static const QHash<QString, Made> made = [] {
        QHash<QString, Made> out;
        addLayout(out, LibraryFileLayout());
        for (const int layout : RemadeLibraryLayouts())
            addLayout(out, layout);
        return out;
    }();
    return made;
}

// Made by SQLite itself when asked to (ANALYZE, PRAGMA optimize) or for a constraint.
bool madeBySqlite(const QString& type, const QString& name, const QString& sql)
{
    if (type == QLatin1String("table"))
        return name == QLatin1String("sqlite_sequence") || name.startsWith(QLatin1String("sqlite_stat"));
    return type == QLatin1String("index") && name.startsWith(QLatin1String("sqlite_autoindex_")) && sql.isEmpty();
}

bool isOrdinaryTable(const QString& type, const QString& sql)
{
    return type == QLatin1String("table") && !sql.startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive);
}

QString quotedName(const QString& name)
{
    QString quoted = name;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QVector<SchemaObject> ForeignSchemaObjects(QSqlDatabase& db)
{
    QVector<SchemaObject> foreign;
    const QHash<QString, Made>& made = madeByProgram();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(QStringLiteral("SELECT type, name, sql FROM sqlite_master ORDER BY rowid")))
        throw LumoraError(q.lastError().text());
    while (q.next()) {
        const QString type = q.value(0).toString();
        const QString name = q.value(1).toString();
        const QString sql = simplified(q.value(2).toString());
        if (madeBySqlite(type, name, sql))
            continue;
        const auto ours = made.constFind(name);
        if (ours == made.constEnd()) {
            foreign.push_back({type, name, {}});
            continue;
        }
        if (ours->type != type) {
            foreign.push_back({type, name, ours->type});
            continue;
        }
        // An ordinary table holds no code of its own: older versions may have written its text
        // otherwise. Everything else must be exactly what the program writes.
        if (!isOrdinaryTable(type, sql) && !ours->sql.contains(sql))
            foreign.push_back({type, name, {}});
    }
    return foreign;
}

bool TakeUpgradeLock(const std::function<LockAttempt()>& attempt)
{
    bool waited = false;
    LockAttempt result;
    while ((result = attempt()) == LockAttempt::Busy) {
        waited = true;
        if (!desktop().progress(QStringLiteral("另一台工作站正在使用或升级这个资料库,请稍候……"), 0, 0))
            break;
    }
    if (waited)
        desktop().endProgress();
    return result == LockAttempt::Taken;
}

QString DescribeSchemaObject(const SchemaObject& object)
{
    const auto word = [](const QString& type) {
        if (type == QLatin1String("table"))
            return QStringLiteral("表");
        if (type == QLatin1String("index"))
            return QStringLiteral("索引");
        if (type == QLatin1String("trigger"))
            return QStringLiteral("触发器");
        if (type == QLatin1String("view"))
            return QStringLiteral("视图");
        return type;
    };
    QString text = word(object.type) + QLatin1Char(' ') + object.name;
    if (!object.expectedType.isEmpty())
        text += QStringLiteral("(应当是%1)").arg(word(object.expectedType));
    return text;
}

QString ForeignSchemaMessage(const QString& file, const QVector<SchemaObject>& objects)
{
    QStringList named;
    for (const SchemaObject& object : objects)
        named << DescribeSchemaObject(object);
    return QStringLiteral("资料库 %1 含有不是本程序建立的对象:%2。它们可能执行别人的代码,所以资料库没有打开。"
                          "请管理员用 lumoradb check --repair 删除它们。")
        .arg(QDir::toNativeSeparators(file), named.join(QStringLiteral("、")));
}

void RemoveSchemaObject(QSqlDatabase& db, const SchemaObject& object)
{
    static const QStringList kinds = {QStringLiteral("table"), QStringLiteral("index"), QStringLiteral("trigger"),
                                      QStringLiteral("view")};
    if (!kinds.contains(object.type))
        throw LumoraError(QStringLiteral("无法删除未知种类的对象 %1").arg(object.name));
    // The name comes from the file: it goes into the statement only as a quoted identifier.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("DROP %1 IF EXISTS %2").arg(object.type.toUpper(), quotedName(object.name))))
        throw LumoraError(q.lastError().text());
}
