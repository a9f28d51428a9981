/*
 * Fills the content index with the text of the library's files, or with --status only tells how
 * far it has come. Both ways open the library and log in first. During a run the indexer calls
 * back with its running counts, from which problem lines and a progress line are printed.
 */
#include "CliCommands.h"
#include "ProgressLine.h"

#include "CliDesktop.h"
#include "ContentIndex.h"
#include "ContentIndexer.h"
#include "RawNames.h"
#include "Session.h"
#include "clsCurrentDb.h"
#include "AppState.h"

namespace lumoradb {

namespace {

void reportProblems(clsCurrentDb& db, CliIo& io)
{
    RecordsetPtr rows = ContentIndex::Problems(db);
    for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext())
        ReportLine(io, QStringLiteral("no-text"), rows->Fields(QStringLiteral("FileName")).toString(),
                   rows->Fields(QStringLiteral("Problem")).toString());
}

} // namespace

int RunIndex(const ParsedArgs& args, CliIo& io)
{
    if (!args.positional.isEmpty())
        throw UsageError{QStringLiteral("index takes no arguments, only options")};
    ScopedCliDesktop seam;
    OpenLibrary(args);
    LogIn(args, io);
    clsCurrentDb& db = CurrentDb();

    if (args.has(QStringLiteral("status"))) {
        const ContentIndex::Status s = ContentIndex::IndexStatus(db);
        io.out(QStringLiteral("items %1, with text %2, without text %3, waiting %4 (being read %5)\n")
                   .arg(s.items)
                   .arg(s.withText)
                   .arg(s.noText)
                   .arg(s.pending())
                   .arg(s.claimed));
        // The status lists the problems recorded in the index, whereas a run prints those it meets
        // itself.
        reportProblems(db, io);
        return ExitSuccess;
    }

    // Taken once before the run, so that the total stays fixed while the count rises: 3 files with
    // text and 1 without, of 10 waiting, show as [4/10].
    const qint64 waiting = ContentIndex::IndexStatus(db).pending();
    ProgressLine progress(io);
    ContentIndexer indexer(db, AppState.AttachmentPath);
    const ContentIndexer::Progress done = indexer.run([&](const ContentIndexer::Progress& p) {
        // The progress line is cleared before a problem is printed, so that the two do not share a
        // line, and drawn again afterwards.
        progress.clear();
        if (!p.lastProblem.isEmpty())
            ReportLine(io, QStringLiteral("no-text"), p.lastFile, p.lastProblem);
        // Other workstations may be reading too: the count of those waiting is where this one began.
        progress.show(QStringLiteral("[%1/%2] %3").arg(p.withText + p.noText).arg(waiting).arg(ShownName(p.lastFile)));
    });
    progress.clear();
    io.out(QStringLiteral("indexed %1, without text %2\n").arg(done.withText).arg(done.noText));
    return ExitSuccess;
}

} // namespace lumoradb
