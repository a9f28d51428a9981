#pragma once

#include "Recordset.h"

#include <QAbstractTableModel>
#include <QWidget>

class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableView;
class UsrText;

// The accounts of the library as the grid of the user window shows them: the name, a fixed
// run of asterisks for the password, the level code. Only the password column accepts an
// edit, which stores the hash of the typed text.
class UsersModel final : public QAbstractTableModel
{
    Q_OBJECT
public:
    static const QString kMask; // what the password column shows in every row

    explicit UsersModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

    // Shows `rows` (not owned; may be null).
    void setRecordset(Recordset* rows);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;

Q_SIGNALS:
    // A password could not be saved; the engine's message.
    void saveFailed(const QString& message);

private:
    Recordset* m_rows = nullptr;
};

// The user management window, a child of the main window. Only a super administrator may use it.
class frmUser : public QWidget
{
    Q_OBJECT
public:
    // The window's Load: refuses every user who is not of level 1.
    explicit frmUser(QWidget* parent = nullptr);
    ~frmUser() override;

    bool refused() const { return m_refused; }
    UsersModel* usersModel() const { return m_model; }

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void buildControls();
    void reloadUsers();
    int currentRow() const;
    void closeWindow();
    void checkLevel();
    void checkName();
    void IsBAddUser_Click();
    void IsBDel_Click();
    void IsBCancel_Click();
    void passwordSaveFailed(const QString& message);

    QGroupBox* m_Frame1 = nullptr;
    QLabel* m_lbl[5] = {};
    UsrText* m_UsrUserName = nullptr;
    QLineEdit* m_txtPws1[2] = {};
    QComboBox* m_ComUserLevel = nullptr;
    QLabel* m_lblLabel1 = nullptr;
    QPushButton* m_IsBAddUser = nullptr;
    QPushButton* m_IsBDel = nullptr;
    QPushButton* m_IsBCancel = nullptr;
    QLabel* m_dgUserCaption = nullptr;
    QTableView* m_dgUser = nullptr;
    UsersModel* m_model = nullptr;

    RecordsetPtr m_users; // Users: every row of tblUser
    short m_chosenLevel = 0;
    bool m_nameFree = true;
    bool m_closing = false;
    bool m_checking = false; // a check is moving the focus back
    bool m_refused = false;
    bool m_placed = false;
};
