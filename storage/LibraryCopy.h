#pragma once

#include <QString>

class clsCurrentDb;

struct LibraryCopyCounts
{
    int items = 0;
    int accounts = 0;
    int trashed = 0;
};

// Copies every item row, every account and the trash of `from` into `to`, keeping their keys, dates and
// stored names, in one transaction of `to`; the accounts `to` had are replaced. Refuses a
// target that holds items. `from` is read in one snapshot of all its tables; the counts of both
// are compared before the commit, and a copy that differs or fails leaves `to` as it was.
LibraryCopyCounts CopyLibraryRows(clsCurrentDb& from, clsCurrentDb& to);

// True when the library at `location` (a Data.mdb or a server location) has its tables.
bool LibraryExistsAt(const QString& location);
