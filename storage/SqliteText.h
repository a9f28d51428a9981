#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// Case-insensitive text comparison beyond ASCII, as library queries need it: equality through
// lumora_fold(), and LIKE replaced on the connection by a version that folds case fully; with
// lumora_text_grams(), the tokens of the indexes of short texts.
void RegisterTextFunctions(QSqlDatabase& db);
// Lets statements of `db` wait up to `timeoutMs` for another connection's lock, trying again
// every millisecond.
void WaitForOtherWriters(QSqlDatabase& db, int timeoutMs);

// Takes from a library file's schema what it could do beyond the program's own statements: no
// writes to the schema table or the file's pages outside SQL (defensive mode), and no views at all.
void HardenConnection(QSqlDatabase& db);

// Unicode case folding, the same the database functions use.
QString FoldCase(const QString& text);
// LIKE with "%" and "_" on already folded texts (no escape character).
bool LikeMatch(const QString& pattern, const QString& text);

// The distinct single characters and pairs of an already folded text, for a server library's
// index of them (a library file's are made by lumora_text_grams).
QStringList ShortGrams(const QString& folded);
// A text as one quoted phrase of an FTS5 query.
QString Fts5Phrase(QString text);
// The token of a short piece (one character or a pair) in a library file's indexes of short
// texts, as a quoted phrase of an FTS5 query.
QString ShortGramPhrase(const QString& piece);
