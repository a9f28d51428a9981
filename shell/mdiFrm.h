#pragma once

#include "WindowFactory.h"

#include <QHash>
#include <QMainWindow>
#include <QPointer>

class QAction;
class QMdiArea;
class QMenu;

// The main window of a run: a multiple-document window whose menu leads to every other window.
class mdiFrm : public QMainWindow
{
    Q_OBJECT
public:
    explicit mdiFrm(QWidget* parent = nullptr);

    QMdiArea* mdiArea() const { return m_mdiArea; }
    // The menu item named `name` (mnu_AddText, ...), or nullptr.
    QAction* item(const QString& name) const { return m_items.value(name); }

private:
    void MDIForm_Load();
    void buildMenus();
    QMenu* addMenu(const QString& name, const QString& caption);
    QAction* addItem(QMenu* menu, const QString& name, const QString& caption, const QKeySequence& shortcut = {});
    void applyLevelRule();

    // Writes the hand-over fields and opens a new import window inside this one.
    // An empty `patternKey` stands for the fixed pattern "*.*".
    void importCommand(const QString& patternKey, const QString& title, int kind);
    void browseCommand(const QString& title, int kind);
    // Shows the one window of `kind`, creating it first when there is none.
    QWidget* showSingleWindow(WindowKind kind, QPointer<QWidget>& slot, bool insideMain);

    void mnu_Exit_Click();
    void mnu_LoginAgain_Click();
    void mnu_About_Click();

    QMdiArea* m_mdiArea = nullptr;
    QHash<QString, QAction*> m_items;
    QPointer<QWidget> m_frmUser;
    QPointer<QWidget> m_frmSetting;
    QPointer<QWidget> m_frmBuild;
    QPointer<QWidget> m_frmFind;
    QPointer<QWidget> m_frmAbout;
    QPointer<QWidget> m_frmTrash;
};
