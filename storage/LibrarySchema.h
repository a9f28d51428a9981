#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QVector>

#include <functional>

// The tables, indexes, triggers and views of a library file, against those the program makes.

// Makes every table, index and trigger of a new library file on `db`, of the program's layout or,
// given `layout`, of that earlier one. Throws LumoraError.
void CreateLibrarySchema(QSqlDatabase& db, int layout = 0);
// The layout number of the library files the program makes.
int LibraryFileLayout();
// The earlier layouts some of whose objects a later step made again otherwise.
QVector<int> RemadeLibraryLayouts();

// The refusal of a library whose layout is numbered higher than the program knows.
QString NewerLibraryRefusal(const QString& location, int libraryVersion, int programVersion);

// One try at the lock of an upgrade step.
enum class LockAttempt { Taken, Busy, Failed };
// Tries `attempt` until it takes the lock. While another workstation holds it (it may be
// upgrading the library, for long) this one waits as long as the user lets it, and says why.
// Gives false when the lock was not taken.
bool TakeUpgradeLock(const std::function<LockAttempt()>& attempt);

// One object of a library file's schema that the program did not make, or made otherwise.
struct SchemaObject
{
    QString type; // "table", "index", "trigger" or "view", as the file names it
    QString name;
    QString expectedType; // set when the program makes an object of this name of another type
};

// The objects of the library file open on `db` that the program does not make, in the order the
// file lists them. Parts of the schema that older versions lacked count as made, and so do those of
// an earlier layout that a later one remade. Any library is asked through its engine
// (DatabaseEngine::foreignSchemaObjects).
QVector<SchemaObject> ForeignSchemaObjects(QSqlDatabase& db);
// The refusal of a library file that holds such objects, naming each of them.
QString ForeignSchemaMessage(const QString& file, const QVector<SchemaObject>& objects);
// How one object is named to the user: its kind in words and its name.
QString DescribeSchemaObject(const SchemaObject& object);
// Removes `object` from the library file open on `db`. Throws LumoraError.
void RemoveSchemaObject(QSqlDatabase& db, const SchemaObject& object);
