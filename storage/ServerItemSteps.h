#pragma once

#include "LibraryQueries.h"

class clsCurrentDb;

// The import's look and write of one item on a server library, in one round trip: the item's
// key (clsCurrentDb::lockItemThen), then one statement that looks for the stored name and the
// duplicate and inserts the row when both are free. Inside an open Items step; commits nothing.
// Gives what LibraryQueries::AddItemUnlessDuplicate gives.
LibraryQueries::ImportWrite AddItemOnServer(clsCurrentDb& db, const LibraryQueries::NewItem& item);
