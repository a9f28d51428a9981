/*
 * Lets the user search the library, tick results and copy the ticked items into a fresh folder on
 * the desktop. The search fills the result list, and the build then reads ticks, names and storage
 * keys back from that list row by row. The new folder's path is handed on through
 * AppState.BuiltFolder, which has to be set before the demo window is opened, because that window
 * reads it while it is being constructed.
 */
#include "frmBuild.h"
#include "Twips.h"
#include "WindowPlacement.h"

#include "ItemActions.h"
#include "ResultList.h"
#include "frmDemo.h"
#include "AppState.h"
#include "modSystemFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QResizeEvent>

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>

namespace {
const QString SeriesName = QStringLiteral("生成的积件文件夹");

// Creates `path` as a new folder; throws with the system's message when that fails.
void makeFolder(const QString& path)
{
    // mkdir also fails when the name already exists, so a folder created by someone else after the
    // name was chosen is reported and never shared.
    if (::mkdir(QFile::encodeName(path).constData(), 0777) != 0)
        throw LumoraError(path + QStringLiteral(": ") + qt_error_string(errno));
}
} // namespace

QString SafeFileName(const QString& fileName)
{
    // Only '/' separates here: a backslash is an ordinary character of a file name.
    QString name = fileName.mid(fileName.lastIndexOf(QLatin1Char('/')) + 1);
    for (QChar& c : name)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('_');
    if (name.isEmpty())
        return QStringLiteral("_");
    // An empty name would pass this test too (0 == 0), so it is handled before. "docs/.." has
    // become ".." by now and ends as "__".
    if (name.count(QLatin1Char('.')) == name.size())
        name.fill(QLatin1Char('_')); // "." and ".." name the folder itself or its parent
    return name;
}

frmBuild::frmBuild(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmBuild"));
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose); // closing discards inputs, results, ticks and sort state
    setWindowTitle(QStringLiteral("积件组合"));
    resize(twips(10215), twips(5925));

    m_search = SearchPanel::create(this);
    m_search.cmdFind->move(twips(7320), 0);
    m_search.cmdCancel->move(twips(9240), 0);
    m_cmdBuild = new QPushButton(QStringLiteral("组合积件"), this);
    m_cmdBuild->setObjectName(QStringLiteral("cmdBuild"));
    m_cmdBuild->setGeometry(twips(8280), 0, twips(900), twips(300));
    m_cmdBuild->setAutoDefault(false);

    m_lvw = new ResultList(this, true, ResultList::MenuTrigger::RightButtonRelease);
    m_lvw->setGeometry(twips(120), twips(360), twips(8175), twips(5415));
    m_lvw->RefreshResults = [this] { cmdFind_Click(); };

    connect(m_search.cmdFind, &QPushButton::clicked, this, guarded([this](auto&&...) { cmdFind_Click(); }));
    connect(m_cmdBuild, &QPushButton::clicked, this, guarded([this](auto&&...) { cmdBuild_Click(); }));
    connect(m_search.cmdCancel, &QPushButton::clicked, this, guarded([this](auto&&...) { cmdCancel_Click(); }));

    CentreOnScreen(this);
}

void frmBuild::cmdFind_Click()
{
    m_search.search(*m_lvw);
}

void frmBuild::cmdCancel_Click()
{
    close();
}

void frmBuild::cmdBuild_Click()
{
    const QString desk = DesktopFolder();
    // The lookup can give an empty path or one that could not be created; either stops the build
    // before anything is written.
    if (desk.isEmpty() || !QFileInfo(desk).isDir())
        throw LumoraError(QStringLiteral("找不到桌面文件夹,无法构造积件!"));

    // The first free name of the series; anything in the way, a file too, counts as taken.
    QString folder;
    // The first try has no number: with the bare name and "1" taken, the folder gets the suffix
    // "2".
    for (int n = 0;; ++n) {
        folder = desk + QLatin1Char('/') + SeriesName + (n == 0 ? QString() : QString::number(n));
        const QFileInfo there(folder);
        // exists() follows links and is false for a dangling one, yet mkdir would still fail on
        // it; hence the separate link test.
        if (!there.exists() && !there.isSymLink())
            break;
    }
    makeFolder(folder);
    AppState.BuiltFolder = folder;

    int ticked = 0;
    for (int row = 0; row < m_lvw->rowCount(); ++row) {
        if (!m_lvw->isChecked(row))
            continue;
        // Counts ticks, not finished copies, so the folder is removed below only when no row was
        // ticked.
        ++ticked;
        const QString name = m_lvw->text(row);
        const QString stored = m_lvw->key(row);
        if (!StoredCopyExists(stored)) {
            ShowMessage(QStringLiteral("附件库中不存在原文件,") + name + QStringLiteral("文件组成积件失败失败!"),
                        Msg::Information);
            continue;
        }
        try {
            // SafeFileName keeps the target directly inside the folder: "a/b.txt" is saved as
            // "b.txt".
            SaveItemCopy(stored, folder + QLatin1Char('/') + SafeFileName(name));
        } catch (const LumoraError& e) {
            // One item that cannot be copied does not stop the build.
            ShowMessage(name + QStringLiteral("组成积件失败:") + e.message(), Msg::Information);
        }
    }

    if (ticked == 0) {
        // rmdir removes only an empty folder, which this one still is, as no row reached the copy.
        QDir().rmdir(folder);
        ShowMessage(QStringLiteral("构造失败,没有选择文件无法构造!"), Msg::Information);
        return;
    }
    if (ShowMessage(QStringLiteral("构造成功,积件文件夹保存在") + folder + QStringLiteral("\r\n\r\n") +
                        QStringLiteral("是否现在查看演示?"),
                    Msg::YesNo | Msg::Exclamation) == Msg::IdYes)
        frmDemo::ShowDemo();
}

void frmBuild::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isMinimized())
        return;
    const int h = height() - twips(400);
    const int w = width() - twips(100);
    // A window smaller than the margins would give a negative size; the list then keeps its last
    // one.
    if (h > 0 && w > 0)
        m_lvw->resize(w, h);
}
