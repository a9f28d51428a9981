/*
 * Holds the help texts of the library commands and declares the functions and the table that go
 * with them. The texts are constants joined from adjacent literals at compile time, so the shared
 * login section is part of each text that ends with it and no code has to add it. ReportLine and
 * ReportFailure give the commands one form of result line, with the fields parted by tabs, which
 * is the form the help texts promise to scripts. A change of a status word, an option or a default
 * therefore has to be made both in the text here and in the code that runs the command.
 */
#pragma once

#include "CliCommon.h"

namespace lumoradb {

// The commands that open a library and log in.
extern const Command kLibraryCommands[];
// The table has no end marker, so a loop over it must stop at this count. The declaration above
// leaves the array's size open, which rules out sizeof here; the value is worked out where the
// array is defined.
extern const int kLibraryCommandCount;

// A macro and not a constant, because the compiler joins only literals: a help text ends with "\n"
// LUMORADB_LOGIN_HELP, and that "\n" makes the blank line before this section. The option names
// must stay those in the OptionSpec of the commands (library, user, password-stdin), or the parser
// refuses what the help offers.
#define LUMORADB_LOGIN_HELP                                                                         \
    "Library and login (before or after the command):\n"                                            \
    "  --library PATH    the library: a Data.mdb or the folder that holds it, or a server's\n"    \
    "                    postgresql:// location (no password in it: ~/.pgpass); without it, the\n" \
    "                    library the program's settings name (Data.mdb beside the program, else\n"  \
    "                    DataBaseFilePath of UserDefault.ini)\n"                                    \
    "  --user NAME       the account to log in as (in 'list', put it before the command)\n"         \
    "  --password-stdin  read the password from the first line of standard input instead of\n"     \
    "                    asking at the terminal\n"                                                  \
    "  --help            show this text\n"

// parseKind holds the range 1 to 6 and runAdd compares the four policy words exactly, in lower
// case. A renamed file has no status of its own: it prints "added" with the detail "renamed: ..."
// and counts under added. Skipped files leave the exit code at success, while the same clash under
// "fail" counts as failed and changes it.
inline const char kAddHelp[] =
    "Usage: lumoradb add --kind N [--recursive] [--on-duplicate skip|overwrite|rename|fail] PATH...\n"
    "\n"
    "Imports files into the library, as the import window does; levels 1 and 2.\n"
    "Kinds: 1 文件夹, 2 文本, 3 图片, 4 动画,视频, 5 音频, 6 Office软件.\n"
    "A folder is taken only with --recursive: its files, in all subfolders, each recorded with the\n"
    "folder it lies in. Hidden files and folders are left out.\n"
    "\n"
    "When the same user has imported a file of that name from that folder before:\n"
    "  skip       leave the library as it is (the default)\n"
    "  overwrite  point the earlier item at the new copy and delete the earlier copy\n"
    "  rename     record the new file as 'NAME (2)', 'NAME (3)', ... whichever is free\n"
    "  fail       leave the library as it is and count the file as failed\n"
    "\n"
    "Prints one line per file, STATUS<TAB>PATH[<TAB>DETAIL] with STATUS added, replaced, skipped\n"
    "or failed, then the summary 'added N, replaced N, skipped N, failed N'.\n"
    "Exit code 1 when some file failed.\n"
    "\n" LUMORADB_LOGIN_HELP;

// The place of --user decides its meaning: before the command it is the account, after it the text
// to search importers for. runList enforces the choices shown in the usage lines: at most one of
// the searches, no --kind with the search by user, and --folders only together with --kind. With
// none of them the whole library is listed.
inline const char kListHelp[] =
    "Usage: lumoradb [--user NAME] list [--kind N] [--folder PATH | --name TEXT | --user TEXT |\n"
    "                                    --text WORDS | --folders] [--format table|csv|json]\n"
    "\n"
    "Lists library items with the queries of the browse and search windows.\n"
    "  --kind N        items of one kind (1 to 6)\n"
    "  --folder PATH   items imported from PATH (the browse window's match: '*', '%' and '_'\n"
    "                  are wildcards); with --kind, of that kind\n"
    "  --name TEXT     items whose file name contains TEXT; with --kind, of that kind\n"
    "  --user TEXT     items whose importing user contains TEXT (after the command; the account\n"
    "                  to log in as goes before it)\n"
    "  --text WORDS    items whose documents contain every word of WORDS (a part in double quotes\n"
    "                  is one word, spaces and all); with --kind, of that kind. Only documents\n"
    "                  whose text was read are found (see 'index')\n"
    "  --folders       the source folders of --kind N, as the browse window lists them\n"
    "  --format F      table (default), csv or json\n"
    "Letter case does not matter. Columns: item (the stored name that export and remove take),\n"
    "name, kind, folder, user, date. In the table a control character shows as \\xHH and a\n"
    "long value runs on into the next column; csv and json hold every value as it is.\n"
    "\n" LUMORADB_LOGIN_HELP;

// runExport creates DIR with its missing parents and names no level, since it asks for nothing
// beyond the login. Items are saved one after another, so two items with the same file name meet
// in DIR: the second finds the first one's file there and fails, unless --force is given.
inline const char kExportHelp[] =
    "Usage: lumoradb export --to DIR [--force] ITEM...\n"
    "\n"
    "Saves a copy of each item (given by its stored name, see 'list') into DIR under the item's\n"
    "file name (a control character in it written as '_'). An existing file is never replaced\n"
    "without --force.\n"
    "Prints 'exported<TAB>ITEM<TAB>FILE' per item; exit code 1 when some item failed.\n"
    "\n" LUMORADB_LOGIN_HELP;

// ITEM is the first column of 'list' and not the file name, because items from different folders
// can share a file name. "Levels 1 and 2" matches the RequireLevel(2, ...) call in runRemove: a
// lower number means more rights, and 2 is the highest number let in.
inline const char kRemoveHelp[] =
    "Usage: lumoradb remove ITEM...\n"
    "\n"
    "Deletes each item (given by its stored name, see 'list'): its rows and its stored copy go into\n"
    "the library's trash, as with the delete command of the result list (see 'trash'); levels 1\n"
    "and 2.\n"
    "Prints 'removed<TAB>ITEM' per item; exit code 1 when some item failed.\n"
    "\n" LUMORADB_LOGIN_HELP;

// The text follows the order of work in runCheck: the schema first and without a login, then the
// login, then the rows and the stored copies. Without --repair a foreign object ends the run right
// there, so none of the later line types can appear beside a 'foreign' line; with --repair the
// objects are removed and the same run goes on to the rest.
inline const char kCheckHelp[] =
    "Usage: lumoradb check [--repair]\n"
    "\n"
    "Checks the library's integrity and prints one line per problem. First, before anyone logs in,\n"
    "the schema of a library file: a table, index, trigger or view that Lumora does not make is\n"
    "reported as 'foreign<TAB>TYPE NAME<TAB>...', and the library is not opened further (exit 1).\n"
    "Then:\n"
    "  missing<TAB>ITEM<TAB>NAME        a row whose stored copy is not in the store\n"
    "  orphan<TAB>FILE                  a file in the store that no row names\n"
    "  escaping<TAB>ITEM<TAB>NAME       a row whose stored name points outside the store\n"
    "  in-store<TAB>FILE<TAB>...        the copy of an item in the trash, still in the store\n"
    "  trash-missing<TAB>ITEM<TAB>NAME  an item in the trash whose copy is nowhere\n"
    "  trash-orphan<TAB>FILE            a file in the trash folder that no item in the trash names\n"
    "  not-a-file<TAB>NAME<TAB>...      a link, folder or special file where a stored copy or a\n"
    "                                   file of the store should be; never read, moved or deleted\n"
    "  trash-not-a-file<TAB>NAME<TAB>... the same in the trash\n"
    "then the summary 'missing N, orphans N, escaping N' (with ', trash missing N, trash orphans N'\n"
    "when the trash has problems, ', not files N' when there are such entries). Exit code 1 when a\n"
    "problem is left.\n"
    "\n"
    "  --repair  move the orphan files into the quarantine (Quarantine/ beside the store folder of a\n"
    "            library file, .lumora-quarantine/ inside the store folder of a server library),\n"
    "            and the copies of items in the trash into the trash; the trash a server library\n"
    "            of an older version kept beside its store folder is taken in first, 'adopted'\n"
    "            (levels 1 and 2); the summary then counts\n"
    "            of items in the trash into the trash (levels 1 and 2); the summary then counts\n"
    "            the files moved as 'quarantined N'. Nothing is deleted: rows with a missing copy\n"
    "            and escaping rows are only reported. A file that an import in progress holds, on\n"
    "            this or another workstation, stays, reported as 'orphan<TAB>FILE<TAB>an import in\n"
    "            progress holds it; left in place'; so does an orphan changed in the last ten\n"
    "            minutes, and one whose lock the file system cannot test.\n"
    "            Objects of the schema that Lumora does not make are removed first, each reported\n"
    "            as 'removed<TAB>TYPE NAME<TAB>...'; this needs no login, as a login would run them.\n"
    "\n" LUMORADB_LOGIN_HELP;

// With --password-stdin the order of the input lines matters for add and passwd: line one is the
// password of the account that logs in, line two the new password. The last account of level 1 is
// kept because this command is open to level 1 only, and without such an account nobody could
// manage the others.
inline const char kUsersHelp[] =
    "Usage: lumoradb users list [--format table|csv|json]\n"
    "       lumoradb users add NAME --level N\n"
    "       lumoradb users remove NAME\n"
    "       lumoradb users passwd NAME\n"
    "\n"
    "Manages the accounts by the rules of the user management window; level 1 only.\n"
    "Levels: 1 超级管理员, 2 管理员, 3 普通用户. A name in use is refused; the last account of\n"
    "level 1 cannot be removed. The new password of add and passwd is typed twice at the terminal,\n"
    "or read from the line of standard input after the login password with --password-stdin.\n"
    "list prints name, level, levelName and password: hash, plain (an older version's value, stored\n"
    "as a hash at the next login), none or unusable (a damaged or foreign hash); the last two refuse\n"
    "every login until passwd gives the account a new password, and are also told on standard error.\n"
    "\n" LUMORADB_LOGIN_HELP;

inline const char kConvertHelp[] =
    "Usage: lumoradb convert OLD --user NAME [--password-stdin] [--to DIR] [--code-page NAME]\n"
    "       lumoradb convert OLD --user NAME [--password-stdin] --to URI --store DIR [--code-page NAME]\n"
    "\n"
    "Converts a library of the old Windows program into a new Lumora library. OLD is its Data.mdb\n"
    "(a Microsoft Access file) or the folder that holds it; the old library is only read.\n"
    "Only a super administrator (level 1) of the old library converts it: --user NAME and its\n"
    "password there, typed at the terminal or read from standard input with --password-stdin, are\n"
    "checked against its tblUser before anything is written.\n"
    "Every row of tblAttachment and tblUser is taken as stored; plain passwords stay as they are\n"
    "and become hashes at each account's first login. The stored copies in OLD's Attachment\n"
    "folder are matched to the rows without regard to letter case (a row takes the name of the\n"
    "file that is there) and copied into the new library.\n"
    "\n"
    "  --to DIR          the new library's folder; it must not exist or be empty (default: the\n"
    "                    old library's folder name followed by '-lumora', beside that folder)\n"
    "  --to URI          an empty database on a PostgreSQL server (postgresql://host/dbname);\n"
    "                    the new library's store folder is then --store DIR, new or empty\n"
    "  --code-page NAME  the character set of text in Access 97 (Jet 3) files, as iconv names it\n"
    "                    (default GB18030; for example CP1252 or 936)\n"
    "  --user NAME       a level-1 account of the old library\n"
    "  --password-stdin  read its password from the first line of standard input\n"
    "  --help            show this text\n"
    "\n"
    "Prints 'case-fix<TAB>STORED<TAB>FILE', 'missing<TAB>STORED' and 'not-converted<TAB>ROW: REASON'\n"
    "lines, then the summary 'items N, accounts N, copies found N, case fixes N, missing copies N,\n"
    "rows not converted N'. A file that is not an old library, or one that cannot be read, is\n"
    "refused and nothing is written.\n";

// Has the signature of Command::run, as RunTrash and RunIndex have, so that a row of a command
// table can hold its address. Changing that signature means changing all of them together.
int RunUsers(const ParsedArgs& args, CliIo& io);

// The limit of --older-than includes the day itself: with the default of 30 an item removed 30
// days ago goes and one removed 29 days ago stays. An item is named here by the same stored name
// that 'remove' was given, and as that name stays taken, it still points at one item while the
// item lies in the trash.
inline const char kTrashHelp[] =
    "Usage: lumoradb trash list [--format table|csv|json]\n"
    "       lumoradb trash restore ITEM...\n"
    "       lumoradb trash empty [--older-than DAYS]\n"
    "\n"
    "The trash holds the items that 'remove' and the windows' delete command took out of the\n"
    "library, with their stored copies (the folder Trash beside the store). Their stored names stay\n"
    "taken until the trash is emptied. Levels 1 and 2.\n"
    "  list     the items in the trash: item, name, kind, folder, user, removed, by\n"
    "  restore  put items (by stored name) back into the library; refused when an item there has\n"
    "           the stored name, or the same user, file name and folder\n"
    "  empty    delete for good the items removed DAYS days ago or earlier (default 30; 0 empties\n"
    "           the whole trash)\n"
    "Prints 'restored<TAB>ITEM' or 'emptied<TAB>ITEM' per item; exit code 1 when some item failed.\n"
    "\n" LUMORADB_LOGIN_HELP;

// ParseArgs knows no sub-commands: in "trash restore ITEM" the word restore is simply the first
// positional word and ITEM the second.
int RunTrash(const ParsedArgs& args, CliIo& io);

// A document that could not be read is recorded with its reason and passed over by later runs, so
// running the command again does not try it once more. In --status the waiting count includes
// items being read at that moment, so a number above zero can also mean that an indexer on another
// workstation is at work.
inline const char kIndexHelp[] =
    "Usage: lumoradb index [--status]\n"
    "\n"
    "Reads the text of the documents in the library that have none yet into the library's index\n"
    "of their content, which every workstation shares (see 'list --text'). Indexers on several\n"
    "workstations may run at once: each item is read by one of them. Text files (UTF-8, UTF-16,\n"
    "GB18030 and other encodings), web pages, PDF files and Office documents are read; older Office\n"
    "files (.doc, .xls, .ppt) only where LibreOffice is installed. A document larger than 64 MB,\n"
    "one whose reading takes longer than a minute and one that cannot be read are left without text\n"
    "and reported; they are not read again.\n"
    "Prints 'no-text<TAB>NAME<TAB>REASON' for each document that could not be read, then\n"
    "'indexed N, without text N'; on a terminal, the progress on standard error.\n"
    "  --status  only show how far the index is: items, with text, without text, waiting (of\n"
    "            which being read now), then the documents that could not be read, with the reason\n"
    "\n" LUMORADB_LOGIN_HELP;

int RunIndex(const ParsedArgs& args, CliIo& io);

// Prints one result line STATUS<TAB>SUBJECT[<TAB>DETAIL]. Names from the library or the disk may
// hold any character: they are shown readable and can never break the line.
void ReportLine(CliIo& io, const QString& status, const QString& subject, const QString& detail = QString());
// A "failed" result line, and the same on the error stream.
void ReportFailure(CliIo& io, const QString& subject, const QString& message);

} // namespace lumoradb
