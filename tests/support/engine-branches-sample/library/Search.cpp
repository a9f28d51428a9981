// A search that asks which engine it runs on, as the engine check must find.
#include "clsCurrentDb.h"

QString likeCondition(clsCurrentDb& db)
{
    return db.isServer() ? QStringLiteral("NameFold LIKE lumora_fold(?)") : QStringLiteral("Name LIKE ?");
}
