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
// target that holds items. Counts the rows of both afterwards and throws when they differ.
LibraryCopyCounts CopyLibraryRows(clsCurrentDb& from, clsCurrentDb& to);

// True when the library at `location` (a Data.mdb or a server location) has its tables.
bool LibraryExistsAt(const QString& location);
