#pragma once

#include <QWidget>

class QLabel;
class QTreeWidget;
class ResultList;

// Lists the items of one kind folder by folder: the source folders on the left, the items of
// the chosen folder on the right.
class frmBrowse : public QWidget
{
    Q_OBJECT
public:
    // Loads at once from AppState.DialogTitle and AppState.DialogKind.
    explicit frmBrowse(QWidget* parent = nullptr);

    QTreeWidget* folderList() const { return m_List; }
    ResultList* results() const { return m_lvw; }
    int kind() const;

    // Lists the items of the folder entry selected in List.
    void List_Click();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Form_Load();
    void addFolderEntry(const QString& key, const QString& text);

    QLabel* m_lbl;
    QTreeWidget* m_List;
    ResultList* m_lvw;
};
