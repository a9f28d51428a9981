/*
 * Copies the rows of one library, accounts included, into another, while the stored files stay
 * where they are. The source is opened as the current library and needs a login of level 1; the
 * target is created if it does not exist and opened as a second connection beside it. After the
 * copy, the accounts left without a usable password are gathered, the copier's own is set again
 * where needed, and the rest are listed.
 */
#include "CliCommands.h"

#include "Accounts.h"
#include "CliDesktop.h"
#include "LibraryCopy.h"
#include "LibraryQueries.h"
#include "LibraryStore.h"
#include "Password.h"
#include "ServerLibrary.h"
#include "Session.h"
#include "SqliteText.h"
#include "clsCurrentDb.h"
#include "AppState.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include <algorithm>

namespace lumoradb {

namespace {

// The accounts of a new target are replaced by the copied ones: its first account gets a
// password nobody knows.
QString throwawayHash()
{
    return HashPassword(QUuid::createUuid().toString() + QUuid::createUuid().toString());
}

// Gives an absolute, cleaned path ending in one slash, so that spellings of the same folder
// compare equal as text: /a/b/../c and /a/c/ both give /a/c/. The root already ends in a slash
// after cleaning and gets no second one. Symbolic links are not resolved.
QString withSeparator(const QString& folder)
{
    const QString clean = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
    return clean.endsWith(QLatin1Char('/')) ? clean : clean + QLatin1Char('/');
}

} // namespace

int RunCopy(const ParsedArgs& args, CliIo& io)
{
    if (args.positional.size() != 2 || args.positional.at(0).isEmpty() || args.positional.at(1).isEmpty())
        throw UsageError{QStringLiteral("copy needs a library to copy from and a place to copy to")};
    if (args.has(QStringLiteral("library")))
        throw UsageError{QStringLiteral("copy takes its libraries as FROM and TO, not --library")};
    const QString target = args.positional.at(1);
    const bool toServer = IsServerLocation(target);
    // Called for its check alone, before the source is opened; the result is not used.
    if (toServer)
        ParseServerLocation(target);
    else if (args.has(QStringLiteral("store")))
        throw UsageError{
            QStringLiteral("a Data.mdb keeps its stored files in the folder Attachment beside it; "
                           "--store is for a library on a server")};

    // OpenLibrary and LogIn work from parsed arguments, so FROM is handed to them as the --library
    // option of a changed copy. This is why a --library given by the user is refused above.
    ParsedArgs source = args;
    source.values.insert(QStringLiteral("library"), args.positional.at(0));
    ScopedCliDesktop seam;
    OpenLibrary(source);
    // The copy reads every column of the accounts, which only the location's own user may.
    const LoginCredentials login = LogIn(source, io, true);
    RequireLevel(1, QStringLiteral("copy the library with its accounts"));
    const QString sourceStore = AppState.AttachmentPath;

    QString location = target;
    QString store;
    if (toServer) {
        // Without --store, a library on a server shares the store folder of the source, and the
        // closing note about the stored files is not printed.
        store = args.has(QStringLiteral("store")) ? withSeparator(args.value(QStringLiteral("store")))
                                                  : sourceStore;
        if (!LibraryExistsAt(target)) {
            CreateServerLibrary(target, store, throwawayHash());
        } else {
            clsCurrentDb existing(target);
            // A marker already in the folder is left alone, while the default store folder is set
            // in either case.
            if (!LibraryStore::HasEntry(store, StoreMarkerName()))
                WriteStoreMarker(existing, store);
            SetDefaultStoreFolder(existing, store);
        }
    } else {
        // The folder test comes first, so an existing folder named x.mdb still counts as a folder.
        // A path ending in .mdb, in upper or lower case, is otherwise taken as the library file
        // itself.
        location = QFileInfo(target).isDir() || !target.endsWith(QStringLiteral(".mdb"), Qt::CaseInsensitive)
                       ? NewLibraryFile(target)
                       : QFileInfo(target).absoluteFilePath();
        if (!QFileInfo::exists(location))
            CreateLibrary(QFileInfo(location).absolutePath(), throwawayHash());
        store = QFileInfo(location).absolutePath() + QStringLiteral("/Attachment/");
    }

    clsCurrentDb to(location);
    const bool passwordsOnServer = ServerKeepsPasswords(CurrentDb());
    // The callback gives an empty string for a null or hashed password, from which no password can
    // be read back, and the stored text itself for anything else.
    LibraryCopyCounts counts = CopyLibraryRows(CurrentDb(), to, [](const QVariant& stored) {
        return stored.isNull() || IsPasswordHash(stored.toString()) ? QString() : stored.toString();
    });
    if (passwordsOnServer && !toServer) {
        // The server kept only its verifiers, which a library file cannot use.
        RecordsetPtr rows = LibraryQueries::AllUsers(to);
        // Looks at the target after the copy, so that only accounts with no password there are
        // added to the list.
        for (rows->MoveFirst(); !rows->isEOF(); rows->MoveNext())
            if (ClassifyStoredPassword(rows->Fields(QStringLiteral("Password"))) == StoredPassword::None)
                counts.withoutLogin << rows->Fields(QStringLiteral("UserName")).toString();
    }
    // The account that copies keeps the password it logged in with, which the target could not
    // take from the source: someone of level 1 can log in there and set the others'.
    const auto copier = std::find_if(counts.withoutLogin.begin(), counts.withoutLogin.end(),
                                     [&](const QString& n) { return FoldCase(n) == FoldCase(login.name); });
    // The entry is removed only when the password change succeeds; otherwise the copier is listed
    // with the others below. This has to come before the list is printed.
    if (copier != counts.withoutLogin.end() && ChangePassword(to, login.name, login.password).ok())
        counts.withoutLogin.erase(copier);
    io.out(QStringLiteral("copied %1 items, %2 accounts and %3 items in the trash to %4\n")
               .arg(counts.items)
               .arg(counts.accounts)
               .arg(counts.trashed)
               .arg(location));
    if (!counts.withoutLogin.isEmpty()) {
        // Only the hash of these passwords is known: the server needs the password itself.
        io.out(QStringLiteral("these accounts cannot log in %1until their password is set "
                              "(lumoradb --library %2 users passwd NAME):\n")
                   .arg(toServer ? QStringLiteral("at the server ") : QString(), location));
        for (const QString& name : counts.withoutLogin)
            io.out(QStringLiteral("  %1\n").arg(name));
    }
    // Both sides are normalised first, so a mere difference in the closing slash does not bring up
    // the note.
    if (withSeparator(store) != withSeparator(sourceStore))
        io.out(QStringLiteral("the stored files stay in %1; the new library looks for them in %2\n")
                   .arg(QDir::toNativeSeparators(sourceStore), QDir::toNativeSeparators(store)));
    return ExitSuccess;
}

} // namespace lumoradb
