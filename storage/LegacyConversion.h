#pragma once

#include "AccessReader.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <functional>
#include <memory>

// Converting a library of the old Windows program (an Access Data.mdb beside its store folder
// Attachment) into a Lumora library. The old file is only ever read.

struct LegacyItem
{
    int kind = 0;
    QVariant fileName;
    QVariant folderName; // as stored, backslashes included
    QString saveFileName;
    QVariant currentUser;
    QDateTime date; // invalid: the new library's default, the time of the conversion
    bool copyFound = false;
};

struct LegacyAccount
{
    QVariant userId;
    QString userName;
    QVariant password; // as stored: a plain value is rewritten as a hash at the first login
    int level = 0;
};

struct ConversionReport
{
    int items = 0;
    int accounts = 0;
    int copiesFound = 0;
    QStringList caseFixes;     // "stored name -> name in the store"
    QStringList missingCopies; // stored names without a file
    QStringList notFiles;      // stored names under which a link or other non-file lies, not copied
    QStringList notConverted;  // one line per row left out, with the reason
    bool hasSuperAdministrator = false;
};

struct LegacyLibrary
{
    QVector<LegacyItem> items;
    QVector<LegacyAccount> accounts;
    ConversionReport report;
};

// Told how far the conversion is; gives false to stop it, which leaves nothing behind.
using ConversionProgress = std::function<bool(qint64 done, qint64 total)>;

// Reads tblAttachment and tblUser through `source` and matches every stored name against the
// files in `storeFolder`, without regard to letter case; a row whose name differs in case takes
// the name of the file that is there. Rows that cannot be converted are left out and reported.
// Throws LumoraError when a table or a column is missing, or when stopped.
LegacyLibrary ReadLegacyLibrary(AccessSource& source, const QString& storeFolder,
                                const ConversionProgress& progress = {});

// Converts into the new folder `targetFolder` (it must not exist or be empty): Data.mdb with
// the rows and Attachment/ with the stored copies that were found. Built under a temporary name
// beside it and renamed into place: a failure or a stop leaves no half library.
ConversionReport ConvertLibraryToFolder(AccessSource& source, const QString& oldStoreFolder,
                                        const QString& targetFolder, const ConversionProgress& progress = {});

// Converts into the empty database on a server at `location`, with the store folder
// `storeFolder` (it must not exist or be empty) that receives the stored copies that were found.
// The server's transaction holds the rows until the end; a failure or a stop also takes the
// copies away again.
ConversionReport ConvertLibraryToServer(AccessSource& source, const QString& oldStoreFolder,
                                        const QString& location, const QString& storeFolder,
                                        const ConversionProgress& progress = {});

// Converts the library `databaseFile` where it lies: the old file stays untouched as
// databaseFile + ".access", the new library takes its name in one rename, the store folder
// beside it is kept. On any failure or a stop the old file is where it was and no new file is
// left. Throws LumoraError.
ConversionReport ConvertLibraryInPlace(const QString& databaseFile, AccessSource& source,
                                       const QString& storeFolder, const ConversionProgress& progress = {});

// The name the old file keeps after a conversion in place.
QString KeptAccessFile(const QString& databaseFile);

// The folder `lumoradb convert` writes to when it is given none: beside the old library's
// folder, named after it with "-lumora".
QString DefaultConversionFolder(const QString& databaseFile);

// The report as the program shows it.
QString ConversionReportText(const ConversionReport& report);

// Where the program meets an Access library: asks whether to convert it now and, on Yes,
// converts it in place with progress through the seam and shows the report. On No, or when the
// conversion fails, shows why the library cannot be used. Gives true when the library is now a
// Lumora library.
bool OfferAccessConversion(const QString& databaseFile);

// Opens an old library for reading, its Jet 3 text in `codePage`: OpenAccessFile, unless a test
// has put rows of its own in place. SetAccessOpener gives back the opener it replaces.
std::unique_ptr<AccessSource> OpenLegacyLibrary(const QString& file,
                                                const QString& codePage = QLatin1String(kLegacyCodePage));
using AccessOpener =
    std::function<std::unique_ptr<AccessSource>(const QString& file, const QString& codePage)>;
AccessOpener SetAccessOpener(AccessOpener opener);
