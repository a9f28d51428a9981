#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class clsCurrentDb;

struct LibraryCopyCounts
{
    int items = 0;
    int accounts = 0;
    int trashed = 0;
    // On a server target: the accounts whose login role cannot log in yet, because their
    // password is known only as a hash (or their name gives no role of their own).
    QStringList withoutLogin;
};

// Copies every item row, every account and the trash of `from` into `to`, keeping their keys, dates and
// stored names, in one transaction of `to`; the accounts `to` had are replaced. Refuses a
// target that holds items. `from` is read in one snapshot of all its tables; the counts of both
// are compared before the commit, and a copy that differs or fails leaves `to` as it was.
// On a server target each account gets its login role; `plainPassword` gives the password of a
// stored value that holds it in the clear (an older library's), empty for a hash or Null: that
// role gets its verifier, the others cannot log in until their password is set.
LibraryCopyCounts CopyLibraryRows(clsCurrentDb& from, clsCurrentDb& to,
                                  const std::function<QString(const QVariant&)>& plainPassword = {});

// True when the library at `location` (a Data.mdb or a server location) has its tables.
bool LibraryExistsAt(const QString& location);

// Gives every account row of the server library `to` (role prefix `prefix`) its login role, inside
// the caller's transaction: with the verifier of the password `plainPassword` finds in the stored
// value, or without a login. Gives the names of the accounts that cannot log in yet.
QStringList GiveAccountRoles(clsCurrentDb& to, const QString& prefix,
                             const std::function<QString(const QVariant&)>& plainPassword);

// The password an older library stored in the clear; empty for none and for a value in a hash
// form (usable or not), which gives no password a server could take.
QString PlainStoredPassword(const QVariant& stored);

// Brings the server library at `location`, made before its levels were the server's, over to the
// server's roles in one step: the roles, grants and functions, and a login role for every account,
// as a copy onto a server gives them. Run by the role that owns its tables, which must be allowed
// to create roles. Gives the accounts that cannot log in until their password is set. Refuses a
// library that has its roles.
QStringList GiveServerLibraryRoles(const QString& location);
