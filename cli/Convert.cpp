/*
 * Converts an old library into a new one, in a folder or at a server location, and reports the
 * outcome. The combination of arguments is settled first, so that a usage error ends the command
 * before the old library is opened. The conversion then gets the source, the old store folder and
 * a progress callback, and gives back a report, which is printed as tab-separated lines followed
 * by one line of counts.
 */
#include "CliCommands.h"
#include "ProgressLine.h"
#include "ServerLibrary.h"

#include "LegacyConversion.h"
#include "AppState.h"

#include <QDir>
#include <QFileInfo>

namespace lumoradb {

int RunConvert(const ParsedArgs& args, CliIo& io)
{
    if (args.positional.size() != 1 || args.positional.first().isEmpty())
        throw UsageError{QStringLiteral("convert needs exactly one old library: its Data.mdb or its folder")};
    QString old = args.positional.first();
    if (QFileInfo(old).isDir())
        old = QDir(old).filePath(QStringLiteral("Data.mdb"));
    // Made absolute because both the default target and the old store folder are derived from it:
    // for the folder /a/old this becomes /a/old/Data.mdb, and oldStore becomes /a/old/Attachment/.
    old = QFileInfo(old).absoluteFilePath();
    const QString target = args.value(QStringLiteral("to"));
    // An empty --to would otherwise pass for a missing one, and the default folder would be used
    // unasked.
    if (args.has(QStringLiteral("to")) && target.isEmpty())
        throw UsageError{QStringLiteral("--to needs a folder")};
    const bool server = IsServerLocation(target);
    const QString store = args.value(QStringLiteral("store"));
    if (server && store.isEmpty())
        throw UsageError{
            QStringLiteral("a server location needs --store DIR, the store folder of the new library")};
    if (!server && args.has(QStringLiteral("store")))
        throw UsageError{QStringLiteral("--store goes with a server location in --to")};
    if (server)
        ParseServerLocation(target); // refuses a password in the location before anything is read
    const QString folder = server             ? target
                           : target.isEmpty() ? DefaultConversionFolder(old)
                                              : QFileInfo(target).absoluteFilePath();

    const auto source =
        OpenLegacyLibrary(old, args.value(QStringLiteral("code-page"), QLatin1String(kLegacyCodePage)));
    const QString oldStore = QFileInfo(old).absolutePath() + QStringLiteral("/Attachment/");
    ConversionReport report;
    {
        ProgressLine line(io);
        qint64 shown = -1;
        const ConversionProgress progress = [&](qint64 done, qint64 total) {
            // The total is raised to at least 1 so that an empty library does not divide by zero.
            // The division drops the fraction: 5 of 300 gives 1.
            const qint64 percent = done * 100 / qMax<qint64>(total, 1);
            // The line is drawn only when the whole percentage changes; starting from -1 lets 0%
            // be drawn too.
            if (percent != shown)
                line.show(QStringLiteral("converting %1%").arg(percent));
            shown = percent;
            return true;
        };
        report = server ? ConvertLibraryToServer(*source, oldStore, target,
                                                 QFileInfo(store).absoluteFilePath(), progress)
                        : ConvertLibraryToFolder(*source, oldStore, folder, progress);
    }

    io.out(QStringLiteral("converted %1 into %2\n")
               .arg(QDir::cleanPath(old), server ? target : QDir::cleanPath(folder)));
    for (const QString& fix : report.caseFixes) {
        // value() gives an empty string when the separator is absent, where at() would be out of
        // range.
        const QStringList names = fix.split(QStringLiteral(" -> "));
        io.out(QStringLiteral("case-fix\t%1\t%2\n").arg(names.value(0), names.value(1)));
    }
    for (const QString& name : report.missingCopies)
        io.out(QStringLiteral("missing\t%1\n").arg(name));
    for (const QString& name : report.notFiles)
        io.out(QStringLiteral("not-a-file\t%1\tleft in the old store: not an ordinary file\n").arg(name));
    for (const QString& row : report.notConverted)
        io.out(QStringLiteral("not-converted\t%1\n").arg(row));
    if (!report.hasSuperAdministrator)
        io.err(QStringLiteral(
            "lumoradb: warning: no account of level 1 was converted; nobody can manage the accounts\n"));
    io.out(QStringLiteral("items %1, accounts %2, copies found %3, case fixes %4, missing copies %5, rows "
                          "not converted %6\n")
               .arg(report.items)
               .arg(report.accounts)
               .arg(report.copiesFound)
               .arg(report.caseFixes.size())
               .arg(report.missingCopies.size())
               .arg(report.notConverted.size()));
    // Missing copies and rows not converted leave the exit code at success, so a script has to
    // read the lines above to notice them.
    return ExitSuccess;
}

} // namespace lumoradb
