/*
 * Lets a super administrator add accounts, delete them and change passwords from a grid of the
 * stored users. The window owns the row set and the grid's model borrows a pointer to it, so the
 * model must be moved to another set or to null before the old set is closed. Input checks run
 * when the name or level field loses focus and run again on Add, leaving their results in
 * m_nameFree and m_chosenLevel. The flags m_closing, m_refused and m_checking hold the focus
 * checks back. Changes to the accounts are followed by a fresh query, except a password saved from
 * the grid.
 */
#include "frmUser.h"
#include "Twips.h"
#include "UserFonts.h"

#include "Accounts.h"
#include "LibraryQueries.h"
#include "Password.h"
#include "UsrText.h"
#include "WindowPlacement.h"
#include "clsCurrentDb.h"
#include "AppState.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScopedValueRollback>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTimer>

namespace {

// Delivers the key press synchronously, so the focus has already moved when this returns. The
// event can live on the stack because sendEvent does not take ownership.
void sendTab(QWidget* from)
{
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QCoreApplication::sendEvent(from, &tab);
}

// Accepts both the main Return key and the keypad's Enter. The type is tested first because the
// cast is valid only for key events.
bool isEnter(QEvent* e)
{
    if (e->type() != QEvent::KeyPress)
        return false;
    const int key = static_cast<QKeyEvent*>(e)->key();
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// A focus loss that counts: not a pop-up list opening and not a message box coming up.
bool isLostFocus(QEvent* e)
{
    // Switching to another application also gives ActiveWindowFocusReason, so leaving the program
    // for a moment starts no check.
    if (e->type() != QEvent::FocusOut)
        return false;
    const Qt::FocusReason reason = static_cast<QFocusEvent*>(e)->reason();
    return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
}

// A new password is typed hidden, as in the password boxes.
class PasswordDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // The model hands out a string for editing, for which Qt's default factory creates a line
        // edit. Any other editor would pass through unchanged.
        if (auto* box = qobject_cast<QLineEdit*>(editor)) {
            box->setEchoMode(QLineEdit::Password);
            box->setAttribute(Qt::WA_InputMethodEnabled, false);
        }
        return editor;
    }
};

const QString kLevelDescription = QStringLiteral(
    "简单说明:\n"
    "  为保证数据的安全性,该系统采用三种用户级别来判定级别.\n"
    "\n"
    "  超级管理员 : 添加删除用户,修改删除库中数据,查看数据!\n"
    "  管理员     : 修改删除数据,查看数据!\n"
    "  普通用户   : 查看数据!\n"
    "\n"
    "(由于系统功能不是很多所以没加入更多的权限设定)\n");

} // namespace

// ---- the grid's model ----------------------------------------------------------------------

const QString UsersModel::kMask = QStringLiteral("******");

// The reset makes attached views drop their indexes, current cell included, so the caller has to
// choose a current row again. The pointer is borrowed and must stay valid until the next call.
void UsersModel::setRecordset(Recordset* rows)
{
    beginResetModel();
    m_rows = rows;
    endResetModel();
}

int UsersModel::rowCount(const QModelIndex& parent) const
{
    // A table has no child rows, so a valid parent gives 0. Without a row set the grid is simply
    // empty.
    return parent.isValid() || !m_rows ? 0 : m_rows->RecordCount();
}

int UsersModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 3;
}

QVariant UsersModel::data(const QModelIndex& index, int role) const
{
    if (!m_rows || !index.isValid() || index.row() >= m_rows->RecordCount())
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::EditRole)
        return QVariant();
    switch (index.column()) {
    case 0:
        return m_rows->value(index.row(), QStringLiteral("UserName"));
    case 1:
        // The stored value never leaves the row set; an edit starts from an empty box.
        return role == Qt::DisplayRole ? kMask : QString();
    case 2:
        return m_rows->value(index.row(), QStringLiteral("UserLevel"));
    default:
        return QVariant();
    }
}

QVariant UsersModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return QVariant();
    // Row numbers start at 1 for the reader: section 0 is shown as 1.
    if (orientation == Qt::Vertical)
        return section + 1;
    switch (section) {
    case 0:
        return QStringLiteral("用户名");
    case 1:
        return QStringLiteral("密码");
    case 2:
        return QStringLiteral("用户级别");
    default:
        return QVariant();
    }
}

Qt::ItemFlags UsersModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    if (index.isValid() && index.column() == 1)
        f |= Qt::ItemIsEditable;
    return f;
}

// Saves a typed password by one of two routes, depending on whether the server keeps the
// passwords, and returns true only once the save went through. Failures are reported through
// saveFailed, not thrown into the view that called this.
bool UsersModel::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!m_rows || !index.isValid() || role != Qt::EditRole || index.column() != 1 ||
        index.row() >= m_rows->RecordCount())
        return false;
    const QString typed = value.toString();
    // An empty cell keeps the stored password: an empty one is never stored.
    if (typed.isEmpty())
        return false;
    // Fields and setField work on the current row of the set, so it must be the edited one before
    // either is used.
    m_rows->setPosition(index.row());
    if (ServerKeepsPasswords(CurrentDb())) {
        // The password goes to the account's role; the row has none to change.
        try {
            const AccountResult changed =
                ChangePassword(CurrentDb(), m_rows->Fields(QStringLiteral("UserName")).toString(), typed);
            if (!changed.ok()) {
                Q_EMIT saveFailed(changed.message);
                return false;
            }
        } catch (const LumoraError& e) {
            Q_EMIT saveFailed(e.message());
            return false;
        }
        Q_EMIT dataChanged(index, index);
        return true;
    }
    try {
        m_rows->setField(QStringLiteral("Password"), HashPassword(typed));
        m_rows->Update();
    } catch (const LumoraError& e) {
        // Reached when either the hashing or the update throws. The pending field change is
        // dropped before the failure is reported.
        m_rows->CancelUpdate();
        Q_EMIT saveFailed(e.message());
        return false;
    }
    Q_EMIT dataChanged(index, index);
    return true;
}

// ---- the window ----------------------------------------------------------------------------

frmUser::frmUser(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmUser"));
    setWindowTitle(QStringLiteral("系统用户设置"));
    setFixedSize(twips(9150), twips(6405));
    buildControls();

    // Accounts are a super administrator's business, whoever opens the window.
    if (AppState.UserLevel != QLatin1String("1")) {
        // A constructor cannot close its own window, so the refusal is only recorded here and
        // showEvent does the closing. Returning before the load means that no account rows are
        // fetched for this user.
        m_refused = true;
        m_Frame1->setEnabled(false);
        ShowMessage(QStringLiteral("只有超级管理员才能管理系统用户!"), Msg::Information);
        return;
    }
    guard([this] { reloadUsers(); });
}

frmUser::~frmUser()
{
    // The model is a child object and outlives m_users, which is destroyed with the members before
    // the base class deletes its children. Detaching it first leaves it no dangling pointer.
    m_model->setRecordset(nullptr);
    if (m_users)
        m_users->Close();
}

void frmUser::buildControls()
{
    m_Frame1 = new QGroupBox(this);
    m_Frame1->setObjectName(QStringLiteral("Frame1"));
    m_Frame1->setGeometry(0, 0, twips(9135), twips(6375));

    const struct
    {
        int top;
        const char* text;
    } labels[] = {{420, "用户名:"}, {860, "用户密码:"}, {1300, "在输入一次:"}, {1740, "用户级别:"},
                  {2520, "您可以直接修改表格中的密码来更改对应用户的密码!"}};
    for (int i = 0; i < 5; ++i) {
        m_lbl[i] = new QLabel(QString::fromUtf8(labels[i].text), m_Frame1);
        m_lbl[i]->setObjectName(QStringLiteral("lbl(%1)").arg(i));
        m_lbl[i]->move(twips(240), twips(labels[i].top));
        m_lbl[i]->adjustSize();
    }

    // Created in this order on purpose: it is the order the required-field check walks.
    for (int i : {1, 0}) {
        auto* box = new QLineEdit(m_Frame1);
        box->setObjectName(QStringLiteral("txtPws1(%1)").arg(i));
        // Box 0 is the upper one, beside the label at 860, and box 1 is the repeat below it,
        // beside the label at 1300.
        box->setGeometry(twips(1440), twips(i == 0 ? 800 : 1240), twips(1695), twips(300));
        box->setEchoMode(QLineEdit::Password);
        box->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
        box->setAttribute(Qt::WA_InputMethodEnabled, false);
        box->setProperty("Tag", QStringLiteral("1"));
        box->installEventFilter(this);
        m_txtPws1[i] = box;
    }

    m_UsrUserName = new UsrText(m_Frame1);
    m_UsrUserName->setObjectName(QStringLiteral("UsrUserName"));
    m_UsrUserName->setGeometry(twips(1440), twips(360), twips(1695), twips(300));
    m_UsrUserName->setTag(QStringLiteral("1"));
    m_UsrUserName->setFontValue(SongTiFont());
    m_UsrUserName->setText(QString());
    // The filter sits on the inner text box because that is what receives the focus events;
    // eventFilter compares against the same object.
    m_UsrUserName->textBox()->installEventFilter(this);

    m_ComUserLevel = new QComboBox(m_Frame1);
    m_ComUserLevel->setObjectName(QStringLiteral("ComUserLevel"));
    m_ComUserLevel->setGeometry(twips(1440), twips(1680), twips(1695), twips(300));
    // Being editable, the box can hold text that names no level, which is why checkLevel reads the
    // text and not the index. NoInsert keeps such text out of the list when Enter is pressed.
    m_ComUserLevel->setEditable(true);
    m_ComUserLevel->setInsertPolicy(QComboBox::NoInsert);
    m_ComUserLevel->addItems({QStringLiteral("普通用户"), QStringLiteral("管理员"), QStringLiteral("超级管理员")});
    m_ComUserLevel->setCurrentIndex(0);
    m_ComUserLevel->setEditText(QStringLiteral("普通用户"));
    m_ComUserLevel->installEventFilter(this);

    // Its eight lines are spread over the box, so that none is cut off in a larger system font.
    m_lblLabel1 = new FixedLineLabel(kLevelDescription, m_Frame1);
    m_lblLabel1->setObjectName(QStringLiteral("lblLabel1"));
    m_lblLabel1->setGeometry(twips(3840), twips(600), twips(4815), twips(1575));
    m_lblLabel1->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    // The buttons share one top and size and differ in their left edge. The step is 975 twips: 735
    // of button and 240 of gap, giving 240, 1215 and 2190.
    auto button = [this](const char* name, const QString& text, int left) {
        auto* b = new QPushButton(text, m_Frame1);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(twips(left), twips(2160), twips(735), twips(300));
        b->setFont(ButtonFont());
        return b;
    };
    m_IsBAddUser = button("IsBAddUser", QStringLiteral("添加"), 240);
    m_IsBDel = button("IsBDel", QStringLiteral("删除"), 1215);
    m_IsBCancel = button("IsBCancel", QStringLiteral("取消"), 2190);

    // The grid's caption bar above its cells.
    const int captionHeight = twips(300);
    m_dgUserCaption = new QLabel(QStringLiteral("系统用户信息设置"), m_Frame1);
    m_dgUserCaption->setObjectName(QStringLiteral("dgUserCaption"));
    m_dgUserCaption->setGeometry(twips(240), twips(2880), twips(8535), captionHeight);
    m_dgUserCaption->setAlignment(Qt::AlignCenter);
    m_dgUserCaption->setAutoFillBackground(true);
    m_dgUserCaption->setFrameShape(QFrame::Box);
    m_dgUserCaption->setFont(SongTiFont());

    m_dgUser = new QTableView(m_Frame1);
    m_dgUser->setObjectName(QStringLiteral("dgUser"));
    // Caption and grid together fill 3375 twips from 2880, so they end at 6255, inside the frame's
    // 6375. What the caption takes is subtracted from the grid's height.
    m_dgUser->setGeometry(twips(240), twips(2880) + captionHeight, twips(8535), twips(3375) - captionHeight);
    m_dgUser->setFont(SongTiFont());
    m_dgUser->horizontalHeader()->setFont(SongTiFont());
    // A view does not own its delegates, so the grid is made the parent to have it freed along
    // with the grid.
    m_dgUser->setItemDelegateForColumn(1, new PasswordDelegate(m_dgUser));
    m_dgUser->setSelectionMode(QAbstractItemView::SingleSelection);
    m_dgUser->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed |
                              QAbstractItemView::AnyKeyPressed);
    m_model = new UsersModel(this);
    m_dgUser->setModel(m_model);
    // Queued because the slot reloads the rows and resets the model. A direct call would do that
    // while setData and the cell editor are still at work on the old rows.
    connect(m_model, &UsersModel::saveFailed, this, &frmUser::passwordSaveFailed, Qt::QueuedConnection);

    // Without this chain the focus would follow creation order, which starts with the repeat box.
    // The Tab sent for Enter follows the same chain.
    setTabOrder(m_UsrUserName, m_txtPws1[0]);
    setTabOrder(m_txtPws1[0], m_txtPws1[1]);
    setTabOrder(m_txtPws1[1], m_ComUserLevel);
    setTabOrder(m_ComUserLevel, m_IsBAddUser);
    setTabOrder(m_IsBAddUser, m_IsBDel);
    setTabOrder(m_IsBDel, m_IsBCancel);
    setTabOrder(m_IsBCancel, m_dgUser);

    connect(m_IsBAddUser, &QPushButton::clicked, this, guarded([this] { IsBAddUser_Click(); }));
    connect(m_IsBDel, &QPushButton::clicked, this, guarded([this] { IsBDel_Click(); }));
    connect(m_IsBCancel, &QPushButton::clicked, this, guarded([this] { IsBCancel_Click(); }));
}

// The new rows are fetched first, so a query that throws leaves the old ones on display. The model
// is switched before the old set is closed, and its pointer survives the move because only
// ownership changes hands.
void frmUser::reloadUsers()
{
    RecordsetPtr fresh = LibraryQueries::AllUsers(CurrentDb());
    m_model->setRecordset(fresh.get());
    if (m_users)
        m_users->Close();
    m_users = std::move(fresh);
    // The reset cleared the current cell, so the first row is chosen again; an empty table has
    // none.
    if (m_model->rowCount() > 0)
        m_dgUser->setCurrentIndex(m_model->index(0, 0));
}

// Falls back to the first row when no cell is current, and gives -1 for an empty table, which
// callers must test.
int frmUser::currentRow() const
{
    const QModelIndex current = m_dgUser->currentIndex();
    if (current.isValid())
        return current.row();
    return m_model->rowCount() > 0 ? 0 : -1;
}

void frmUser::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget());
    if (m_refused) {
        // The close waits for the event loop, so the window is not closed in the middle of being
        // shown. With this as context, the call is dropped if the window is destroyed first.
        QTimer::singleShot(0, this, [this] { closeWindow(); });
        return;
    }
    if (sub && !m_placed) {
        // Set before the changes below, so that a further show event neither repeats them nor
        // pulls a window the user has moved back to the corner.
        m_placed = true;
        // A fixed dialog border: a close button, nothing to minimise or maximise. The styles
        // draw a sub-window's close button only along with its system menu.
        sub->setWindowFlags(Qt::SubWindow | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                            Qt::WindowCloseButtonHint);
        sub->move(0, 0);
    }
}

// Inside the main window the sub-window has to be closed, or its empty frame would stay behind; it
// passes the close on to this widget. Standing alone, the window deletes itself on closing.
void frmUser::closeWindow()
{
    if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) {
        sub->close();
        return;
    }
    setAttribute(Qt::WA_DeleteOnClose);
    close();
}

void frmUser::closeEvent(QCloseEvent* e)
{
    // No focus checks while the window goes away.
    m_closing = true;
    // Detached before the set is closed, so that a late repaint finds no rows instead of a closed
    // set.
    m_model->setRecordset(nullptr);
    if (m_users)
        m_users->Close();
    e->accept();
}

bool frmUser::eventFilter(QObject* watched, QEvent* e)
{
    const bool passwordBox = watched == m_txtPws1[0] || watched == m_txtPws1[1];
    // Hidden text cannot be corrected by eye, so it is selected whole and the next key replaces
    // it.
    if (passwordBox && e->type() == QEvent::FocusIn)
        static_cast<QLineEdit*>(watched)->selectAll();
    // The focus loss caused by this Tab comes back through this filter before sendTab returns.
    // Enter in the level box therefore runs checkLevel at once, within this call.
    if ((passwordBox || watched == m_ComUserLevel) && isEnter(e))
        sendTab(static_cast<QWidget*>(watched));
    // A press on Cancel takes the focus before its click: the window is being closed, not left.
    const bool toCancel = e->type() == QEvent::FocusOut && QApplication::focusWidget() == m_IsBCancel &&
                          static_cast<QFocusEvent*>(e)->reason() == Qt::MouseFocusReason;
    // While a check puts the focus back, the input it leaves is not checked: two refused
    // inputs would otherwise hand the focus to each other for ever.
    if (!m_closing && !m_refused && !m_checking && isLostFocus(e) && !toCancel) {
        // The password boxes have no check of their own here; they are compared when Add is
        // clicked.
        if (watched == m_ComUserLevel)
            guard([this] { checkLevel(); });
        else if (watched == m_UsrUserName->textBox())
            guard([this] { checkName(); });
    }
    return QWidget::eventFilter(watched, e);
}

void frmUser::checkLevel()
{
    // The earlier value comes back on every way out, an exception included, so a failed check
    // cannot leave later checks switched off.
    const QScopedValueRollback<bool> checking(m_checking, true);
    // A level of 0 means that the text names no level. The value stays in the member for
    // IsBAddUser_Click to test.
    m_chosenLevel = short(LevelFromName(m_ComUserLevel->currentText()));
    if (m_chosenLevel == 0) {
        ShowMessage(AccountMessage(AccountStatus::InvalidLevel), Msg::Information);
        m_ComUserLevel->setFocus(Qt::OtherFocusReason);
    }
}

void frmUser::checkName()
{
    const QScopedValueRollback<bool> checking(m_checking, true);
    m_nameFree = true;
    // Asked of the database, not of the rows read at load: another workstation may have
    // added the name since.
    if (AccountNameInUse(CurrentDb(), m_UsrUserName->Text())) {
        ShowMessage(AccountMessage(AccountStatus::NameInUse), Msg::Information);
        m_UsrUserName->setFocus(Qt::OtherFocusReason);
        m_nameFree = false;
    }
    // The grid goes back to its first row whether or not the name was free, so currentRow gives 0
    // afterwards.
    if (m_model->rowCount() > 0)
        m_dgUser->setCurrentIndex(m_model->index(0, 0));
}

void frmUser::IsBAddUser_Click()
{
    if (m_refused)
        return;
    // Two empty boxes count as equal and pass here; the required-field check comes next.
    if (m_txtPws1[0]->text() != m_txtPws1[1]->text()) {
        ShowMessage(QStringLiteral("输入的密码二次不一致,请确认!"), Msg::Information);
        m_txtPws1[0]->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (!CheckRequiredFields(this))
        return;
    // Checked again because the user may never have left the level box, in which case
    // m_chosenLevel is still its initial 0.
    checkLevel();
    if (m_chosenLevel == 0)
        return;
    checkName();
    if (!m_nameFree)
        return;
    const AccountResult added = AddAccount(CurrentDb(), m_UsrUserName->Text(), m_txtPws1[0]->text(), m_chosenLevel);
    // Adding can still be refused after the checks above. The inputs are then kept for correction
    // and are cleared only after success.
    if (!added.ok()) {
        ShowMessage(added.message, Msg::Information);
        return;
    }
    m_UsrUserName->setText(QString());
    m_txtPws1[0]->clear();
    m_txtPws1[1]->clear();
    reloadUsers();
}

void frmUser::IsBDel_Click()
{
    if (m_refused)
        return;
    const int row = currentRow();
    if (row < 0 || !m_users)
        return;
    // Name and ID are copied out before the question is asked, so the delete does not depend on
    // the row set or the current row staying as they are.
    const QString name = m_users->value(row, QStringLiteral("UserName")).toString();
    const qint64 userId = m_users->value(row, QStringLiteral("ID")).toLongLong();
    // The row checked is the row deleted: one name may stand on two rows in older libraries.
    const AccountResult check = CheckDeleteAccount(CurrentDb(), name, userId);
    if (check.status == AccountStatus::NoSuchUser) {
        ShowMessage(check.message, Msg::Information);
        // A missing user shows that the grid is out of date, so it is read again. Other refusals
        // leave the rows as they are.
        reloadUsers();
        return;
    }
    if (!check.ok()) {
        ShowMessage(check.message, Msg::Information);
        return;
    }
    const int answer = ShowMessage(QStringLiteral("您确认要删除 用户:") + name + QStringLiteral("的相关信息?"),
                                   Msg::Question | Msg::OkCancel);
    if (answer == Msg::IdCancel)
        return;
    // Checked again with the delete: another workstation may have removed this account or the
    // other super administrator while the question was open.
    const AccountResult deleted = DeleteAccountRow(CurrentDb(), userId, name);
    // Reloaded after a refused delete as well, so the grid already shows the present accounts when
    // the message appears.
    reloadUsers();
    if (!deleted.ok())
        ShowMessage(deleted.message, Msg::Information);
}

void frmUser::IsBCancel_Click()
{
    // Set ahead of the close because closing moves the focus, which would otherwise start a check
    // on the field being left.
    m_closing = true;
    closeWindow();
}

void frmUser::passwordSaveFailed(const QString& message)
{
    // The rows are read again before the message box opens, so the grid behind it shows stored
    // data and not the failed edit.
    guard([this] { reloadUsers(); });
    ShowMessage(message, Msg::Critical);
}
