/*
 * Drives the user window through its real widgets and compares three things: the messages shown,
 * the rows in the library and the rows in the grid. A TestLibrary is made before each test or data
 * row, and its scripted desktop records message boxes and supplies their answers. Most tests hold
 * the window in a member and open it with a helper that waits for activation, since focus decides
 * when inputs are checked. Tests about closing create the window with new instead, because it then
 * deletes itself, and watch it through a QPointer. Stored values are read with new queries, so a
 * stale grid cannot hide a missing write.
 */
#include "Accounts.h"
#include "LibraryQueries.h"
#include "Password.h"
#include "TestLibrary.h"
#include "UsrText.h"
#include "clsCurrentDb.h"
#include "frmUser.h"
#include "modDeclare.h"

#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QStyleOption>
#include <QMdiSubWindow>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QSqlQuery>
#include <QtTest>

namespace {

// Queries the library on each call and keeps the order of AllUsers, so comparisons with a list
// check the order of the accounts as well as their names.
QStringList storedNames()
{
    QStringList names;
    RecordsetPtr rows = LibraryQueries::AllUsers(CurrentDb());
    for (int i = 0; i < rows->RecordCount(); ++i)
        names << rows->value(i, QStringLiteral("UserName")).toString();
    return names;
}

// Passwords take a separate path because a server library keeps them outside the row. For other
// columns the first row of that name counts, and an unknown name gives an invalid QVariant, which
// toInt() turns into 0.
QVariant stored(const QString& name, const QString& column)
{
    if (column == QLatin1String("Password"))
        return StoredSecretOf(name);
    RecordsetPtr rows = LibraryQueries::UsersByName(CurrentDb(), name);
    if (rows->RecordCount() == 0)
        return QVariant();
    rows->MoveFirst();
    return rows->Fields(column);
}

} // namespace

class TestUserWindow : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestLibrary> m_lib;
    // Declared after m_lib so that it is destroyed first: members go in reverse order, and the
    // window works on the library.
    std::unique_ptr<frmUser> m_win;

    // The reference belongs to the current library and ends with it, so it must be fetched anew in
    // each test.
    ScriptedDesktop& seam() { return *m_lib->seam; }
    // Finds a widget by its object name, which makes those names part of what the tests rely on. A
    // missing or differently typed widget gives a null pointer.
    template <typename T>
    T* child(const char* name) const
    {
        return m_win->findChild<T*>(QLatin1String(name));
    }
    UsrText* userName() const { return child<UsrText>("UsrUserName"); }
    // The two password boxes are named by index: pws(0) is "txtPws1(0)", the password, and pws(1)
    // is "txtPws1(1)", its repetition.
    QLineEdit* pws(int i) const { return m_win->findChild<QLineEdit*>(QStringLiteral("txtPws1(%1)").arg(i)); }
    QComboBox* level() const { return child<QComboBox>("ComUserLevel"); }
    QTableView* grid() const { return child<QTableView>("dgUser"); }
    QAbstractItemModel* model() const { return grid()->model(); }
    void click(const char* name) { child<QPushButton>(name)->click(); }

    // Returns false if the window does not become active in time. Callers verify the result, as
    // focus changes in an inactive window would not behave as in use.
    bool open()
    {
        m_win = std::make_unique<frmUser>();
        m_win->show();
        m_win->activateWindow();
        return QTest::qWaitForWindowActive(m_win.get());
    }
    // Compares with regard to case, unlike the account functions, so "Chief" and "chief" are two
    // different rows here. Returns -1 if the grid does not show the name.
    int rowOf(const QString& name) const
    {
        for (int r = 0; r < model()->rowCount(); ++r)
            if (model()->index(r, 0).data().toString() == name)
                return r;
        return -1;
    }
    QStringList gridNames() const
    {
        QStringList names;
        for (int r = 0; r < model()->rowCount(); ++r)
            names << model()->index(r, 0).data().toString();
        return names;
    }
    // Makes the row current, which is what the delete button acts on. A name missing from the grid
    // gives an invalid index and so no current row.
    void select(const QString& name) { grid()->setCurrentIndex(model()->index(rowOf(name), 0)); }
    // Sets the texts without moving the focus, so no check on leaving an input runs between them.
    // setEditText also accepts levels that are not in the list.
    void fill(const QString& name, const QString& first, const QString& second, const QString& levelText)
    {
        userName()->setText(name);
        pws(0)->setText(first);
        pws(1)->setText(second);
        level()->setEditText(levelText);
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and again before each data row, so no account
    // added by one row is seen by the next.
    void init() { m_lib = std::make_unique<TestLibrary>(); }

    void cleanup()
    {
        // The window goes before the library it reads from.
        m_win.reset();
        m_lib.reset();
    }

    void windowAsDesigned()
    {
        QVERIFY(open());
        QCOMPARE(m_win->windowTitle(), QStringLiteral("系统用户设置"));
        QCOMPARE(m_win->size(), QSize(610, 427));
        QCOMPARE(userName()->Text(), QString());
        QCOMPARE(pws(0)->echoMode(), QLineEdit::Password);
        QCOMPARE(pws(1)->echoMode(), QLineEdit::Password);
        QCOMPARE(level()->currentText(), QStringLiteral("普通用户"));
        // The list runs from the lowest rights to the highest, the reverse of the level numbers:
        // 3, 2, 1.
        QStringList items;
        for (int i = 0; i < level()->count(); ++i)
            items << level()->itemText(i);
        QCOMPARE(items, (QStringList{QStringLiteral("普通用户"), QStringLiteral("管理员"), QStringLiteral("超级管理员")}));
        QCOMPARE(child<QLabel>("lblLabel1")->text(),
                 QStringLiteral("简单说明:\n  为保证数据的安全性,该系统采用三种用户级别来判定级别.\n\n"
                                "  超级管理员 : 添加删除用户,修改删除库中数据,查看数据!\n"
                                "  管理员     : 修改删除数据,查看数据!\n  普通用户   : 查看数据!\n\n"
                                "(由于系统功能不是很多所以没加入更多的权限设定)\n"));
        // Every line of the description shows inside its box: blanking the last line changes what is drawn.
        {
            QLabel* description = child<QLabel>("lblLabel1");
            const QString text = description->text();
            const QImage whole = description->grab().toImage();
            // The last line begins at the last opening bracket. Only its characters go and its
            // line break stays, so the lines above keep their place and a difference between the
            // images comes from the last line itself.
            description->setText(text.left(text.lastIndexOf(QLatin1Char('('))) + QLatin1Char('\n'));
            const QImage withoutLast = description->grab().toImage();
            description->setText(text);
            QVERIFY(whole != withoutLast);
        }
        QCOMPARE(child<QLabel>("lbl(4)")->text(), QStringLiteral("您可以直接修改表格中的密码来更改对应用户的密码!"));
        QCOMPARE(model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("用户名"));
        QCOMPARE(model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("密码"));
        QCOMPARE(model()->headerData(2, Qt::Horizontal).toString(), QStringLiteral("用户级别"));
        QCOMPARE(gridNames(), QStringList{QStringLiteral("admin")});
        // The level column holds the number from the library, not the level's name.
        QCOMPARE(model()->index(0, 2).data().toInt(), 1);
        // Tab order: name, password, again, level, the buttons, the grid.
        QCOMPARE(QApplication::focusWidget(), userName()->textBox());
        // Return moves to the next input as Tab would. Every step is checked before the next key,
        // since the key goes to a named widget whether or not it has the focus.
        QTest::keyClick(userName()->textBox(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), pws(0));
        QTest::keyClick(pws(0), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), pws(1));
        QTest::keyClick(pws(1), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), level());
        QTest::keyClick(level(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), child<QPushButton>("IsBAddUser"));
        // The walk left an empty name box and a valid level behind, and neither calls for a
        // message: an empty name is reported when adding, not on leaving the box.
        QVERIFY(seam().questions.isEmpty());
    }

    void addChecksInOrder_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("second");
        QTest::addColumn<QString>("levelText");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        const QString differ = QStringLiteral("输入的密码二次不一致,请确认!");
        const QString required = QStringLiteral("必填项,不允许为空!");
        const QString badLevel = QStringLiteral("请选择合法的职位!");
        const QString inUse = QStringLiteral("库里已经有改用名,请输入新的用户名称!");
        // The name is empty and the level unknown as well, yet the message is about the passwords:
        // their comparison comes first.
        QTest::newRow("passwords differ") << "" << "a" << "b" << "经理" << differ << "txtPws1(0)";
        QTest::newRow("passwords differ in case") << "u" << "pw" << "PW" << "普通用户" << differ << "txtPws1(0)";
        // Two empty passwords are equal and pass the comparison. The focus then goes to the second
        // password box, not to the name, so the empty password is found before the empty name.
        QTest::newRow("everything empty") << "" << "" << "" << "" << required << "txtPws1(1)";
        // The level is invalid too, which places the check of the name before that of the level.
        QTest::newRow("name empty") << "" << "pw" << "pw" << "经理" << required << "UsrUserName";
        // The name is already in use here, so the level message shows that the level is checked
        // before the library is searched for the name.
        QTest::newRow("level with a trailing blank") << "admin" << "pw" << "pw" << "管理员 " << badLevel
                                                     << "ComUserLevel";
        QTest::newRow("level unknown") << "u" << "pw" << "pw" << "经理" << badLevel << "ComUserLevel";
        QTest::newRow("level empty") << "u" << "pw" << "pw" << "" << badLevel << "ComUserLevel";
        QTest::newRow("name in use") << "admin" << "pw" << "pw" << "管理员" << inUse << "UsrUserName";
        QTest::newRow("name in use, other case") << "ADMIN" << "pw" << "pw" << "普通用户" << inUse << "UsrUserName";
        // An empty message stands for a row that must succeed.
        QTest::newRow("name a blank") << " " << "pw" << "pw" << "普通用户" << QString() << QString();
    }

    void addChecksInOrder()
    {
        QFETCH(QString, name);
        QFETCH(QString, first);
        QFETCH(QString, second);
        QFETCH(QString, levelText);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        QVERIFY(open());
        child<QPushButton>("IsBDel")->setFocus(); // no focus check runs when leaving it
        fill(name, first, second, levelText);
        click("IsBAddUser");

        if (message.isEmpty()) { // a blank is a name like any other
            QVERIFY(seam().questions.isEmpty());
            QCOMPARE(storedNames(), (QStringList{QStringLiteral("admin"), name}));
            return;
        }
        QCOMPARE(seam().messageTexts(), QStringList{message});
        QCOMPARE(seam().questions.at(0).flags, 64);
        // The name control is a composite whose inner text box takes the focus. The other inputs
        // are found directly by the object name given in the data row.
        QWidget* target = focus == QLatin1String("UsrUserName") ? userName()->textBox()
                                                               : m_win->findChild<QWidget*>(focus);
        QVERIFY(target);
        QWidget* focused = QApplication::focusWidget();
        // A child of the expected widget counts as well, since a compound input such as an
        // editable combo box may hand the focus to its inner editor.
        QVERIFY2(focused == target || focused->parentWidget() == target, qPrintable(focused->objectName()));
        // Nothing written; every input as it was.
        QCOMPARE(storedNames(), QStringList{QStringLiteral("admin")});
        QCOMPARE(pws(0)->text(), first);
        QCOMPARE(pws(1)->text(), second);
        QCOMPARE(userName()->Text(), name);
        QCOMPARE(level()->currentText(), levelText);
    }

    void addStoresTheAccount_data()
    {
        QTest::addColumn<QString>("levelText");
        QTest::addColumn<int>("code");
        QTest::newRow("super administrator") << QStringLiteral("超级管理员") << 1;
        QTest::newRow("administrator") << QStringLiteral("管理员") << 2;
        QTest::newRow("ordinary user") << QStringLiteral("普通用户") << 3;
    }

    void addStoresTheAccount()
    {
        QFETCH(QString, levelText);
        QFETCH(int, code);
        QVERIFY(open());
        // The name is not ASCII, so the test also covers its way through the database and the
        // login.
        fill(QStringLiteral("李老师"), QStringLiteral("pw1"), QStringLiteral("pw1"), levelText);
        click("IsBAddUser");
        QVERIFY(seam().questions.isEmpty());
        // Both columns receive the level number, so UserID does not tell accounts apart: two
        // ordinary users both have 3 there.
        QCOMPARE(stored(QStringLiteral("李老师"), QStringLiteral("UserID")).toInt(), code);
        QCOMPARE(stored(QStringLiteral("李老师"), QStringLiteral("UserLevel")).toInt(), code);
        // A server library's row holds no password: the server keeps it.
        if (!TestOnServer()) {
            const QString hash = stored(QStringLiteral("李老师"), QStringLiteral("Password")).toString();
            QCOMPARE(hash.size(), 90);
            QVERIFY(IsPasswordHash(hash));
        }
        // Logging in tests the password on both kinds of library, including the one whose row has
        // nothing to inspect.
        const LoginOutcome login = LogInToLibrary(QStringLiteral("李老师"), QStringLiteral("pw1"));
        QVERIFY(login.ok);
        // The login reports the level as text, hence the conversion of the expected number.
        QCOMPARE(login.userLevel, QString::number(code));
        // The inputs are emptied, the level stays; the grid shows the new account.
        QCOMPARE(userName()->Text(), QString());
        QCOMPARE(pws(0)->text(), QString());
        QCOMPARE(pws(1)->text(), QString());
        QCOMPARE(level()->currentText(), levelText);
        QCOMPARE(gridNames(), (QStringList{QStringLiteral("admin"), QStringLiteral("李老师")}));
        QCOMPARE(model()->index(1, 2).data().toInt(), code);
    }

    void leavingAnInputChecksIt()
    {
        QVERIFY(open());
        // The name box must have the focus before the text is set, because the check runs when the
        // focus leaves it. The next setFocus() triggers it, and the focus comes back to the box.
        userName()->setFocus();
        userName()->setText(QStringLiteral("Admin"));
        pws(0)->setFocus();
        QCOMPARE(seam().messageTexts(), QStringList{QStringLiteral("库里已经有改用名,请输入新的用户名称!")});
        QCOMPARE(QApplication::focusWidget(), userName()->textBox());

        // A free name lets the focus move on without a message. The count of 2 below is therefore
        // the earlier name message plus the one for the level.
        userName()->setText(QStringLiteral("free"));
        level()->setFocus();
        level()->setEditText(QStringLiteral("超级管理员x"));
        pws(1)->setFocus();
        QCOMPARE(seam().messageTexts().size(), 2);
        QCOMPARE(seam().messageTexts().last(), QStringLiteral("请选择合法的职位!"));
        QCOMPARE(QApplication::focusWidget(), level());

        // A password box that gains the focus selects its text.
        level()->setEditText(QStringLiteral("管理员"));
        pws(1)->setText(QStringLiteral("abc"));
        // The text was set while the box had no focus, so the selection can only come from gaining
        // it. The corrected level passes, and the message count stays at 2.
        pws(1)->setFocus();
        QCOMPARE(seam().messageTexts().size(), 2);
        QCOMPARE(pws(1)->selectedText(), QStringLiteral("abc"));
    }

    void deleteKeepsTheLastSuperAdministrator()
    {
        m_lib->addUser(QStringLiteral("clerk"), QStringLiteral("pw"), 3);
        m_lib->addUser(QStringLiteral("deputy"), QStringLiteral("pw"), 2);
        QVERIFY(open());
        select(QStringLiteral("admin"));
        click("IsBDel");
        // The refusal is the one message recorded, so the user is not asked to confirm a deletion
        // that cannot happen.
        QCOMPARE(seam().messageTexts(), QStringList{QStringLiteral("不能删除唯一一个超级管理员!")});
        QCOMPARE(storedNames().size(), 3);

        // Other levels never meet that rule; Cancel keeps the account.
        seam().questions.clear();
        select(QStringLiteral("clerk"));
        // The answer is queued before the click because the message box is answered while click()
        // is still running.
        seam().messageAnswers.enqueue(Msg::IdCancel);
        click("IsBDel");
        QCOMPARE(seam().messageTexts(), QStringList{QStringLiteral("您确认要删除 用户:clerk的相关信息?")});
        QCOMPARE(seam().questions.at(0).flags, Msg::Question | Msg::OkCancel);
        QCOMPARE(storedNames().size(), 3);

        // No answer is queued for these two, so the scripted desktop's default applies, and the
        // deletions show that it confirms.
        for (const QString& name : {QStringLiteral("clerk"), QStringLiteral("deputy")}) {
            seam().questions.clear();
            select(name);
            click("IsBDel");
            QCOMPARE(seam().messageTexts(), QStringList{QStringLiteral("您确认要删除 用户:") + name +
                                                        QStringLiteral("的相关信息?")});
        }
        QCOMPARE(storedNames(), QStringList{QStringLiteral("admin")});
        QCOMPARE(gridNames(), QStringList{QStringLiteral("admin")});
    }

    void deleteWithTwoSuperAdministrators()
    {
        // A second account of level 1 lifts the protection from admin.
        m_lib->addUser(QStringLiteral("boss"), QStringLiteral("pw"), 1);
        QVERIFY(open());
        // The logged-in administrator may delete the own account while another one exists.
        select(QStringLiteral("admin"));
        click("IsBDel");
        QCOMPARE(seam().messageTexts(), QStringList{QStringLiteral("您确认要删除 用户:admin的相关信息?")});
        QCOMPARE(storedNames(), QStringList{QStringLiteral("boss")});
        QCOMPARE(gridNames(), QStringList{QStringLiteral("boss")});

        // Deleting admin made boss the last of its level, so the rule now refuses what it would
        // have allowed a moment before.
        select(QStringLiteral("boss"));
        click("IsBDel");
        QCOMPARE(seam().messageTexts().last(), QStringLiteral("不能删除唯一一个超级管理员!"));
        QCOMPARE(storedNames(), QStringList{QStringLiteral("boss")});
    }

    // An older library may hold one name twice in other letter case: the level checked is that
    // of the row deleted, whichever of the two comes first.
    void deleteChecksTheRowItDeletes_data()
    {
        QTest::addColumn<bool>("superFirst");
        QTest::newRow("super administrator first") << true;
        QTest::newRow("ordinary user first") << false;
    }
    void deleteChecksTheRowItDeletes()
    {
        LIBRARY_KEEPS_PASSWORDS(); // two accounts of one name, which the server refuses
        QFETCH(bool, superFirst);
        QSqlQuery q(CurrentDb().connection());
        // Lowers the library's own account so that Chief is the one super administrator. The
        // window still opens because it goes by AppState.UserLevel, not by this row.
        QVERIFY(q.exec(QStringLiteral("UPDATE tblUser SET UserLevel = 3 WHERE UserName = 'admin'")));
        const QString super = QStringLiteral("Chief"), plain = QStringLiteral("chief");
        // The two calls swap name and level together. With superFirst false, chief is added with
        // level 3 and then Chief with level 1.
        m_lib->addUser(superFirst ? super : plain, QStringLiteral("pw"), superFirst ? 1 : 3);
        m_lib->addUser(superFirst ? plain : super, QStringLiteral("pw"), superFirst ? 3 : 1);
        QVERIFY(open());

        // Selection is by exact case, so this picks the row of level 1 in either order. A check
        // that took the first match for the name would see level 3 when chief comes first.
        select(super);
        click("IsBDel");
        QCOMPARE(seam().messageTexts(), QStringList{QStringLiteral("不能删除唯一一个超级管理员!")});
        QCOMPARE(storedNames().size(), 3);

        seam().questions.clear();
        select(plain);
        click("IsBDel");
        QCOMPARE(seam().messageTexts(), QStringList{QStringLiteral("您确认要删除 用户:chief的相关信息?")});
        // Chief must survive the deletion of chief, although a delete by name alone would match
        // both rows.
        QCOMPARE(gridNames(), (QStringList{QStringLiteral("admin"), super}));
        QCOMPARE(LibraryQueries::SuperAdministratorCount(CurrentDb()), 1);
    }

    void deleteOfAnAccountRemovedMeanwhile()
    {
        m_lib->addUser(QStringLiteral("gone"), QStringLiteral("pw"), 3);
        QVERIFY(open());
        QCOMPARE(gridNames().size(), 2);
        {
            // A connection of its own, closed at the end of the block, so the window learns
            // nothing of the deletion.
            clsCurrentDb other(m_lib->databaseFile()); // another workstation
            QVERIFY(DeleteAccount(other, QStringLiteral("gone")).ok());
        }
        // The grid was filled when the window opened and still shows the account, which is what
        // makes this selection possible.
        select(QStringLiteral("gone"));
        click("IsBDel");
        QCOMPARE(seam().messageTexts(), QStringList{QStringLiteral("用户:gone已不存在,可能已在其他工作站上被删除!")});
        // The failed deletion also reloads the grid, so the stale row disappears.
        QCOMPARE(gridNames(), QStringList{QStringLiteral("admin")});
    }

    void gridNeverShowsAPassword()
    {
        LIBRARY_KEEPS_PASSWORDS(); // a password stored in the clear
        m_lib->addUser(QStringLiteral("clerk"), QStringLiteral("pw"), 3);
        m_lib->addUser(QStringLiteral("legacy"), QStringLiteral("x"), 3);
        {
            // Writes the text through a record set, past the hashing that the account functions
            // do.
            RecordsetPtr rows = LibraryQueries::UsersByName(CurrentDb(), QStringLiteral("legacy"));
            rows->MoveFirst();
            rows->setField(QStringLiteral("Password"), QStringLiteral("plainsecret"));
            rows->Update();
        }
        QVERIFY(open());
        QCOMPARE(model()->rowCount(), 3);
        QCOMPARE(model()->columnCount(), 3);
        for (int r = 0; r < model()->rowCount(); ++r) {
            const QString password = stored(model()->index(r, 0).data().toString(), QStringLiteral("Password")).toString();
            // An empty text is contained in any other, so an empty password would make the search
            // below fail for the wrong reason.
            QVERIFY(!password.isEmpty());
            QCOMPARE(model()->index(r, 1).data().toString(), QStringLiteral("******"));
            for (int c = 0; c < 3; ++c)
                for (int role = 0; role <= Qt::UserRole + 4; ++role) {
                    // Looks through the standard roles and the first custom ones, up to
                    // Qt::UserRole + 4, for the whole stored value or the marker of a hash. A
                    // password in a tooltip or edit role would leak as surely as one on display.
                    const QString shown = model()->index(r, c).data(role).toString();
                    QVERIFY2(!shown.contains(password) && !shown.contains(QStringLiteral("pbkdf2")),
                             qPrintable(QStringLiteral("row %1 column %2 role %3").arg(r).arg(c).arg(role)));
                }
        }
        // Only the password column accepts an edit.
        QVERIFY(!(model()->flags(model()->index(0, 0)) & Qt::ItemIsEditable));
        QVERIFY(model()->flags(model()->index(0, 1)) & Qt::ItemIsEditable);
        QVERIFY(!(model()->flags(model()->index(0, 2)) & Qt::ItemIsEditable));
        const int clerk = rowOf(QStringLiteral("clerk"));
        // setData() can be called without regard to the flags, so the model has to refuse the
        // other columns itself.
        QVERIFY(!model()->setData(model()->index(clerk, 0), QStringLiteral("renamed")));
        QVERIFY(!model()->setData(model()->index(clerk, 2), 1));
        QCOMPARE(stored(QStringLiteral("clerk"), QStringLiteral("UserLevel")).toInt(), 3);
        QCOMPARE(storedNames(), (QStringList{QStringLiteral("admin"), QStringLiteral("clerk"), QStringLiteral("legacy")}));
    }

    void passwordEditedInTheGridIsHashed()
    {
        m_lib->addUser(QStringLiteral("clerk"), QStringLiteral("old"), 3);
        QVERIFY(open());
        const QModelIndex cell = model()->index(rowOf(QStringLiteral("clerk")), 1);

        // Typed into the grid's cell, hidden while typed.
        grid()->setFocus();
        grid()->setCurrentIndex(cell);
        grid()->edit(cell);
        // Opening the editor gives it the focus, which is how the test gets hold of it.
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        QCOMPARE(editor->echoMode(), QLineEdit::Password);
        // The editor starts empty, not with the six asterisks of the cell, so the typed text is
        // the whole new password.
        QCOMPARE(editor->text(), QString());
        QTest::keyClicks(editor, QStringLiteral("New pass9"));
        QTest::keyClick(editor, Qt::Key_Return); // the view writes the cell once back in the event loop
        QTRY_VERIFY(CheckLogin(CurrentDb(), QStringLiteral("clerk"), QStringLiteral("New pass9")).ok);

        const QString hash = stored(QStringLiteral("clerk"), QStringLiteral("Password")).toString();
        QVERIFY(IsStoredSecret(hash));
        QVERIFY(CheckLogin(CurrentDb(), QStringLiteral("clerk"), QStringLiteral("New pass9")).ok);
        QVERIFY(!CheckLogin(CurrentDb(), QStringLiteral("clerk"), QStringLiteral("old")).ok);
        QCOMPARE(cell.data().toString(), QStringLiteral("******"));

        // An empty cell keeps the stored password.
        QVERIFY(!model()->setData(cell, QString()));
        QCOMPARE(stored(QStringLiteral("clerk"), QStringLiteral("Password")).toString(), hash);
        QVERIFY(seam().questions.isEmpty());
    }

    void passwordSaveThatLosesARaceIsReported()
    {
        LIBRARY_KEEPS_PASSWORDS(); // the row's password, which the server keeps in the role
        m_lib->addUser(QStringLiteral("clerk"), QStringLiteral("old"), 3);
        QVERIFY(open());
        {
            clsCurrentDb other(m_lib->databaseFile()); // another workstation changes the row meanwhile
            // The window has already read the row, so the edit below is based on a version that is
            // no longer the stored one.
            QVERIFY(ChangePassword(other, QStringLiteral("clerk"), QStringLiteral("theirs")).ok());
        }
        const QModelIndex cell = model()->index(rowOf(QStringLiteral("clerk")), 1);
        QVERIFY(!model()->setData(cell, QStringLiteral("mine")));
        // Waits for the message, which need not have been shown by the time setData() returns.
        QTRY_COMPARE(seam().messageTexts(),
                     QStringList{QStringLiteral("该记录在读取后已被其他用户修改或删除,本次更改未能保存。")});
        QCOMPARE(seam().questions.at(0).flags, Msg::Critical);
        // The first save wins: the other workstation's password stays valid and the refused one
        // must not work.
        QVERIFY(CheckLogin(CurrentDb(), QStringLiteral("clerk"), QStringLiteral("theirs")).ok);
        QVERIFY(!CheckLogin(CurrentDb(), QStringLiteral("clerk"), QStringLiteral("mine")).ok);
        // The grid holds the stored rows again: a new edit now succeeds.
        QCOMPARE(gridNames(), (QStringList{QStringLiteral("admin"), QStringLiteral("clerk")}));
        // The row is looked up again because the grid was reloaded, and an index taken before that
        // must not be reused.
        QVERIFY(model()->setData(model()->index(rowOf(QStringLiteral("clerk")), 1), QStringLiteral("mine")));
        QVERIFY(CheckLogin(CurrentDb(), QStringLiteral("clerk"), QStringLiteral("mine")).ok);
    }

    void onlySuperAdministratorsMayUseIt_data()
    {
        QTest::addColumn<QString>("userLevel");
        QTest::newRow("administrator") << QStringLiteral("2");
        QTest::newRow("ordinary user") << QStringLiteral("3");
        QTest::newRow("nobody") << QString();
    }

    void onlySuperAdministratorsMayUseIt()
    {
        QFETCH(QString, userLevel);
        // Set after init() and before the window is made, because the constructor already checks
        // the level.
        AppState.UserLevel = userLevel;
        // The window owns itself once it closes.
        QPointer<frmUser> win = new frmUser;
        QCOMPARE(seam().messageTexts(), QStringList{QStringLiteral("只有超级管理员才能管理系统用户!")});
        QVERIFY(win->refused());
        QCOMPARE(win->usersModel()->rowCount(), 0);
        // Fills in an account that would be valid and presses both buttons, to show that the
        // handlers refuse as well. The message count stays at the one from the constructor.
        win->findChild<UsrText*>(QStringLiteral("UsrUserName"))->setText(QStringLiteral("intruder"));
        for (int i = 0; i < 2; ++i)
            win->findChild<QLineEdit*>(QStringLiteral("txtPws1(%1)").arg(i))->setText(QStringLiteral("pw"));
        win->findChild<QPushButton*>(QStringLiteral("IsBAddUser"))->click();
        win->findChild<QPushButton*>(QStringLiteral("IsBDel"))->click();
        QCOMPARE(seam().questions.size(), 1);
        QCOMPARE(storedNames(), QStringList{QStringLiteral("admin")});
        // Showing a refused window makes it close and delete itself, so the test waits for the
        // pointer to become null.
        win->show();
        QTRY_VERIFY(win.isNull());
    }

    void cancelClosesWithoutChecks()
    {
        // Not kept in m_win: the window deletes itself on closing, and a unique_ptr would delete
        // it a second time.
        QPointer<frmUser> win = new frmUser;
        win->show();
        win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(win.data()));
        auto* combo = win->findChild<QComboBox*>(QStringLiteral("ComUserLevel"));
        combo->setFocus();
        combo->setEditText(QStringLiteral("无效"));
        // click() does not move the focus, so the invalid level is still being edited when the
        // window closes. That loss of focus must not raise a message either.
        win->findChild<QPushButton*>(QStringLiteral("IsBCancel"))->click();
        QTRY_VERIFY(win.isNull());
        QVERIFY(seam().questions.isEmpty());
    }

    void cancelByMouseLeavesAnInputUnchecked_data()
    {
        QTest::addColumn<bool>("nameBox");
        QTest::newRow("invalid level") << false;
        QTest::newRow("name in use") << true;
    }
    void cancelByMouseLeavesAnInputUnchecked()
    {
        QFETCH(bool, nameBox);
        QPointer<frmUser> win = new frmUser;
        win->show();
        win->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(win.data()));
        // Either branch leaves the focus in an input whose content would be reported if the focus
        // went to another input.
        if (nameBox) {
            auto* name = win->findChild<UsrText*>(QStringLiteral("UsrUserName"));
            name->setFocus();
            name->setText(QStringLiteral("admin"));
        } else {
            auto* combo = win->findChild<QComboBox*>(QStringLiteral("ComUserLevel"));
            combo->setFocus();
            combo->setEditText(QStringLiteral("无效"));
        }
        // The press gives the button the focus before its click: that focus loss is no check.
        QTest::mouseClick(win->findChild<QPushButton*>(QStringLiteral("IsBCancel")), Qt::LeftButton);
        QTRY_VERIFY(win.isNull());
        QVERIFY(seam().questions.isEmpty());
    }

    void insideTheMainWindow()
    {
        QMdiArea area;
        area.resize(900, 700);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        // As the main window opens it.
        QPointer<frmUser> win = new frmUser;
        // The subwindow becomes the parent of the window, so deleting it on closing deletes the
        // window too. This is why both pointers are expected to be null at the end.
        QMdiSubWindow* sub = area.addSubWindow(win);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<QMdiSubWindow> guardSub = sub;
        // Moved away from the corner first, so that the position (0, 0) below shows the window
        // placing itself and not the area's default.
        sub->move(40, 40);
        win->show();
        sub->show();
        QVERIFY(sub->isVisible());
        QVERIFY(win->isVisible());
        QCOMPARE(sub->pos(), QPoint(0, 0));
        // The frame offers neither minimize nor maximize, in keeping with the fixed size checked
        // elsewhere.
        QVERIFY(!(sub->windowFlags() & Qt::WindowMinMaxButtonsHint));
        QCOMPARE(sub->windowTitle(), QStringLiteral("系统用户设置"));
        win->findChild<QPushButton*>(QStringLiteral("IsBCancel"))->click();
        QTRY_VERIFY(guardSub.isNull());
        QVERIFY(win.isNull());
    }

    // The title bar inside the main window has a close button that closes the window.
    void closeButtonOnTheTitleBar()
    {
        QMdiArea area;
        area.resize(900, 700);
        area.show();
        QVERIFY(QTest::qWaitForWindowExposed(&area));
        QPointer<frmUser> win = new frmUser;
        QPointer<QMdiSubWindow> sub = area.addSubWindow(win);
        sub->setAttribute(Qt::WA_DeleteOnClose);
        win->show();
        sub->show();
        // Rebuilds the description of the title bar that the style needs to locate its buttons.
        // The window flags matter because the style leaves out a button whose flag is missing.
        QStyleOptionTitleBar bar;
        bar.initFrom(sub);
        bar.titleBarFlags = sub->windowFlags();
        bar.titleBarState = sub->windowState();
        bar.subControls = QStyle::SC_All;
        bar.rect = QRect(0, 0, sub->width(), sub->style()->pixelMetric(QStyle::PM_TitleBarHeight, &bar, sub));
        const QRect close = sub->style()->subControlRect(QStyle::CC_TitleBar, &bar, QStyle::SC_TitleBarCloseButton, sub);
        QVERIFY(close.isValid());
        // Asks the style the reverse question, which part lies at this point, so that a later
        // failure is not due to clicking in the wrong place.
        QCOMPARE(sub->style()->hitTestComplexControl(QStyle::CC_TitleBar, &bar, close.center(), sub),
                 QStyle::SC_TitleBarCloseButton);
        // Brings the pointer over the button before the press, as a hand would, so that the
        // subwindow has taken note of the part under it.
        QTest::mouseMove(sub, close.center());
        QTest::mouseClick(sub, Qt::LeftButton, {}, close.center());
        QTRY_VERIFY(sub.isNull());
        QVERIFY(win.isNull());
    }
};

// Creates a QApplication, which widgets require, so unlike the account tests this one needs a
// platform that can show and activate windows.
QTEST_MAIN(TestUserWindow)
#include "test_frmuser.moc"
