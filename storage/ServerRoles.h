#pragma once

#include <QString>

class clsCurrentDb;

// The server's side of a library's accounts and levels. Each account is a login role of the
// cluster, named by the library's role prefix, "." and the folded account name; three group roles
// <prefix>_level1..3 carry the levels (level 1 a member of level 2, level 2 of level 3), and the
// tables and functions belong to <prefix>_owner, which cannot log in. Accounts are managed only
// through functions that run with the owner's rights and check the caller's level.

// The prefix a new library on database `database` gets: the database's own name when it is a
// plain lower-case name of at most 31 bytes, otherwise "lumora_" and the start of the name's
// SHA-256 in hexadecimal. It follows from the database's name alone, so that a workstation knows
// the login role of an account before it connects.
QString DefaultRolePrefix(const QString& database);
// The role prefix an account's login on `location` uses.
QString LoginRolePrefix(const QString& location);

// The role names of a library with role prefix `prefix`.
QString OwnerRole(const QString& prefix);
QString LevelRole(const QString& prefix, int level);
// The login role of an account; empty when the name makes a role name longer than the server
// takes (63 bytes).
QString AccountRole(const QString& prefix, const QString& accountName);

// Makes the owner, the level roles, the grants, the account functions and the triggers that write
// a row in its writer's name, on an open connection inside the transaction that has just created
// the library's tables as the connected role, which must be allowed to create roles. The tables
// and functions then belong to the owner. Refuses a prefix whose roles already exist.
void CreateServerRoles(clsCurrentDb& db, const QString& prefix);

// The SCRAM-SHA-256 verifier of `password` for the login role `role`, made on this workstation by
// libpq with the server's own parameters: a password travels to the server only in this form.
QString ScramVerifier(clsCurrentDb& db, const QString& role, const QString& password);

// What the account functions answer.
enum class ServerAccountStep { Done, NameInUse, NameTooLong, NoSuchUser, LastSuperAdministrator };

// Adds an account of `level` whose login role has `verifier` (a role that cannot log in yet when
// empty), through the library's account function.
ServerAccountStep AddServerAccount(clsCurrentDb& db, const QString& name, int level, const QString& verifier);
// Gives the account's login role the verifier and lets it log in.
ServerAccountStep SetServerAccountPassword(clsCurrentDb& db, const QString& name, const QString& verifier);
// Removes the account row `userId` and its login role, unless it is the last of level 1.
ServerAccountStep DeleteServerAccount(clsCurrentDb& db, qint64 userId);

// The role prefix of the library on `db`; empty for a library made before its levels were the
// server's.
QString ServerRolePrefix(clsCurrentDb& db);
// Inside a transaction, acts as the library's owner (who alone makes and removes the accounts'
// roles) until `owner` is false again. The connected role must be a member of the owner.
void ActAsOwner(clsCurrentDb& db, const QString& prefix, bool owner);
// As the owner: gives the account row `userId` its login role, with `verifier` (a role that
// cannot log in yet when empty). NameInUse when another row has the role of that name.
ServerAccountStep GiveAccountRole(clsCurrentDb& db, qint64 userId, const QString& verifier);
