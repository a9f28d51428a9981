#pragma once

#include "AppState.h"

#include <functional>

class clsCurrentDb;

// Tells, on a fresh connection, whether the work of a step whose COMMIT was cut off is in the
// library: it looks for rows that only that step writes.
using StepLanded = std::function<bool(clsCurrentDb&)>;

// Thrown when the connection broke during a COMMIT and the library could not be reached again
// to learn whether the step landed: whatever the step left on disk must be kept, since rows may
// name it.
class CommitOutcomeUnknown : public LumoraError
{
public:
    using LumoraError::LumoraError;
};

// What a write step may change, which decides what it excludes.
enum class WriteScope {
    // Anything: no other step writes while it is open (accounts, the trash, repairs).
    Library,
    // New or changed library items only, each behind the key of its user, file name and folder
    // (clsCurrentDb::lockItem): steps of other items go on beside it, and a Library step waits
    // for it. On a library file every step is a Library step.
    Items,
    // The documents' text only (tblAttachmentText): steps of items and of other texts go on
    // beside it. Every account may write the text, also one that may change no item.
    Text,
};

// One step against the shared library that no other workstation can split: everything between
// the constructor and commit() either lands as a whole or not at all, and no other connection
// writes in between. The begin is the engine's own (SQLite: BEGIN IMMEDIATE, which takes the
// write lock at once, waiting for another writer up to the connection's busy timeout), so a
// "look, then write" done inside one is atomic on every engine.
//
// Transactions nest: an inner one becomes a savepoint of the outer, and its work is committed
// only when the outermost commits. Nothing may ask the user while one is open.
class WriteTransaction
{
public:
    // Throws LumoraError when the lock cannot be had. A Library step inside an Items step
    // widens the outer one's lock.
    explicit WriteTransaction(clsCurrentDb& db, WriteScope scope = WriteScope::Library);
    // Rolls back unless committed.
    ~WriteTransaction();
    WriteTransaction(const WriteTransaction&) = delete;
    WriteTransaction& operator=(const WriteTransaction&) = delete;

    // Throws LumoraError when the engine refuses; nothing of this transaction is then written.
    // When the connection breaks during the outermost COMMIT, the outcome is learned after
    // connecting again through `landed`: true returns as committed, false throws as not written;
    // without `landed`, or when the library cannot be reached, CommitOutcomeUnknown is thrown.
    void commit(const StepLanded& landed = StepLanded());

private:
    clsCurrentDb& m_db;
    int m_level;
    WriteScope m_outerScope;
    bool m_done = false;
};
