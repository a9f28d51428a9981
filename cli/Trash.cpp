/*
 * Lists the trash, restores items from it by stored name, or empties it of old ones. RunTrash
 * checks the whole command line first, then opens the library, logs in and asks for level 2, so a
 * wrong option costs no password prompt. The three subcommands share that opening and then part.
 * Restore and empty report item by item, and the command fails as a whole if one item does.
 */
#include "CliCommands.h"

#include "CliDesktop.h"
#include "ItemActions.h"
#include "LibraryQueries.h"
#include "LibraryTrash.h"
#include "Output.h"
#include "Session.h"
#include "clsCurrentDb.h"
#include "AppState.h"

#include <QDateTime>

namespace lumoradb {

namespace {

constexpr int kDefaultEmptyDays = 30;

// There is no default label, so a compiler can warn when an outcome is added without a text.
// Restored gives an empty text, which RunTrash never asks for.
QString restoreRefusal(RestoreOutcome outcome)
{
    switch (outcome) {
    case RestoreOutcome::NotInTrash:
        return QStringLiteral("no such item in the trash");
    case RestoreOutcome::PlaceTaken:
        return QStringLiteral("its place is taken: an item in the library has this stored name");
    case RestoreOutcome::Duplicate:
        return QStringLiteral(
            "its place is taken: the library holds an item of this user with this file name "
            "from this folder");
    case RestoreOutcome::CopyMissing:
        return QStringLiteral("its stored copy is not in the trash");
    case RestoreOutcome::Restored:
        break;
    }
    return QString();
}

} // namespace

int RunTrash(const ParsedArgs& args, CliIo& io)
{
    // value(0) gives an empty text when no word follows trash, and the check below reports that
    // apart from an unknown word.
    const QString sub = args.positional.value(0);
    static const QStringList subs{QStringLiteral("list"), QStringLiteral("restore"), QStringLiteral("empty")};
    if (!subs.contains(sub))
        throw UsageError{sub.isEmpty() ? QStringLiteral("trash needs list, restore or empty")
                                       : QStringLiteral("unknown trash command '%1'").arg(sub)};
    const QStringList items = args.positional.mid(1);
    if (sub == QLatin1String("restore") && items.isEmpty())
        throw UsageError{QStringLiteral("trash restore needs at least one item (its stored name)")};
    if (sub != QLatin1String("restore") && !items.isEmpty())
        throw UsageError{QStringLiteral("trash %1 takes no items").arg(sub)};
    if (args.has(QStringLiteral("older-than")) && sub != QLatin1String("empty"))
        throw UsageError{QStringLiteral("--older-than belongs to trash empty")};
    if (args.has(QStringLiteral("format")) && sub != QLatin1String("list"))
        throw UsageError{QStringLiteral("--format belongs to trash list")};
    int days = kDefaultEmptyDays;
    if (args.has(QStringLiteral("older-than"))) {
        bool ok = false;
        days = args.value(QStringLiteral("older-than")).toInt(&ok);
        // 0 is allowed and puts the limit at the present moment. Text that is no whole number, or
        // one too large for an int, leaves ok false.
        if (!ok || days < 0)
            throw UsageError{QStringLiteral("--older-than takes a number of days, 0 or more")};
    }
    // Without --format this parses table, so restore and empty pass here too, and the list branch
    // can use *format without another check.
    const auto format = ParseOutputFormat(args.value(QStringLiteral("format"), QStringLiteral("table")));
    if (!format)
        throw UsageError{QStringLiteral("--format is table, csv or json")};

    // Must stand before OpenLibrary, which relies on it to resolve the location without asking,
    // and stays in place until the function returns.
    ScopedCliDesktop seam;
    OpenLibrary(args);
    LogIn(args, io);
    RequireLevel(2, QStringLiteral("use the trash"));

    if (sub == QLatin1String("list")) {
        OutputTable table;
        table.keys = QStringList{QStringLiteral("item"),   QStringLiteral("name"), QStringLiteral("kind"),
                                 QStringLiteral("folder"), QStringLiteral("user"), QStringLiteral("removed"),
                                 QStringLiteral("by")};
        RecordsetPtr rows = LibraryQueries::TrashItems(CurrentDb());
        // The values follow the order of table.keys, so a column added to one must go to the same
        // place in the other.
        for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext())
            table.rows << QVariantList{rows->Fields(QStringLiteral("SaveFileName")).toString(),
                                       rows->Fields(QStringLiteral("FileName")).toString(),
                                       rows->Fields(QStringLiteral("tblFileKind")).toInt(),
                                       rows->Fields(QStringLiteral("FolderName")).toString(),
                                       rows->Fields(QStringLiteral("CurrentUser")).toString(),
                                       ItemDateText(rows->Fields(QStringLiteral("TrashedAt"))),
                                       rows->Fields(QStringLiteral("TrashedBy")).toString()};
        rows->Close();
        io.out(FormatOutput(table, *format));
        return ExitSuccess;
    }

    if (sub == QLatin1String("empty")) {
        QStringList left;
        // An item found in both lists counts as left. With gone {a, b} and left {b}, a is reported
        // as emptied and b as a failure, the count is 1 and the command exits with a failure.
        const QStringList gone = EmptyTrash(QDateTime::currentDateTime().addDays(-days), &left);
        int emptied = 0;
        for (const QString& item : gone) {
            if (left.contains(item))
                continue;
            ReportLine(io, QStringLiteral("emptied"), item);
            ++emptied;
        }
        // Never reported as emptied: what is no ordinary file, or could not be deleted, is still there.
        for (const QString& item : left)
            ReportFailure(io, item, QStringLiteral("left in the trash: its copy there is no ordinary file or cannot be deleted"));
        io.out(QStringLiteral("emptied %1\n").arg(emptied));
        return left.isEmpty() ? ExitSuccess : ExitFailed;
    }

    int failed = 0;
    for (const QString& item : items) {
        // The try stands inside the loop so that one bad item does not stop the rest: with three
        // names and the second refused, the third is still tried, and the exit code is a failure.
        try {
            const RestoreOutcome outcome = RestoreFromTrash(item);
            if (outcome == RestoreOutcome::Restored) {
                ReportLine(io, QStringLiteral("restored"), item);
                continue;
            }
            ++failed;
            ReportFailure(io, item, restoreRefusal(outcome));
        } catch (const LumoraError& e) {
            ++failed;
            ReportFailure(io, item, e.message());
        }
    }
    return failed > 0 ? ExitFailed : ExitSuccess;
}

} // namespace lumoradb
