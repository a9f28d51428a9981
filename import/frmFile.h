#pragma once

#include "modGetIco.h"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace FileWindow {
class ClickLabel;
class FileListBox;
class ChosenFileList;
} // namespace FileWindow

// The import window: drive, folder and file lists on the left, the chosen files on the right,
// and the button that imports them one after the other as the kind it was opened for.
class frmFile : public QWidget
{
    Q_OBJECT
public:
    // The window's load: reads the hand-over fields of AppState once.
    explicit frmFile(QWidget* parent = nullptr);
    ~frmFile() override;

    // Lists `path` among the chosen files unless it is listed already. False only when the user
    // declined a file that another program holds open, or when the list is full.
    bool AddFileToList(const QString& path);

    // The folder of the folder list; setting it lists that folder (and its files). Throws
    // LumoraError with the system's message when the folder cannot be read.
    QString dirPath() const { return m_dirPath; }
    void setDirPath(const QString& folder);
    // The folder whose files the file list shows.
    QString filePath() const { return m_filePath; }
    QStringList patterns() const { return m_patterns; }
    int kind() const;
    // The keys (full paths) of the chosen files, as listed.
    QStringList chosenFiles() const;
    const IconCache& imageList() const { return m_imageList; }

    static constexpr int MaxRows = 32766;

    // The design size, which a frame around the window (a multiple-document area) starts with.
    QSize sizeHint() const override;

    // True when `fileName` matches one of `patterns` ('*' and '?', letter case ignored).
    static bool MatchesPattern(const QString& fileName, const QStringList& patterns);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Drive1_Change();
    void Dir1_Change();
    void File1_Click();
    void lblRight_Click();
    void lblLeft_Click();
    void lvw_DblClick(QTreeWidgetItem* item);
    void lvw_Drop(const QStringList& paths);
    void cmdStart_Click();
    void cmdCancel_Click();

    void fillDrives();
    void fillFolders();
    void fillFiles();
    QString fullPath(const QString& fileName) const;
    int driveIndexFor(const QString& folder) const;
    void showDriveOf(const QString& folder);
    void removeRow(QTreeWidgetItem* item);

    QComboBox* m_Drive1 = nullptr;
    QTreeWidget* m_Dir1 = nullptr;
    FileWindow::FileListBox* m_File1 = nullptr;
    FileWindow::ClickLabel* m_lblRight = nullptr;
    FileWindow::ClickLabel* m_lblLeft = nullptr;
    FileWindow::ChosenFileList* m_lvw = nullptr;
    QPushButton* m_cmdStart = nullptr;
    QPushButton* m_cmdCancel = nullptr;

    IconCache m_imageList;
    QHash<QString, QTreeWidgetItem*> m_rows; // key: exact full path
    QStringList m_patterns;
    QString m_dirPath;
    QString m_filePath;
    QHash<QString, QString> m_driveFolders; // the folder last shown on each volume
};
