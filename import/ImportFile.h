#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

// Called while a file is copied into the store: bytes copied so far and the file's size.
// Returning false abandons the copy (nothing is left behind and no row is written).
using ImportProgress = std::function<bool(qint64 done, qint64 total)>;

// What became of one file of an import.
struct ImportOutcome
{
    enum class Kind {
        Added,    // a new row names the new copy
        Replaced, // the item that was in the library names the new copy now
        Renamed,  // added under another name: `detail` is that name, without its extension
        Skipped,  // not imported, nothing left behind
        Failed,   // not imported: `detail` is the reason
    };
    Kind kind = Kind::Skipped;
    QString detail;
    bool imported() const { return kind == Kind::Added || kind == Kind::Replaced || kind == Kind::Renamed; }
};

// A file whose user, name and folder are those of an item already in the library.
struct DuplicateClash
{
    QString path;      // the file as given to the import
    QString fileName;  // the name that met the item, with its extension
    QString firstName; // the file's own name, with its extension
    QString extension; // without the dot; empty when the name has none
    int round = 1;     // 1 at the file's first clash, one more at each further name tried
};

struct DuplicateDecision
{
    enum class Kind {
        Overwrite, // the item in the library is pointed at the new copy
        Rename,    // tried again as `text` (without the extension, which the import adds)
        Skip,      // this file is left out
        Stop,      // this file and every one after it in the batch are left out
        Fail,      // this file is left out as failed, `text` the reason
    };
    Kind kind = Kind::Skip;
    QString text;
};

// Decides what a file that is already in the library gets. The import never asks anything itself.
class DuplicateResolver
{
public:
    virtual ~DuplicateResolver() = default;
    // True when resolve() waits for someone's answer: the import then commits its open write step
    // first, so that nothing of the library is locked while the question is up.
    virtual bool asks() const = 0;
    virtual DuplicateDecision resolve(const DuplicateClash& clash) = 0;
};

// The questions of the import window, through the desktop seam: overwrite, else a new name; an
// empty name stops the import.
class QuestionResolver final : public DuplicateResolver
{
public:
    bool asks() const override { return true; }
    DuplicateDecision resolve(const DuplicateClash& clash) override;
};

// `path` may carry bytes that are not UTF-8 (see RawNames.h): the file is opened by its bytes and
// recorded under its shown name and folder.
// Copies the file at `path` into the attachment store and records it in tblAttachment as a
// resource of `kind`, by itself: an ImportBatch of this one file. A clash with an item already
// in the library goes to `resolver`. A failure of the file system or of the library comes back as
// Failed with its message, after anything the import had created is removed.
ImportOutcome ImportFile(const QString& path, int kind, DuplicateResolver& resolver,
                         const ImportProgress& progress = ImportProgress());
// The same with the window's questions.
ImportOutcome ImportFile(const QString& path, int kind, const ImportProgress& progress = ImportProgress());

// The folder part of `path` (up to the last '/'), without the separator; the root folder "/"
// stays "/". Nothing (a null text) when `path` has no folder part. A backslash is an ordinary
// character of a name here.
QString ParentFolder(const QString& path);

// A run of imports (the import window's start button, `lumoradb add` of many files) that shares
// the cost of making copies durable and of committing rows. add() copies a file into the store
// at once, with nothing of the library locked; its row waits in the open group. A group is
// written about once a second, after a number of files, before a large file is copied, and when
// the batch closes: its copies are synced first, then its rows go in in one short write step
// (the duplicate checks and the numbering of renamed files inside it). A clash that needs an
// answer from someone ends the step before the question; the file is tried again in the next
// step with the answer. Every add() gets exactly one outcome through onOutcome, in the order of
// the calls, once its group's step has committed (or failed), never while the library is held.
// A crash loses at most the rows of the open group; their copies are then files no row names,
// for `check --repair`.
class ImportBatch
{
public:
    explicit ImportBatch(DuplicateResolver& resolver);
    // Writes the open group (see close()).
    ~ImportBatch();
    ImportBatch(const ImportBatch&) = delete;
    ImportBatch& operator=(const ImportBatch&) = delete;

    // Copies the file at `path` into the store as a resource of `kind` (see ImportFile). A file
    // that cannot be copied gets its Failed outcome after the rows of the files before it. After
    // stop() nothing is copied: the file is Skipped.
    void add(const QString& path, int kind, const ImportProgress& progress = ImportProgress());
    // Writes the open group's rows; its outcomes are given before this returns. A group whose
    // rows are refused leaves none of them written and removes its copies: its files are Failed.
    // A connection that breaks during the commit is made again and the group's stored names are
    // looked up: found, the group counts as committed; not found, as failed. When the library
    // cannot be reached to tell, the files are Failed and their copies kept, since rows may name them.
    void close();
    // Leaves out every file of the open group and every later one: their copies go, they are Skipped.
    void stop();
    // True after stop(), or after the resolver decided Stop or a new library could not be found.
    bool stopped() const { return m_stopped; }
    // Files copied whose rows wait in the open group.
    int pending() const;

    std::function<void(const QString& path, const ImportOutcome& outcome)> onOutcome;

    struct Group;
    struct Entry;

private:
    void deliver(Entry& entry);
    void writeGroup(Group& group);

    DuplicateResolver& m_resolver;
    std::unique_ptr<Group> m_group;
    bool m_stopped = false;
};
