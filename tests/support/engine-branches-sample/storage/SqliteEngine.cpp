// The engine's own file may name its driver.
#include <QSqlDatabase>

bool isFile(const QSqlDatabase& db)
{
    return db.driverName() == QLatin1String("QSQLITE");
}
