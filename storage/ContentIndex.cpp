#include "ContentIndex.h"

#include "DatabaseEngine.h"
#include "SqliteText.h"
#include "WriteTransaction.h"
#include "clsCurrentDb.h"

namespace ContentIndex {

namespace {

constexpr int kStateClaimed = 0;
constexpr int kStateText = 1;
constexpr int kStateNoText = 2;

// Characters of an excerpt before and after the hit.
constexpr int kExcerptBefore = 30;
constexpr int kExcerptAfter = 70;

// The engine's clock, in seconds: the workstations' own clocks need not agree.
QString nowSql(clsCurrentDb& db)
{
    return db.engine().nowSeconds();
}

RecordsetPtr run(clsCurrentDb& db, const QString& sql, const QVariantList& params = {})
{
    return db.OpenRecordset(sql, adOpenKeyset, adLockOptimistic, params);
}

QStringList foldedWords(const QString& text)
{
    QStringList out;
    for (const QString& w : SearchWords(text))
        out << FoldCase(w);
    return out;
}

// The condition on tblAttachment.ID that the words ask for, with its parameters.
QString contentCondition(clsCurrentDb& db, const QStringList& words, QVariantList& params)
{
    QStringList longWords, shortWords;
    for (const QString& w : words)
        (w.toUcs4().size() >= 3 ? longWords : shortWords) << w;
    return db.engine().contentCondition(longWords, shortWords, kStateText, params);
}

bool storeResult(clsCurrentDb& db, const QString& indexer, qint64 id, int state, const QVariant& text,
                 const QVariant& problem)
{
    WriteTransaction step(db, WriteScope::Text);
    const int dropped = run(db,
                            QStringLiteral("DELETE FROM tblAttachmentText WHERE ID = ? AND State = ? AND ClaimedBy = ?"),
                            {id, kStateClaimed, indexer})
                            ->RecordsAffected();
    if (dropped != 1)
        return false;
    db.engine().insertContentRow(db, id, state, text, problem);
    step.commit();
    return true;
}

} // namespace

QString NormalizedText(const QString& text)
{
    QString out = text;
    for (QChar& c : out)
        if (c.category() == QChar::Other_Control || c == QChar(0xfeff))
            c = QLatin1Char(' ');
    return out.simplified();
}

QVector<Claimed> ClaimItems(clsCurrentDb& db, const QString& indexer, int count, int leaseSeconds)
{
    WriteTransaction step(db, WriteScope::Text);
    const QString now = nowSql(db);
    // On a server, items another indexer is claiming at this moment are passed over, not waited for.
    const RecordsetPtr candidates = run(
        db,
        QStringLiteral("SELECT a.ID, a.FileName, a.SaveFileName FROM tblAttachment a"
                       " LEFT JOIN tblAttachmentText t ON t.ID = a.ID"
                       " WHERE t.ID IS NULL OR (t.State = %1 AND t.ClaimedUntil < %2) ORDER BY a.ID LIMIT ?%3")
            .arg(kStateClaimed)
            .arg(now, db.engine().claimSkipsLocked()),
        {count});
    // The claim holds only where no other indexer's claim came in between, or where that one ran out.
    const QString claim =
        QStringLiteral("INSERT INTO tblAttachmentText (ID, State, ClaimedBy, ClaimedUntil) VALUES (?, %1, ?, %2 + ?)"
                       " ON CONFLICT (ID) DO UPDATE SET ClaimedBy = excluded.ClaimedBy, ClaimedUntil = excluded.ClaimedUntil"
                       " WHERE tblAttachmentText.State = %1 AND tblAttachmentText.ClaimedUntil < %2")
            .arg(kStateClaimed)
            .arg(now);
    QVector<Claimed> out;
    for (int i = 0; i < candidates->RecordCount(); ++i) {
        const qint64 id = candidates->value(i, QStringLiteral("ID")).toLongLong();
        if (run(db, claim, {id, indexer, leaseSeconds})->RecordsAffected() != 1)
            continue;
        out.push_back({id, candidates->value(i, QStringLiteral("FileName")).toString(),
                       candidates->value(i, QStringLiteral("SaveFileName")).toString()});
    }
    step.commit();
    return out;
}

bool StoreText(clsCurrentDb& db, const QString& indexer, qint64 id, const QString& text)
{
    return storeResult(db, indexer, id, kStateText, NormalizedText(text), QVariant());
}

bool StoreNoText(clsCurrentDb& db, const QString& indexer, qint64 id, const QString& problem)
{
    return storeResult(db, indexer, id, kStateNoText, QVariant(), problem.isEmpty() ? QVariant() : QVariant(problem));
}

Status IndexStatus(clsCurrentDb& db)
{
    const RecordsetPtr r = run(
        db, QStringLiteral("SELECT (SELECT count(*) FROM tblAttachment) AS Items,"
                           " count(CASE WHEN t.State = %1 THEN 1 END) AS WithText,"
                           " count(CASE WHEN t.State = %2 THEN 1 END) AS NoText,"
                           " count(CASE WHEN t.State = %3 AND t.ClaimedUntil >= %4 THEN 1 END) AS Claimed"
                           " FROM tblAttachmentText t")
                .arg(kStateText)
                .arg(kStateNoText)
                .arg(kStateClaimed)
                .arg(nowSql(db)));
    Status s;
    s.items = r->value(0, QStringLiteral("Items")).toLongLong();
    s.withText = r->value(0, QStringLiteral("WithText")).toLongLong();
    s.noText = r->value(0, QStringLiteral("NoText")).toLongLong();
    s.claimed = r->value(0, QStringLiteral("Claimed")).toLongLong();
    return s;
}

RecordsetPtr Problems(clsCurrentDb& db)
{
    return run(db,
               QStringLiteral("SELECT a.ID, a.FileName, t.Problem FROM tblAttachment a JOIN tblAttachmentText t"
                              " ON t.ID = a.ID WHERE t.State = %1 AND t.Problem IS NOT NULL ORDER BY a.ID")
                   .arg(kStateNoText));
}

QStringList SearchWords(const QString& text)
{
    QStringList out;
    const QStringList pieces = text.split(QLatin1Char('"'));
    for (int i = 0; i < pieces.size(); ++i) {
        if (i % 2 == 1) {
            const QString quoted = NormalizedText(pieces.at(i));
            if (!quoted.isEmpty())
                out << quoted;
        } else {
            out << NormalizedText(pieces.at(i)).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
    }
    return out;
}

RowQuery ItemsByContentQuery(clsCurrentDb& db, const QString& text, std::optional<int> kind)
{
    RowQuery query;
    query.sql = QStringLiteral("SELECT * FROM tblAttachment WHERE ") + contentCondition(db, foldedWords(text), query.params);
    if (kind) {
        query.sql += QStringLiteral(" AND tblFileKind = ?");
        query.params << *kind;
    }
    return query;
}

RecordsetPtr ItemsByContent(clsCurrentDb& db, const QString& text, std::optional<int> kind)
{
    const RowQuery query = ItemsByContentQuery(db, text, kind);
    return run(db, query.sql, query.params);
}

QString Excerpt(clsCurrentDb& db, qint64 id, const QString& text)
{
    const RecordsetPtr r = run(db, QStringLiteral("SELECT Content FROM tblAttachmentText WHERE ID = ? AND State = ?"),
                               {id, kStateText});
    if (r->RecordCount() == 0)
        return {};
    const QString content = r->value(0, QStringLiteral("Content")).toString();
    // Simple case folding keeps every character where it was, so a place in the folded text is
    // the same place in the text.
    const QString folded = FoldCase(content);
    qsizetype at = -1, length = 0;
    for (const QString& w : foldedWords(text)) {
        const qsizetype found = folded.indexOf(w);
        if (found >= 0 && (at < 0 || found < at)) {
            at = found;
            length = w.size();
        }
    }
    if (at < 0 || folded.size() != content.size())
        return {};
    const qsizetype from = std::max<qsizetype>(0, at - kExcerptBefore);
    const qsizetype to = std::min<qsizetype>(content.size(), at + length + kExcerptAfter);
    return (from > 0 ? QStringLiteral("…") : QString()) + content.mid(from, to - from) +
           (to < content.size() ? QStringLiteral("…") : QString());
}

} // namespace ContentIndex
