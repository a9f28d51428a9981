#pragma once

#include "Recordset.h"
#include "clsCurrentDb.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <optional>

class clsCurrentDb;

// The text of the library's documents, shared by every workstation: which items still wait for
// an indexer, the claims that keep two indexers off one item, the results, and the content search.
namespace ContentIndex {

// An item an indexer has claimed.
struct Claimed
{
    qint64 id = 0;
    QString fileName;
    QString saveFileName;
};

// Claims up to `count` items whose text was not read yet, or whose earlier claim ran out, for
// `indexer` during `leaseSeconds`, as one step: no other indexer is given them meanwhile.
QVector<Claimed> ClaimItems(clsCurrentDb& db, const QString& indexer, int count, int leaseSeconds);

// The result for a claimed item: its text, or (without text) the reason there is none. Gives
// false, writing nothing, when the claim is no longer this indexer's (it ran out and another took
// the item, or the item is gone or points at another copy now).
bool StoreText(clsCurrentDb& db, const QString& indexer, qint64 id, const QString& text);
bool StoreNoText(clsCurrentDb& db, const QString& indexer, qint64 id, const QString& problem);

struct Status
{
    qint64 items = 0;   // items in the library
    qint64 withText = 0; // their text is read
    qint64 noText = 0;   // read, but they have none (a kind without text, a broken file)
    qint64 claimed = 0;  // an indexer is reading them now
    qint64 pending() const { return items - withText - noText; }
};
Status IndexStatus(clsCurrentDb& db);

// The items without text whose copy could not be read, with the reason: ID, FileName, Problem.
RecordsetPtr Problems(clsCurrentDb& db);

// The words of a content search: split at white space, a part in double quotes kept whole.
QStringList SearchWords(const QString& text);
// Items whose text holds every word (letter case ignored), of one kind when given; all items
// with text for no words.
RecordsetPtr ItemsByContent(clsCurrentDb& db, const QString& text, std::optional<int> kind);
// The same search as a query for a streaming read.
RowQuery ItemsByContentQuery(clsCurrentDb& db, const QString& text, std::optional<int> kind);
// A short piece of the item's text around the first of the words found there; empty when none is.
QString Excerpt(clsCurrentDb& db, qint64 id, const QString& text);

// The text as it is stored and searched: control characters and runs of white space become one space.
QString NormalizedText(const QString& text);

} // namespace ContentIndex
