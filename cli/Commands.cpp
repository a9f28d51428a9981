/*
 * Runs the commands add, list, export, remove and check on a library. A run function first checks
 * its words and throws UsageError for a wrong one, then installs the silent desktop, opens the
 * library and logs in; only after that does it touch items, through the shared CurrentDb() that
 * the opening prepares. Check departs from this by looking at the schema before the login. Where a
 * command takes files or items, a failure of one is reported through ReportFailure and counted,
 * the rest go on, and the count decides the exit code.
 */
#include "CliCommands.h"

#include "DatabaseEngine.h"
#include "ProgressLine.h"

#include "CliDesktop.h"
#include "ContentIndex.h"
#include "ImportFile.h"
#include "ItemActions.h"
#include "LibraryCheck.h"
#include "LibraryQueries.h"
#include "LibrarySchema.h"
#include "LibraryStore.h"
#include "Output.h"
#include "RawNames.h"
#include "Session.h"
#include "ServerLibrary.h"
#include "WriteTransaction.h"
#include "clsCurrentDb.h"
#include "AppState.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace lumoradb {

namespace {

// toInt accepts the whole text or nothing, so "3x" and a number too large for an int are refused
// like 0 and 7.
int parseKind(const QString& text)
{
    bool ok = false;
    const int kind = text.toInt(&ok);
    if (!ok || kind < 1 || kind > 6)
        throw UsageError{QStringLiteral("--kind takes a kind code from 1 to 6, not '%1'").arg(text)};
    return kind;
}

// An option that was not given falls back to "table"; a word that ParseOutputFormat does not know
// is wrong use and not replaced by the default.
OutputFormat formatOf(const ParsedArgs& args)
{
    const auto format = ParseOutputFormat(args.value(QStringLiteral("format"), QStringLiteral("table")));
    if (!format)
        throw UsageError{QStringLiteral("--format is table, csv or json")};
    return *format;
}

// Creates `path` with any missing parents; throws with the system's message when one cannot be made.
void makeFolders(const QString& path)
{
    // Cleaning the absolute path first resolves "..", so "a/../b" creates b and never a. The loop
    // then builds the path from the root down: for /x/y/z it tries /x, /x/y and /x/y/z.
    const QString absolute = QDir::cleanPath(QDir(path).absolutePath());
    QString done;
    for (const QString& part : absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        done += QLatin1Char('/') + part;
        if (::mkdir(QFile::encodeName(done).constData(), 0777) == 0)
            continue;
        // errno is copied at once because the QFileInfo call below may change it. Trying mkdir
        // first and judging the error afterwards also covers a folder that another process creates
        // at the same time: it gives EEXIST and is accepted.
        const int error = errno;
        if (error == EEXIST && QFileInfo(done).isDir())
            continue;
        throw LumoraError(QStringLiteral("cannot create the folder %1: %2")
                              .arg(done, error == EEXIST ? QStringLiteral("a file of that name is in the way")
                                                         : QString::fromLocal8Bit(std::strerror(error))));
    }
}


// ---- add -------------------------------------------------------------------------------

// The files below `folder`, in all subfolders; hidden entries are left out, as the import window
// does not list them, and links to folders are not followed, so a loop of links cannot run away.
void collectFiles(const QString& folder, QStringList& found)
{
    for (const FolderEntry& entry : ListFolder(folder)) {
        if (entry.name.startsWith(QLatin1Char('.')))
            continue;
        const QString path = folder + QLatin1Char('/') + entry.name;
        if (entry.isFolder && !entry.isLink)
            collectFiles(path, found);
        else if (entry.isFile)
            found << path;
    }
}

// The files named on the command line, folders walked when --recursive is given. Paths that
// cannot be taken are reported and counted as failed right away. Names are looked at by their
// bytes: a file name that is not UTF-8 is imported all the same.
QStringList filesToImport(const QStringList& paths, bool recursive, CliIo& io, int& failed)
{
    QStringList files;
    QString cwd;
    // With a null buffer getcwd allocates one itself, which has to be released with free.
    if (char* here = ::getcwd(nullptr, 0)) {
        cwd = FromNativeName(QByteArray(here));
        std::free(here);
    }
    for (const QString& given : paths) {
        // Cleaning makes "./b.txt" and "b.txt" one path. The working folder is put in front by
        // hand, from its bytes, to keep names that are not UTF-8 intact.
        const QString absolute = QDir::cleanPath(given.startsWith(QLatin1Char('/')) ? given : cwd + QLatin1Char('/') + given);
        struct stat st;
        // stat follows links, so a link to a folder named on the command line is walked with
        // --recursive, while collectFiles passes over such links further down.
        const bool exists = ::stat(NativeName(absolute).constData(), &st) == 0;
        if (exists && S_ISDIR(st.st_mode)) {
            if (!recursive) {
                ReportFailure(io, given, QStringLiteral("is a folder; add --recursive to import its files"));
                ++failed;
                continue;
            }
            QStringList found;
            collectFiles(absolute, found);
            // Sorting gives each named folder a fixed order; the order of the words on the command
            // line stays. Repeated paths are not dropped: a file named once alone and once through
            // its folder is handed to the import twice.
            std::sort(found.begin(), found.end());
            files << found;
        } else if (exists) {
            files << absolute;
        } else {
            ReportFailure(io, given, QStringLiteral("no such file or folder"));
            ++failed;
        }
    }
    return files;
}

// --on-duplicate: every clash decided without a question.
class PolicyResolver final : public DuplicateResolver
{
public:
    // One policy answers every clash of a run. The resolver keeps no count of its own, as the
    // round comes with the clash.
    explicit PolicyResolver(DuplicateDecision::Kind kind) : m_kind(kind) {}
    bool asks() const override { return false; }
    DuplicateDecision resolve(const DuplicateClash& clash) override
    {
        if (m_kind == DuplicateDecision::Kind::Fail)
            return {m_kind, QStringLiteral("already in the library")};
        if (m_kind != DuplicateDecision::Kind::Rename)
            return {m_kind, QString()};
        // "name (2)", "name (3)", ... with the extension kept, until a name is free.
        QString base = clash.firstName;
        base.remove(QLatin1Char('.') + clash.extension, Qt::CaseSensitive);
        // A name made up of nothing but its extension, such as ".txt", leaves an empty base, and
        // "item" takes its place.
        if (base.isEmpty())
            base = QStringLiteral("item");
        // A round of 1 gives "photo (2)" and a round of 2 "photo (3)".
        return {m_kind, QStringLiteral("%1 (%2)").arg(base).arg(clash.round + 1)};
    }

private:
    DuplicateDecision::Kind m_kind;
};

// All words are checked before the library is opened, so wrong use is told without asking for a
// password. The counters are filled from two places: filesToImport counts paths it refuses, and
// the batch's callback counts the outcome of each file.
int runAdd(const ParsedArgs& args, CliIo& io)
{
    if (!args.has(QStringLiteral("kind")))
        throw UsageError{QStringLiteral("add needs --kind N")};
    const int kind = parseKind(args.value(QStringLiteral("kind")));
    const QString policyText = args.value(QStringLiteral("on-duplicate"), QStringLiteral("skip"));
    DuplicateDecision::Kind policy;
    if (policyText == QLatin1String("skip"))
        policy = DuplicateDecision::Kind::Skip;
    else if (policyText == QLatin1String("overwrite"))
        policy = DuplicateDecision::Kind::Overwrite;
    else if (policyText == QLatin1String("rename"))
        policy = DuplicateDecision::Kind::Rename;
    else if (policyText == QLatin1String("fail"))
        policy = DuplicateDecision::Kind::Fail;
    else
        throw UsageError{QStringLiteral("--on-duplicate is skip, overwrite, rename or fail")};
    if (args.positional.isEmpty())
        throw UsageError{QStringLiteral("add needs at least one file or folder")};

    // Stands before the opening and the login so that their questions get the silent answers too.
    // As a local object it puts the previous desktop back on every way out, a thrown error
    // included.
    ScopedCliDesktop seam;
    OpenLibrary(args);
    LogIn(args, io);
    RequireLevel(2, QStringLiteral("import"));

    int added = 0, replaced = 0, skipped = 0, failed = 0;
    const QStringList files = filesToImport(args.positional, args.has(QStringLiteral("recursive")), io, failed);
    ProgressLine progress(io);

    // The files share commits; a file's line comes once its row is committed (or refused), so
    // that "added" is never printed for a row that a failure of the commit could still take away.
    PolicyResolver resolver(policy);
    // The callback below holds the counters, io and progress by reference. They are declared
    // before the batch and so outlive it, which matters as outcomes can arrive after the add call
    // of their file.
    ImportBatch batch(resolver);
    batch.onOutcome = [&](const QString& file, const ImportOutcome& outcome) {
        // The progress text is wiped first, or the result line would start behind it on the
        // terminal.
        progress.clear();
        switch (outcome.kind) {
        case ImportOutcome::Kind::Added:
            ++added;
            ReportLine(io, QStringLiteral("added"), file, QString());
            break;
        case ImportOutcome::Kind::Renamed:
            ++added;
            ReportLine(io, QStringLiteral("added"), file, QStringLiteral("renamed: %1").arg(outcome.detail));
            break;
        case ImportOutcome::Kind::Replaced:
            ++replaced;
            ReportLine(io, QStringLiteral("replaced"), file, QString());
            break;
        case ImportOutcome::Kind::Skipped:
            ++skipped;
            ReportLine(io, QStringLiteral("skipped"), file, QStringLiteral("already in the library"));
            break;
        case ImportOutcome::Kind::Failed:
            ++failed;
            ReportFailure(io, file, outcome.detail);
            break;
        }
    };

    for (int i = 0; i < files.size(); ++i) {
        const QString& file = files.at(i);
        const QString counter = QStringLiteral("[%1/%2] ").arg(i + 1).arg(files.size());
        const QString shownName = ShownName(file.mid(file.lastIndexOf(QLatin1Char('/')) + 1));
        progress.show(counter + shownName);
        batch.add(file, kind, [&](qint64 done, qint64 total) {
            // 64 << 20 is 67,108,864 bytes (64 MB): only a larger file shows a percentage. With
            // 50,000,000 of 200,000,000 bytes done, done * 100 / total gives 25; the
            // multiplication comes first because done / total alone would be 0 until the end.
            if (total > (qint64(64) << 20))
                progress.show(counter + QStringLiteral("%1 %2%").arg(shownName).arg(total > 0 ? done * 100 / total : 100));
            return true;
        });
    }
    // Closing must come before the summary: files still waiting for the shared commit get their
    // outcome by then, and the counts are final.
    batch.close();
    progress.clear();
    io.out(QStringLiteral("added %1, replaced %2, skipped %3, failed %4\n").arg(added).arg(replaced).arg(skipped).arg(failed));
    return failed > 0 ? ExitFailed : ExitSuccess;
}

// ---- list ------------------------------------------------------------------------------

QVariantList itemCells(const RowView& row)
{
    // The cells stand in the order of the key list that runList passes to writeRows (item, name,
    // kind, folder, user, date); a change here needs the same change there.
    return QVariantList{row.Fields(QStringLiteral("SaveFileName")).toString(),
                        row.Fields(QStringLiteral("FileName")).toString(),
                        StoredNumber(row.Fields(QStringLiteral("tblFileKind"))),
                        row.Fields(QStringLiteral("FolderName")).toString(),
                        row.Fields(QStringLiteral("CurrentUser")).toString(),
                        ItemDateText(row.Fields(QStringLiteral("Date")))};
}

// Prints the rows of `queries` as the library gives them, so that a list of any length costs
// the memory of a few rows. A table reads its rows twice: once to measure its columns.
void writeRows(CliIo& io, clsCurrentDb& db, const QStringList& keys, OutputFormat format,
               const QList<RowQuery>& queries, QVariantList (*cells)(const RowView&))
{
    // One writer serves all the queries, so their rows run on under one heading. For a table every
    // query is measured before the first row is written, as a wide value in the last query also
    // sets the width of the column.
    OutputWriter writer(keys, format, [&io](const QString& text) { io.out(text); });
    if (writer.needsMeasure())
        for (const RowQuery& query : queries)
            db.ReadRows(query, [&](const RowView& row) { writer.measure(cells(row)); });
    for (const RowQuery& query : queries)
        db.ReadRows(query, [&](const RowView& row) { writer.write(cells(row)); });
    writer.finish();
}

int runList(const ParsedArgs& args, CliIo& io)
{
    const OutputFormat format = formatOf(args);
    std::optional<int> kind;
    if (args.has(QStringLiteral("kind")))
        kind = parseKind(args.value(QStringLiteral("kind")));
    const bool byFolder = args.has(QStringLiteral("folder"));
    const bool byName = args.has(QStringLiteral("name"));
    const bool byUser = args.has(QStringLiteral("user"));
    const bool byText = args.has(QStringLiteral("text"));
    const bool folders = args.has(QStringLiteral("folders"));
    if (!args.positional.isEmpty())
        throw UsageError{QStringLiteral("list takes no arguments, only options")};
    // Each option adds 1 when given: --name with --text makes 2 and is refused, while 0 is allowed
    // and lists by kind or everything.
    if (int(byFolder) + int(byName) + int(byUser) + int(byText) + int(folders) > 1)
        throw UsageError{QStringLiteral("--folder, --name, --user, --text and --folders cannot be combined")};
    if (byUser && kind)
        throw UsageError{QStringLiteral("the search by user takes no --kind")};
    if (folders && !kind)
        throw UsageError{QStringLiteral("--folders needs --kind N")};
    // The options of list hold no login-user, so the parser refuses it after the command. The key
    // is present when the account was given before the command, and without it a --user after
    // 'list' would leave open who logs in.
    if (byUser && !args.has(QStringLiteral("login-user")))
        throw UsageError{QStringLiteral("after 'list', --user is the search by importer; give the account to log in "
                                        "as before the command: lumoradb --user NAME list ...")};

    ScopedCliDesktop seam;
    OpenLibrary(args);
    LogIn(args, io);

    clsCurrentDb& db = CurrentDb();
    if (folders) {
        // This query is read for its folder name alone, so it gets its own one-column key list and
        // cell function instead of itemCells.
        writeRows(io, db, QStringList{QStringLiteral("folder")}, format, {LibraryQueries::FoldersOfKindQuery(*kind)},
                  [](const RowView& row) { return QVariantList{row.Fields(QStringLiteral("FolderName")).toString()}; });
        return ExitSuccess;
    }

    QList<RowQuery> queries;
    if (byFolder) {
        // The browse window's query: the folder is a LIKE pattern, "*" standing for "%".
        QString pattern = args.value(QStringLiteral("folder"));
        pattern.replace(QLatin1Char('*'), QLatin1Char('%'));
        if (kind) {
            queries << LibraryQueries::ItemsInFolderQuery(db, pattern, *kind);
        } else {
            // The folder query takes exactly one kind, so without --kind it is asked once for each
            // of the six. The rows therefore come grouped by kind and not in one common order. A
            // new kind code needs this bound, parseKind and the help text changed together.
            for (int k = 1; k <= 6; ++k)
                queries << LibraryQueries::ItemsInFolderQuery(db, pattern, k);
        }
    } else if (byName) {
        queries << LibraryQueries::ItemsByFileNameQuery(db, args.value(QStringLiteral("name")), kind);
    } else if (byUser) {
        queries << LibraryQueries::ItemsByUserQuery(db, args.value(QStringLiteral("user")));
    } else if (byText) {
        queries << ContentIndex::ItemsByContentQuery(db, args.value(QStringLiteral("text")), kind);
    } else if (kind) {
        // A kind alone is served by the file name query with no name to look for.
        queries << LibraryQueries::ItemsByFileNameQuery(db, QString(), kind);
    } else {
        queries << LibraryQueries::AllItemsQuery();
    }
    writeRows(io, db,
              QStringList{QStringLiteral("item"), QStringLiteral("name"), QStringLiteral("kind"),
                          QStringLiteral("folder"), QStringLiteral("user"), QStringLiteral("date")},
              format, queries, itemCells);
    return ExitSuccess;
}

// ---- export ----------------------------------------------------------------------------

// The file name an item is saved under: its recorded name without any folder part, control
// characters (a tab, a line break) replaced by "_".
QString exportName(const QString& fileName, const QString& storedName)
{
    // Without a slash lastIndexOf gives -1, and -1 + 1 = 0 keeps the whole name; "a/b.txt" gives
    // "b.txt".
    QString name = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    // A name that ends in a slash leaves nothing, and "." or ".." would mean a folder and not a
    // file in it, so the stored name is used.
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        return storedName;
    for (QChar& c : name)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    return name;
}

int runExport(const ParsedArgs& args, CliIo& io)
{
    // An option left out and one with an empty value both end here as an empty text and are
    // refused alike.
    const QString target = args.value(QStringLiteral("to"));
    if (target.isEmpty())
        throw UsageError{QStringLiteral("export needs --to DIR")};
    if (args.positional.isEmpty())
        throw UsageError{QStringLiteral("export needs at least one item (its stored name)")};
    const bool force = args.has(QStringLiteral("force"));

    ScopedCliDesktop seam;
    OpenLibrary(args);
    LogIn(args, io);

    // Created after the login, so a refused login leaves no folder behind. It stands outside the
    // try block below: without a target no item can be saved, and the error ends the whole
    // command.
    makeFolders(target);
    const QDir targetDir(target);
    const LibraryStore store = LibraryStore::current();
    int failed = 0;
    for (const QString& item : args.positional) {
        // The try block covers one item, so a LumoraError costs that item alone and the loop goes
        // on.
        try {
            // Tested before the name is used for anything, since a folder part in it would lead
            // the lookup in the store to a file elsewhere.
            if (StoredNameEscapesStore(item))
                throw LumoraError(QStringLiteral("a stored name holds no folder part"));
            RecordsetPtr rows = LibraryQueries::ItemsBySaveFileName(CurrentDb(), item);
            if (rows->RecordCount() == 0)
                throw LumoraError(QStringLiteral("no such item in the library"));
            // The row alone does not prove that there is a copy. A missing copy and one that is a
            // link, folder or special file are told apart for the message, and neither is copied.
            const EntryKind kind = store.kindOf(StoreArea::Store, item);
            if (kind == EntryKind::Missing)
                throw LumoraError(QStringLiteral("the stored copy is missing"));
            if (kind != EntryKind::Regular)
                throw LumoraError(QStringLiteral("the stored copy is %1").arg(NotAFileText(kind)));
            rows->MoveFirst();
            // The recorded name is read before the recordset is closed; from here on the item
            // needs only the store.
            const QString file =
                targetDir.absoluteFilePath(exportName(rows->Fields(QStringLiteral("FileName")).toString(), item));
            rows->Close();
            // A link counts as a file there, even one that points nowhere: writing would go through it.
            if ((QFileInfo::exists(file) || QFileInfo(file).isSymLink()) && !force)
                throw LumoraError(QStringLiteral("%1 exists; add --force to replace it").arg(file));
            store.saveCopyTo(item, file);
            ReportLine(io, QStringLiteral("exported"), item, file);
        } catch (const LumoraError& e) {
            ++failed;
            ReportFailure(io, item, e.message());
        }
    }
    return failed > 0 ? ExitFailed : ExitSuccess;
}

// ---- remove ----------------------------------------------------------------------------

int runRemove(const ParsedArgs& args, CliIo& io)
{
    if (args.positional.isEmpty())
        throw UsageError{QStringLiteral("remove needs at least one item (its stored name)")};

    ScopedCliDesktop seam;
    OpenLibrary(args);
    LogIn(args, io);
    RequireLevel(2, QStringLiteral("remove items"));

    int failed = 0;
    for (const QString& item : args.positional) {
        try {
            // A name with a folder part would reach another file than the item's.
            if (StoredNameEscapesStore(item))
                throw LumoraError(QStringLiteral("a stored name holds no folder part"));
            // Checked first so that an unknown name gets its own message; a 0 from the deletion
            // below can then only mean that the item went away in between.
            if (!LibraryQueries::SaveFileNameInUse(CurrentDb(), item))
                throw LumoraError(QStringLiteral("no such item in the library"));
            // The deletion takes a path and not a stored name. No separator is added here, so
            // AttachmentPath has to end with one.
            if (DeleteLibraryItem(AppState.AttachmentPath + item) == 0)
                throw LumoraError(QStringLiteral("removed or replaced on another workstation meanwhile; nothing was removed"));
            ReportLine(io, QStringLiteral("removed"), item);
        } catch (const LumoraError& e) {
            ++failed;
            ReportFailure(io, item, e.message());
        }
    }
    return failed > 0 ? ExitFailed : ExitSuccess;
}

// ---- check -----------------------------------------------------------------------------

// Reports the objects of a library file's schema that Lumora does not make and, with `repair`,
// removes them in one write step. Removing needs no login: it touches no row and gives the
// file back the schema the program made, and who can write the file could do so anyway.
// Gives false when such objects remain.
bool checkSchema(const ParsedArgs& args, CliIo& io, bool repair)
{
    // Inspect opens the library just for this look at its schema; runCheck opens it again in the
    // usual way once the schema is in order.
    OpenLibrary(args, clsCurrentDb::Open::Inspect);
    clsCurrentDb& db = CurrentDb();
    const QVector<SchemaObject> foreign = db.engine().foreignSchemaObjects(db.connection());
    if (foreign.isEmpty())
        return true;
    // An object whose name Lumora uses for another type carries an expectedType, which gives for
    // example "a view where Lumora makes a table"; otherwise the name is unknown to Lumora.
    const auto detail = [](const SchemaObject& object) {
        return object.expectedType.isEmpty()
                   ? QStringLiteral("not made by Lumora")
                   : QStringLiteral("a %1 where Lumora makes a %2").arg(object.type, object.expectedType);
    };
    if (!repair) {
        for (const SchemaObject& object : foreign)
            ReportLine(io, QStringLiteral("foreign"), object.type + QLatin1Char(' ') + object.name,
                       detail(object) + QStringLiteral("; check --repair removes it"));
        io.out(QStringLiteral("foreign objects %1; the library is not opened until they are removed\n").arg(foreign.size()));
        return false;
    }
    // All removals share one transaction, and the 'removed' lines are printed after its commit. An
    // error on the way thus leaves no line about an object that is still there.
    WriteTransaction step(db);
    for (const SchemaObject& object : foreign)
        RemoveSchemaObject(db.connection(), object);
    step.commit();
    for (const SchemaObject& object : foreign)
        ReportLine(io, QStringLiteral("removed"), object.type + QLatin1Char(' ') + object.name, detail(object));
    return true;
}

int runCheck(const ParsedArgs& args, CliIo& io)
{
    if (!args.positional.isEmpty())
        throw UsageError{QStringLiteral("check takes no arguments")};
    const bool repair = args.has(QStringLiteral("repair"));

    ScopedCliDesktop seam;
    // Before anyone logs in: a login reads tblUser, and would run what a planted object does.
    if (!checkSchema(args, io, repair))
        return ExitFailed;
    // The second opening replaces the one made for inspection, and it is reached only when no
    // foreign object remains.
    OpenLibrary(args);
    LogIn(args, io);
    // A plain check is open to any account that can log in; moving files needs level 1 or 2.
    if (repair)
        RequireLevel(2, QStringLiteral("repair the library"));

    const LibraryCheck check = CheckLibrary(CurrentDb(), LibraryStore::current(), repair);
    for (const CheckLine& line : check.lines) {
        if (line.failed)
            ReportFailure(io, line.subject, line.detail);
        else
            ReportLine(io, line.status, line.subject, line.detail);
    }
    io.out(check.summary(repair) + QLatin1Char('\n'));
    // The exit code comes from clean() and not from whether lines were printed: a repair that
    // dealt with every problem prints its lines and still ends with success.
    return check.clean(repair) ? ExitSuccess : ExitFailed;
}

} // namespace

// A row follows the fields of Command: name, summary, help, options, function. In the options the
// first list holds the switches and the second the names that take a value. The names must match
// the strings the run function asks for: one that is missing here is refused by the parser as
// unknown, and one in the wrong list changes whether the next word is taken as its value.
const Command kLibraryCommands[] = {
    {"add", "import files into the library", kAddHelp,
     {{"recursive", "password-stdin"}, {"kind", "on-duplicate", "library", "user"}}, runAdd},
    {"list", "list items: by kind, folder, name, user or content", kListHelp,
     {{"folders", "password-stdin"}, {"kind", "folder", "name", "user", "text", "format", "library", "user"}}, runList},
    {"export", "save copies of items into a folder", kExportHelp,
     {{"force", "password-stdin"}, {"to", "library", "user"}}, runExport},
    {"remove", "delete items from the library", kRemoveHelp, {{"password-stdin"}, {"library", "user"}}, runRemove},
    {"check", "check the library's integrity", kCheckHelp, {{"repair", "password-stdin"}, {"library", "user"}}, runCheck},
};
// Size of the array divided by the size of one row, so an added row is counted without further
// change.
const int kLibraryCommandCount = int(sizeof(kLibraryCommands) / sizeof(kLibraryCommands[0]));

void ReportLine(CliIo& io, const QString& status, const QString& subject, const QString& detail)
{
    const QString shown = PrintableField(ShownName(subject));
    // Passing the texts to one arg call fills all places in a single pass. With chained calls a
    // file named "50%2.txt" would have its "%2" replaced by the next text. An empty detail drops
    // its tab as well, so the line ends after the subject.
    io.out(detail.isEmpty() ? QStringLiteral("%1\t%2\n").arg(status, shown)
                            : QStringLiteral("%1\t%2\t%3\n").arg(status, shown, PrintableField(detail)));
}

void ReportFailure(CliIo& io, const QString& subject, const QString& message)
{
    // The failure goes to both streams: standard output keeps one result line per subject for
    // scripts, and standard error shows the message even when the output is redirected. Counting
    // is left to the caller.
    ReportLine(io, QStringLiteral("failed"), subject, message);
    io.err(QStringLiteral("lumoradb: %1: %2\n").arg(PrintableField(ShownName(subject)), PrintableField(message)));
}

} // namespace lumoradb
