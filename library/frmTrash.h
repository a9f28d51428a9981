#pragma once

#include <QStringList>
#include <QWidget>

class QPushButton;
class QSpinBox;
class QTreeWidget;

// The trash window of levels 1 and 2: the items removed from the library, with who removed
// them and when; chosen ones go back into the library or are deleted for good, and so are all
// those in the trash longer than a number of days.
class frmTrash : public QWidget
{
    Q_OBJECT
public:
    enum Column { ColFileName, ColKind, ColFolderName, ColUser, ColTrashedBy, ColTrashedAt, ColumnCount };

    explicit frmTrash(QWidget* parent = nullptr);

    QTreeWidget* list() const { return m_lvw; }
    QSpinBox* daysBox() const { return m_txtDays; }

    // Reads the trash again.
    void Refresh();
    // The stored names of the chosen rows, each once, in the order of the list.
    QStringList chosenItems() const;

    void cmdRestore_Click();
    void cmdPurge_Click();
    void cmdEmptyOld_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The chosen items once the user has said yes to `question` (its %1 the number of them);
    // nothing when none is chosen (`noneChosen` is shown then), on No, and for other levels.
    QStringList askAboutChosen(const QString& noneChosen, const QString& question) const;
    // The file name the list shows for a stored name.
    QString nameOf(const QString& storedName) const;

    QTreeWidget* m_lvw;
    QPushButton* m_cmdRestore;
    QPushButton* m_cmdPurge;
    QSpinBox* m_txtDays;
    QPushButton* m_cmdEmptyOld;
    QPushButton* m_cmdRefresh;
    QPushButton* m_cmdClose;
};
