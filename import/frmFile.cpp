/*
 * Shows a window in which files are picked from folders or dropped, gathered in a list and
 * imported in one batch. A change of folder goes through setDirPath, which refills the folder
 * tree, the drive box and the file list in that order. Every way of choosing a file ends in
 * AddFileToList, which keeps the visible rows and the m_rows lookup in step. Items carry the path
 * or name in its raw form for opening, while the user sees the ShownName text. The start button
 * copies the chosen paths into an ImportBatch and matches the outcomes to them by position.
 */
#include "frmFile.h"
#include "ContentIndexer.h"
#include "WindowMemory.h"
#include "WindowPlacement.h"
#include "Twips.h"

#include "ImportFile.h"
#include "IsFileOpen.h"
#include "RawNames.h"
#include "AppState.h"
#include "modIni.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMdiSubWindow>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QStyle>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <vector>
#include <cerrno>
#include <cstring>

#include <dirent.h>
#include <pwd.h>
#include <unistd.h>

namespace {

// Holds the raw text that opens the file or folder. In the folder tree and the chosen list this is
// a full path, in the file list just the name, which fullPath completes.
constexpr int kPathRole = Qt::UserRole;

QString systemMessage(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// 0 when the folder can be listed, the system's error otherwise.
int FolderError(const QString& folder)
{
    // Really opens the folder instead of looking at its permission bits, so the answer covers
    // whatever can make a listing fail. Raw names are opened by their bytes.
    DIR* dir = ::opendir(NativeName(folder).constData());
    if (!dir)
        return errno;
    ::closedir(dir);
    return 0;
}

QString UserName()
{
    if (const passwd* pw = ::getpwuid(::getuid()))
        return QString::fromLocal8Bit(pw->pw_name);
    return qEnvironmentVariable("USER");
}

QString LastComponent(const QString& path)
{
    const int cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

bool IsInside(const QString& folder, const QString& root)
{
    // The root needs its own case, since adding a separator would give "//". For other roots the
    // separator keeps "/home/anna" from counting as inside "/home/ann".
    if (root == QLatin1String("/"))
        return folder.startsWith(QLatin1Char('/'));
    return folder == root || folder.startsWith(root + QLatin1Char('/'));
}

QRegularExpression PatternExpression(const QString& pattern)
{
    // Built once per pattern list: compiling an expression costs far more than matching it.
    QString rx;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('*'))
            rx += QStringLiteral(".*");
        else if (c == QLatin1Char('?'))
            rx += QLatin1Char('.');
        else
            rx += QRegularExpression::escape(QString(c));
    }
    // Anchored, so the pattern has to cover the whole name: "*.txt" does not take "a.txt.bak". The
    // dot option lets the wildcards pass a line break, which a file name may contain.
    return QRegularExpression(QRegularExpression::anchoredPattern(rx),
                              QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
}

// A pattern list made ready for matching many names.
class FilePatterns
{
public:
    explicit FilePatterns(const QStringList& patterns)
    {
        for (const QString& pattern : patterns) {
            // For "*.*" the second expression comes from "*", so a name such as "README" matches
            // as well.
            m_expressions << PatternExpression(pattern);
            // As on the desktop the patterns come from, "x.*" also takes a name without extension.
            if (pattern.endsWith(QLatin1String(".*")))
                m_expressions << PatternExpression(pattern.left(pattern.size() - 2));
        }
        // Compiles the expressions now, as one set is matched against every name of a folder.
        for (QRegularExpression& e : m_expressions)
            e.optimize();
    }
    bool matches(const QString& fileName) const
    {
        // An empty list matches nothing, so a window given no patterns lists no files.
        return std::any_of(m_expressions.cbegin(), m_expressions.cend(),
                           [&](const QRegularExpression& e) { return e.match(fileName).hasMatch(); });
    }

private:
    QList<QRegularExpression> m_expressions;
};

// The size of a copy in words of the window's language.
QString SizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 字节").arg(bytes);
    static const char* const units[] = {"KB", "MB", "GB", "TB"};
    // Starts at KB and moves up a unit while 1024 or more remain: 1536 gives "1.5 KB", 1048576
    // gives "1.0 MB". TB is the last unit, and larger values just grow in it.
    double value = double(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

} // namespace

namespace FileWindow {

// A label that reports a click, as the ">>" and "<<" captions do.
class ClickLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;
Q_SIGNALS:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        QLabel::mouseReleaseEvent(event);
        // The button must be released over the label, so a press can be called off by dragging
        // away before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            Q_EMIT clicked();
    }
};

// The file list: moving the chosen entry with the keyboard counts as a click on it.
class FileListBox : public QListWidget
{
    Q_OBJECT
public:
    using QListWidget::QListWidget;
Q_SIGNALS:
    void movedByKeyboard();

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The row is compared around the base class's handling, so a key that leaves the current
        // row where it was, such as Down on the last entry, reports nothing. A reported move adds
        // the file, as a click would.
        const int before = currentRow();
        QListWidget::keyPressEvent(event);
        if (currentRow() != before && currentRow() >= 0)
            Q_EMIT movedByKeyboard();
    }
};

// The chosen-files list; takes local files dropped from a file manager.
class ChosenFileList : public QTreeWidget
{
    Q_OBJECT
public:
    explicit ChosenFileList(QWidget* parent) : QTreeWidget(parent)
    {
        setAcceptDrops(true);
        // The viewport covers the list's area and is where drags arrive, so it has to accept them
        // too.
        viewport()->setAcceptDrops(true);
        setDragDropMode(QAbstractItemView::DropOnly);
    }
Q_SIGNALS:
    void filesDropped(const QStringList& paths);

protected:
    static QStringList localFiles(const QMimeData* data)
    {
        QStringList files;
        // Folders, remote addresses and missing files are left out. A mixed drop is therefore
        // taken for the files it holds and refused only when none remain.
        if (data && data->hasUrls())
            for (const QUrl& url : data->urls())
                if (const QString file = LocalFileOf(url); !file.isEmpty() && IsFileAt(file))
                    files << file;
        return files;
    }
    void dragEnterEvent(QDragEnterEvent* event) override
    {
        if (!localFiles(event->mimeData()).isEmpty())
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dragMoveEvent(QDragMoveEvent* event) override
    {
        // Answered here again, because the base class would ask the item model, which does not
        // know file addresses.
        if (!localFiles(event->mimeData()).isEmpty())
            event->acceptProposedAction();
        else
            event->ignore();
    }
    void dropEvent(QDropEvent* event) override
    {
        const QStringList files = localFiles(event->mimeData());
        if (files.isEmpty()) {
            event->ignore();
            return;
        }
        // The base class is not called, so the view inserts no rows of its own; the window adds
        // them when it gets the signal.
        event->acceptProposedAction();
        Q_EMIT filesDropped(files);
    }
};

} // namespace FileWindow

using namespace FileWindow;

frmFile::frmFile(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmFile"));
    RememberPlacement(this);
    resize(sizeHint());

    m_Drive1 = new QComboBox(this);
    m_Drive1->setObjectName(QStringLiteral("Drive1"));
    // Takes the height the style asks for when 300 twips would cut off the text.
    m_Drive1->setGeometry(twips(120), twips(240), twips(3495), qMax(twips(300), m_Drive1->sizeHint().height()));

    m_Dir1 = new QTreeWidget(this);
    m_Dir1->setObjectName(QStringLiteral("Dir1"));
    m_Dir1->setGeometry(twips(120), twips(600), twips(3495), twips(2190));
    m_Dir1->setHeaderHidden(true);
    m_Dir1->setRootIsDecorated(false);
    m_Dir1->setIndentation(10);
    m_Dir1->setItemsExpandable(false);
    m_Dir1->setExpandsOnDoubleClick(false);

    m_File1 = new FileListBox(this);
    m_File1->setObjectName(QStringLiteral("File1"));
    m_File1->setGeometry(twips(120), twips(2880), twips(3495), twips(2250));
    m_File1->setSelectionMode(QAbstractItemView::SingleSelection);

    m_lblRight = new ClickLabel(QStringLiteral(">>"), this);
    m_lblRight->setObjectName(QStringLiteral("lblRight"));
    m_lblRight->setGeometry(twips(3600), twips(3120), twips(255), twips(255));
    m_lblRight->setCursor(Qt::PointingHandCursor);
    m_lblRight->setAlignment(Qt::AlignCenter);

    m_lblLeft = new ClickLabel(QStringLiteral("<<"), this);
    m_lblLeft->setObjectName(QStringLiteral("lblLeft"));
    m_lblLeft->setGeometry(twips(3600), twips(4800), twips(255), twips(255));
    m_lblLeft->setCursor(Qt::PointingHandCursor);
    m_lblLeft->setAlignment(Qt::AlignCenter);

    m_lvw = new ChosenFileList(this);
    m_lvw->setObjectName(QStringLiteral("lvw"));
    m_lvw->setGeometry(twips(3840), twips(240), twips(3615), twips(5055));
    m_lvw->setToolTip(QStringLiteral("双击,取消文件的选择"));
    m_lvw->setColumnCount(3);
    m_lvw->setHeaderLabels({QString(), QString(), QString()});
    m_lvw->setRootIsDecorated(false);
    // Only the first column is filled: it takes the width, the two empty ones stay narrow.
    m_lvw->header()->setStretchLastSection(false);
    m_lvw->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_lvw->header()->resizeSection(1, 24);
    m_lvw->header()->resizeSection(2, 24);
    m_lvw->setIconSize(QSize(16, 16));
    m_lvw->setSelectionMode(QAbstractItemView::SingleSelection);

    m_cmdStart = new QPushButton(QStringLiteral("开始导入"), this);
    m_cmdStart->setObjectName(QStringLiteral("cmdStart"));
    m_cmdStart->setGeometry(twips(5400), twips(5400), twips(900), twips(300));

    m_cmdCancel = new QPushButton(QStringLiteral("取消"), this);
    m_cmdCancel->setObjectName(QStringLiteral("cmdCancel"));
    m_cmdCancel->setGeometry(twips(6480), twips(5400), twips(900), twips(300));

    // Load: the hand-over fields are read once; later commands do not change this window.
    for (const QString& p : AppState.DialogPattern.split(QLatin1Char(';'))) {
        // "*.doc; *.txt;" gives two patterns: the blanks go, and the empty piece after the last
        // semicolon is dropped.
        const QString pattern = p.trimmed();
        if (!pattern.isEmpty())
            m_patterns << pattern;
    }
    setWindowTitle(AppState.DialogTitle);
    // Kept as text on the list and read back by kind() when the import starts.
    m_lvw->setProperty("Tag", QString::number(AppState.DialogKind));

    // The drives must be in the box before the first setDirPath, which looks there for the volume
    // of the folder.
    fillDrives();
    // The lists start at the working folder, or at the program's own when that cannot be read.
    const QString start = FolderError(QDir::currentPath()) == 0 ? QDir::currentPath() : AppFolder();
    // setDirPath throws when the folder cannot be read, so it runs inside guard like the handlers
    // below. They are connected after this first fill, so it does not set them off.
    guard([this, start] { setDirPath(start); });

    connect(m_Drive1, &QComboBox::currentIndexChanged, this, guarded([this](int) { Drive1_Change(); }));
    connect(m_Dir1, &QTreeWidget::itemActivated, this, guarded([this](QTreeWidgetItem* item, int) {
                // The path is read into a string of its own before the call, since setDirPath
                // clears the tree and deletes this very item.
                if (item)
                    setDirPath(item->data(0, kPathRole).toString());
            }));
    connect(m_File1, &QListWidget::itemClicked, this, guarded([this](QListWidgetItem*) { File1_Click(); }));
    connect(m_File1, &FileListBox::movedByKeyboard, this, guarded([this] { File1_Click(); }));
    connect(m_lblRight, &ClickLabel::clicked, this, guarded([this] { lblRight_Click(); }));
    connect(m_lblLeft, &ClickLabel::clicked, this, guarded([this] { lblLeft_Click(); }));
    connect(m_lvw, &QTreeWidget::itemDoubleClicked, this,
            guarded([this](QTreeWidgetItem* item, int) { lvw_DblClick(item); }));
    connect(m_lvw, &ChosenFileList::filesDropped, this, guarded([this](const QStringList& paths) { lvw_Drop(paths); }));
    connect(m_cmdStart, &QPushButton::clicked, this, guarded([this](bool) { cmdStart_Click(); }));
    connect(m_cmdCancel, &QPushButton::clicked, this, guarded([this](bool) { cmdCancel_Click(); }));
}

frmFile::~frmFile() = default;

QSize frmFile::sizeHint() const
{
    // The design's outer size less the frame and caption it was measured with.
    return {twips(7560 - 120), twips(5685 - 450)};
}

int frmFile::kind() const
{
    return m_lvw->property("Tag").toString().toInt();
}

QStringList frmFile::chosenFiles() const
{
    // The order is that of the rows, which is the order in which the files were added.
    // cmdStart_Click relies on it to match outcomes to files.
    QStringList keys;
    for (int i = 0; i < m_lvw->topLevelItemCount(); ++i)
        keys << m_lvw->topLevelItem(i)->data(0, kPathRole).toString();
    return keys;
}

bool frmFile::MatchesPattern(const QString& fileName, const QStringList& patterns)
{
    // Compiles the patterns on each call. For many names build one FilePatterns, as fillFiles
    // does.
    return FilePatterns(patterns).matches(fileName);
}

void frmFile::fillDrives()
{
    // The root always comes first, so any absolute folder belongs to at least one entry of the
    // box.
    QStringList roots{QStringLiteral("/")};
    const QString home = QDir::homePath();
    if (home != QLatin1String("/") && FolderError(home) == 0)
        roots << home;
    // Removable media: /media/<user>/<label> and /run/media/<user>/<label> as desktops mount
    // them, /media/<name> as system-wide mounters do. Volumes of other users are not readable.
    const QStringList mediaFolders{QStringLiteral("/media/"), QStringLiteral("/run/media/") + UserName() + QLatin1Char('/')};
    // Collected apart from the other roots, so that sorting leaves "/" and the home folder in
    // front. A volume mounted somewhere else is still reachable through "/".
    QStringList media;
    for (const QStorageInfo& volume : QStorageInfo::mountedVolumes()) {
        const QString root = volume.rootPath();
        const bool removable = std::any_of(mediaFolders.begin(), mediaFolders.end(),
                                           [&](const QString& f) { return root.startsWith(f); });
        if (removable && volume.isReady() && FolderError(root) == 0 && !media.contains(root))
            media << root;
    }
    media.sort(Qt::CaseInsensitive);
    roots << media;

    // Clearing the box and adding the first entry both change its current index, which would
    // otherwise run Drive1_Change in the middle of the fill.
    const QSignalBlocker block(m_Drive1);
    m_Drive1->clear();
    for (const QString& root : roots)
        m_Drive1->addItem(style()->standardIcon(QStyle::SP_DriveHDIcon), root, root);
}

int frmFile::driveIndexFor(const QString& folder) const
{
    int best = -1;
    int bestLength = -1;
    for (int i = 0; i < m_Drive1->count(); ++i) {
        const QString root = m_Drive1->itemData(i).toString();
        // The longest root wins. For "/home/ann/docs" both "/" (1 character) and "/home/ann" (9)
        // fit, and the second is taken.
        if (IsInside(folder, root) && root.size() > bestLength) {
            best = i;
            bestLength = int(root.size());
        }
    }
    return best;
}

void frmFile::showDriveOf(const QString& folder)
{
    const int index = driveIndexFor(folder);
    if (index < 0)
        return;
    // Without the blocker, setting the index would run Drive1_Change, which calls setDirPath
    // again.
    const QSignalBlocker block(m_Drive1);
    m_Drive1->setCurrentIndex(index);
    // Remembered per volume, so choosing that volume later returns to this folder instead of its
    // top.
    m_driveFolders.insert(m_Drive1->itemData(index).toString(), folder);
}

void frmFile::setDirPath(const QString& folder)
{
    // Makes the path absolute and resolves dots and doubled slashes, so that "/home/ann/../bob/"
    // becomes "/home/bob". The functions that take the path apart or compare it with a drive's
    // root count on this form.
    QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    // Tested before anything changes: on a throw the window still shows the old folder in all its
    // lists.
    if (const int err = FolderError(clean))
        throw LumoraError(QStringLiteral("%1: %2").arg(clean, systemMessage(err)));
    m_dirPath = clean;
    fillFolders();
    showDriveOf(m_dirPath);
    Dir1_Change();
}

void frmFile::fillFolders()
{
    m_Dir1->clear();
    const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
    const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);

    // The way from the root down to the current folder, then the current folder's subfolders.
    auto* root = new QTreeWidgetItem(m_Dir1, {QStringLiteral("/")});
    root->setIcon(0, open);
    root->setData(0, kPathRole, QStringLiteral("/"));
    QTreeWidgetItem* current = root;
    // Grows by one raw part for each level. For "/home/ann" the items carry "/", "/home" and
    // "/home/ann"; for "/" there are no parts and the root item stays current.
    QString walked;
    for (const QString& part : m_dirPath.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
        walked += QLatin1Char('/') + part;
        auto* item = new QTreeWidgetItem(current, {ShownName(part)});
        item->setIcon(0, open);
        item->setData(0, kPathRole, walked);
        current = item;
    }
    QList<FolderEntry> subfolders = ListFolder(m_dirPath);
    // Hidden subfolders are left out, but a hidden folder on the way down still appears, as those
    // items come from the path and not from a listing.
    subfolders.removeIf([](const FolderEntry& e) { return !e.isFolder || e.name.startsWith(QLatin1Char('.')); });
    std::sort(subfolders.begin(), subfolders.end(), [](const FolderEntry& a, const FolderEntry& b) {
        return ShownName(a.name).compare(ShownName(b.name), Qt::CaseInsensitive) < 0;
    });
    const QString parent = m_dirPath.endsWith(QLatin1Char('/')) ? m_dirPath : m_dirPath + QLatin1Char('/');
    for (const FolderEntry& entry : subfolders) {
        auto* item = new QTreeWidgetItem(current, {ShownName(entry.name)});
        item->setIcon(0, closed);
        item->setData(0, kPathRole, parent + entry.name);
    }
    // The user cannot open or close branches in this tree, so it has to be opened here.
    m_Dir1->expandAll();
    m_Dir1->setCurrentItem(current);
    m_Dir1->scrollToItem(current);
}

void frmFile::fillFiles()
{
    const QSignalBlocker block(m_File1);
    m_File1->clear();
    // Listed by their bytes: a name that is not UTF-8 shows as read in GB18030 and still opens.
    struct Entry
    {
        QString shown, name;
    };
    QList<Entry> names;
    const FilePatterns patterns(m_patterns);
    for (const FolderEntry& entry : ListFolder(m_filePath)) {
        if (!entry.isFile || entry.name.startsWith(QLatin1Char('.')))
            continue;
        // Patterns are tested against the name as shown, so the user's view of the extension
        // decides and not the raw bytes.
        const QString shown = ShownName(entry.name);
        if (patterns.matches(shown))
            names.append({shown, entry.name});
    }
    std::sort(names.begin(), names.end(), [](const Entry& a, const Entry& b) {
        const int c = a.shown.compare(b.shown, Qt::CaseInsensitive);
        // Names that differ only in case get a fixed order from the exact comparison: "A.txt"
        // stands before "a.txt".
        return c != 0 ? c < 0 : a.shown < b.shown;
    });
    for (const Entry& entry : names) {
        auto* item = new QListWidgetItem(entry.shown, m_File1);
        item->setData(kPathRole, entry.name);
    }
}

QString frmFile::fullPath(const QString& fileName) const
{
    return m_filePath.endsWith(QLatin1Char('/')) ? m_filePath + fileName
                                                  : m_filePath + QLatin1Char('/') + fileName;
}

void frmFile::Drive1_Change()
{
    const QString volume = m_Drive1->currentData().toString();
    // A volume not visited yet has no remembered folder, and its root is used. The root is also
    // the way out when the remembered folder has since been removed.
    const QString folder = m_driveFolders.value(volume, volume);
    if (FolderError(folder) == 0 || FolderError(volume) == 0) {
        setDirPath(FolderError(folder) == 0 ? folder : volume);
        return;
    }
    // A volume that cannot be read: back to the program's own volume, without a message.
    const int own = driveIndexFor(QDir::cleanPath(AppFolder()));
    if (own < 0)
        return;
    {
        // Going back to the program's own volume must not run this handler a second time from
        // within itself.
        const QSignalBlocker block(m_Drive1);
        m_Drive1->setCurrentIndex(own);
    }
    const QString ownVolume = m_Drive1->itemData(own).toString();
    const QString ownFolder = m_driveFolders.value(ownVolume, ownVolume);
    if (FolderError(ownFolder) == 0)
        setDirPath(ownFolder);
}

void frmFile::Dir1_Change()
{
    // The file list has its own copy of the folder, and fullPath builds on that copy, so a name is
    // joined to the folder it was listed from.
    m_filePath = m_dirPath;
    fillFiles();
}

void frmFile::File1_Click()
{
    const QListWidgetItem* item = m_File1->currentItem();
    if (item && !item->text().isEmpty())
        AddFileToList(fullPath(item->data(kPathRole).toString()));
}

void frmFile::lblRight_Click()
{
    for (int i = 0; i < m_File1->count(); ++i) {
        const QString name = m_File1->item(i)->data(kPathRole).toString();
        if (name.isEmpty())
            continue;
        // False means that the list is full or the user said no to a file in use; either ends the
        // run. A file that is already listed returns true, so the loop goes on past it.
        if (!AddFileToList(fullPath(name)))
            break;
    }
}

void frmFile::lblLeft_Click()
{
    // clear() deletes the items that m_rows points to, so both must always be emptied together.
    m_lvw->clear();
    m_rows.clear();
}

void frmFile::removeRow(QTreeWidgetItem* item)
{
    // The key is read from the item and has to be taken out before the item is deleted. Deleting
    // it also removes the row from the list.
    m_rows.remove(item->data(0, kPathRole).toString());
    delete item;
}

void frmFile::lvw_DblClick(QTreeWidgetItem* item)
{
    const QList<QTreeWidgetItem*> selected = m_lvw->selectedItems();
    // The selected row goes first; the row that was double-clicked counts only when nothing is
    // selected.
    if (!selected.isEmpty())
        removeRow(selected.first());
    else if (item)
        removeRow(item);
}

void frmFile::lvw_Drop(const QStringList& paths)
{
    for (const QString& path : paths)
        if (!AddFileToList(path))
            break;
}

bool frmFile::AddFileToList(const QString& path)
{
    const QString name = ShownName(LastComponent(path));
    // A path already in the list passes even when the list is full, since it needs no new row. The
    // name is filled in last, so a "%1" inside it is not taken for a marker.
    if (!m_rows.contains(path) && m_lvw->topLevelItemCount() >= MaxRows) {
        ShowMessage(QStringLiteral("一个导入窗口最多只能列出 %1 个文件,%2 未能加入列表。").arg(MaxRows).arg(name),
                    Msg::Information);
        return false;
    }
    if (IsFileOpen(path) &&
        ShowMessage(name + QStringLiteral("文件正处于打开状态,是否继续导入?"), Msg::YesNo | Msg::Question) != Msg::IdYes)
        return false;
    const QIcon icon = AddFileIcon(m_imageList, path);
    // Rows are told apart by full path: files of the same name from two folders get a row each,
    // while the same file chosen twice keeps one.
    if (m_rows.contains(path))
        return true;
    auto* item = new QTreeWidgetItem(m_lvw, {name});
    item->setData(0, kPathRole, path);
    item->setIcon(0, icon);
    // The list's hint stays reachable over every row; the row adds where its file is.
    item->setToolTip(0, m_lvw->toolTip() + QLatin1Char('\n') + ShownName(path));
    m_rows.insert(path, item);
    return true;
}

namespace {
// The window's questions, each after `showFile` has been told which file it is about.
class WindowResolver final : public DuplicateResolver
{
public:
    explicit WindowResolver(std::function<void(const QString& path)> showFile) : m_showFile(std::move(showFile)) {}
    bool asks() const override { return true; }
    DuplicateDecision resolve(const DuplicateClash& clash) override
    {
        // The progress is set to this file before the question opens, since by then the window may
        // show a later file being copied.
        m_showFile(clash.path);
        return m_questions.resolve(clash);
    }

private:
    QuestionResolver m_questions;
    std::function<void(const QString&)> m_showFile;
};
} // namespace

void frmFile::cmdStart_Click()
{
    if (ShowMessage(QStringLiteral("您确定要将以下的文件导入Lumora中?\r\n\r\n若您导入的程序的很大,需要的时间将很长.."),
                    Msg::YesNo | Msg::Question) != Msg::IdYes)
        return;

    // A fixed copy for the whole run: one index has to mean the same file in keys, labels and
    // outcomes.
    const QStringList keys = chosenFiles();
    const int count = int(keys.size());
    const int kindCode = kind();
    // What became of each file, in the order they were chosen.
    std::vector<ImportOutcome> outcomes;
    bool declined = false; // the user chose not to go on after a file that failed
    if (count > 0) {
        constexpr int kSteps = 1000; // progress steps per file
        QProgressDialog progress(this);
        progress.setObjectName(QStringLiteral("importProgress"));
        progress.setWindowTitle(MessageTitle());
        progress.setWindowModality(Qt::ApplicationModal);
        progress.setCancelButtonText(QStringLiteral("取消"));
        progress.setMinimumDuration(0);
        // Reaching the maximum would otherwise reset and hide the dialog by itself; here it is
        // closed by hand after the batch.
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        progress.setRange(0, count * kSteps);
        progress.show();

        // A file's row, and the question about it, come when its group is written, some files
        // after its copy: the progress shows that file again for the question.
        std::vector<QString> labels(static_cast<size_t>(count));
        WindowResolver resolver([&](const QString& path) {
            // Finds one row at most, as the chosen list holds no path twice. The bar may step back
            // here, to the end of that file's share.
            const int i = int(keys.indexOf(path));
            if (i < 0)
                return;
            progress.setLabelText(labels[size_t(i)]);
            progress.setValue(i * kSteps + kSteps - 1);
        });
        // Declared after the dialog, the labels and the resolver, so it is destroyed before them.
        // Its destructor writes the open group and may still call back into all of these.
        ImportBatch batch(resolver); // the files share their syncs and commits
        batch.onOutcome = [&](const QString&, const ImportOutcome& outcome) { outcomes.push_back(outcome); };
        for (int i = 0; i < count; ++i) {
            // After a cancel the loop adds no more files, but those already copied are still
            // written by close() below.
            if (progress.wasCanceled() || batch.stopped())
                break;
            const QString name = ShownName(LastComponent(keys.at(i)));
            // The name goes in last, so that a percent sign in it cannot be taken for one of the
            // markers.
            const QString head = QStringLiteral("正在导入第 %1 个文件 (共 %2 个): %3").arg(i + 1).arg(count).arg(name);
            labels[size_t(i)] = head;
            progress.setLabelText(head);
            progress.setValue(i * kSteps);
            QCoreApplication::processEvents(); // the dialog's Cancel; other windows are blocked
            // One add() may bring no outcome, or several of earlier files when a group is written.
            // Only those from this position on are new.
            const size_t before = outcomes.size();
            batch.add(keys.at(i), kindCode, [&](qint64 done, qint64 total) {
                // The test of total also prevents a division by zero for an empty file. With i = 2
                // and 2000 of 4000 bytes copied, the bar stands at 2000 + 2000 * 999 / 4000 =
                // 2499.
                if (!progress.wasCanceled() && total > 0) {
                    labels[size_t(i)] =
                        head + QLatin1Char('\n') + QStringLiteral("已复制 %1 / %2").arg(SizeText(done), SizeText(total));
                    progress.setLabelText(labels[size_t(i)]);
                    // Short of the file's full step: its questions come after the copy.
                    progress.setValue(i * kSteps + int(done * (kSteps - 1) / total));
                }
                return true; // a cancel takes effect once this file is in
            });
            // The outcomes come with nothing of the library held; one question for those of one call.
            const auto failed = std::find_if(outcomes.begin() + before, outcomes.end(), [](const ImportOutcome& o) {
                return o.kind == ImportOutcome::Kind::Failed;
            });
            // After the last file there is nothing left to go on with, so its failure is only told
            // in the closing message.
            if (failed != outcomes.end() && i + 1 < count) {
                // The failed file may be an earlier one than the file just added; its place among
                // the outcomes gives its key.
                const QString failedName = ShownName(LastComponent(keys.at(int(failed - outcomes.begin()))));
                // Both texts go into one arg() call, so a marker inside the file name is not
                // replaced by the reason.
                if (ShowMessage(QStringLiteral("%1 没有导入: %2\r\n\r\n是否继续导入其余的文件?").arg(failedName, failed->detail),
                                Msg::YesNo | Msg::Question) != Msg::IdYes) {
                    declined = true;
                    // Drops the files that are copied but not yet recorded; they come back as
                    // Skipped. Rows of groups already written stay.
                    batch.stop();
                    break;
                }
            }
            // Its row may still wait for its group, and the question about it with it.
            progress.setValue((i + 1) * kSteps - 1);
        }
        // Must come before the outcomes are counted, since the last group reports only here. A
        // failure in it brings no question, just a line in the closing message.
        batch.close();
        progress.setValue(count * kSteps);
        progress.close();
        // The new items' text is read while the user goes on.
        IndexInBackground();
    }
    int importedCount = 0;
    QStringList notImported;
    for (int i = 0; i < count; ++i) {
        // A null pointer stands for a file that never reached the batch. After the user declined
        // to go on, such files and the skipped ones are listed by name, without a reason.
        const ImportOutcome* outcome = size_t(i) < outcomes.size() ? &outcomes[size_t(i)] : nullptr;
        const QString name = ShownName(LastComponent(keys.at(i)));
        if (outcome && outcome->imported())
            ++importedCount;
        else if (outcome && outcome->kind == ImportOutcome::Kind::Failed)
            notImported << name + QStringLiteral(": ") + outcome->detail;
        else if (declined)
            notImported << name;
    }
    if (notImported.isEmpty()) {
        ShowMessage(QStringLiteral("导入成功! :) "), Msg::Information + Msg::Exclamation);
        return;
    }
    // The names are appended after arg() has run, so percent signs in them stay as they are.
    ShowMessage(QStringLiteral("导入了%1个文件,以下%2个文件没有导入:\r\n").arg(importedCount).arg(notImported.size()) +
                    notImported.join(QStringLiteral("\r\n")),
                Msg::Exclamation);
}

void frmFile::cmdCancel_Click()
{
    // Inside a multiple-document area the frame goes with the window.
    if (auto* frame = qobject_cast<QMdiSubWindow*>(parentWidget()))
        frame->close();
    else
        close();
}

void frmFile::closeEvent(QCloseEvent* event)
{
    // Nothing of a closed window survives, also when its owner keeps the object.
    lblLeft_Click();
    // Replaced by an empty cache, so icons are gathered afresh if the window is shown again.
    m_imageList = IconCache();
    QWidget::closeEvent(event);
}

void frmFile::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const int sw = width();
    const int sh = height();
    // A size that comes out negative is not applied; the control keeps the one it has.
    if (const int w = sw - m_lvw->x(); w >= 0)
        m_lvw->resize(w, m_lvw->height());
    // Width and height are set separately, so one that is not usable does not hold back the other.
    // At a height of 5235 twips the list becomes 4595 high and ends at 4835, just above the
    // buttons at 4885.
    if (const int h = sh - m_lvw->y() - twips(400); h >= 0)
        m_lvw->resize(m_lvw->width(), h);
    if (const int h = sh - m_File1->y(); h >= 0)
        m_File1->resize(m_File1->width(), h);
    // The buttons follow the bottom edge only; their horizontal places stay as the constructor set
    // them.
    m_cmdStart->move(m_cmdStart->x(), sh - twips(350));
    m_cmdCancel->move(m_cmdCancel->x(), sh - twips(350));
}

#include "frmFile.moc"
