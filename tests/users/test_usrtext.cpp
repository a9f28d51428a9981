/*
 * Tests UsrText, a control wrapped around a single QLineEdit, from the outside. Properties set on
 * the control must show in the inner box, and the box's keys, mouse clicks and focus changes must
 * come back as signals or effects of the control. Host gives it a neighbour on either side, so
 * that focus can arrive and leave; its show() has to succeed first, as Qt reports a focus widget
 * only in an active window. Key codes, shift masks and colours are the classic numbers, not Qt's.
 * The last test is about CheckRequiredFields(), which looks through the tagged controls of a
 * window.
 */
#include "ScriptedDesktop.h"
#include "UsrText.h"

#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

// A window with a box before and after the control, in that tab order.
struct Host
{
    // Must stay the first member, because the others are created with it as parent. It owns them,
    // so Host deletes nothing, and their order of creation is the tab order.
    QWidget window;
    QLineEdit* before = new QLineEdit(&window);
    UsrText* usr = new UsrText(&window);
    QLineEdit* after = new QLineEdit(&window);

    Host()
    {
        // behaviourCodes() tells by these names where the focus is.
        before->setObjectName(QStringLiteral("before"));
        after->setObjectName(QStringLiteral("after"));
        before->setGeometry(0, 0, 100, 20);
        usr->setGeometry(0, 30, 100, 20);
        after->setGeometry(0, 60, 100, 20);
        window.resize(200, 100);
    }
    // False when the window does not become active in time. Callers wrap it in QVERIFY, since the
    // focus checks would mean nothing then.
    bool show()
    {
        window.show();
        window.activateWindow();
        return QTest::qWaitForWindowActive(&window);
    }
    // Looked up through `usr` at each call, so neither this nor innerBackground() may be used once
    // `usr` is null.
    QLineEdit* inner() const { return usr->findChild<QLineEdit*>(QStringLiteral("txtText1")); }
    // Base is the palette role a line edit fills its background with.
    QColor innerBackground() const { return inner()->palette().color(QPalette::Base); }
};

// Each test builds its own widgets, so no focus, text or connection is carried from one to the
// next.
class TestUsrText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void newControlHasItsDefaults()
    {
        // Declared before the control on purpose. Locals are destroyed in reverse order, so the
        // control leaves its parent first; the other way round the window would delete an object
        // that lives on the stack.
        QWidget window;
        QFont hostFont(QStringLiteral("Serif"));
        // The font is set before the control exists, because a new control takes its default font
        // from its parent.
        hostFont.setPointSize(13);
        window.setFont(hostFont);
        UsrText usr(&window);
        QCOMPARE(usr.findChildren<QLineEdit*>().size(), 1);
        QVERIFY(usr.findChild<QLineEdit*>(QStringLiteral("txtText1")));
        // The high bit marks an index into the system colours, not a colour value.
        QCOMPARE(usr.BackColor(), 0x80000005u);
        QCOMPARE(usr.ForeColor(), 0x80000008u);
        QVERIFY(usr.Enabled());
        QCOMPARE(usr.Font(), hostFont);
        QCOMPARE(usr.Appearance(), short(1));
        QCOMPARE(usr.Alignment(), short(0));
        QCOMPARE(usr.Text(), QStringLiteral("Text1"));
        QCOMPARE(usr.isStyle(), 2);
        QCOMPARE(usr.isColorGetFocus(), 0xDEE7ECu);
        QVERIFY(usr.isChangeColorGetFocus());
        // The bytes run blue, green, red from the top: DE is 222, E7 is 231 and EC is 236, which
        // QColor takes in the opposite order.
        QCOMPARE(ColorFromOle(0xDEE7ECu), QColor(236, 231, 222));
        // Text is the control's value.
        QCOMPARE(usr.metaObject()->userProperty().name(), "Text");
    }

    void propertiesLiveInTheInnerBox()
    {
        UsrText usr;
        QLineEdit* inner = usr.textBox();
        QStringList changed;
        // Collects the names in the order of the calls; the list at the end expects one signal for
        // each setter.
        connect(&usr, &UsrText::PropertyChanged, this, [&](const QString& name) { changed << name; });
        usr.setText(QStringLiteral("abc"));
        usr.setEnabledValue(false);
        usr.setAlignmentValue(2);
        usr.setAppearance(0);
        // The lowest byte is red, so 0x0000ff is red and not blue.
        usr.setForeColor(0x0000ffu);
        QCOMPARE(inner->text(), QStringLiteral("abc"));
        QVERIFY(!inner->isEnabled());
        QVERIFY(inner->alignment() & Qt::AlignHCenter);
        QVERIFY(!inner->hasFrame());
        QCOMPARE(inner->palette().color(QPalette::Text), QColor(255, 0, 0));
        // Changes the box behind the control's back. Text() still returns the new value, so the
        // control holds no copy, and the list below shows that no PropertyChanged comes from it.
        inner->setText(QStringLiteral("typed"));
        QCOMPARE(usr.Text(), QStringLiteral("typed"));
        QCOMPARE(changed, (QStringList{QStringLiteral("Text"), QStringLiteral("Enabled"), QStringLiteral("Alignment"),
                                       QStringLiteral("Appearance"), QStringLiteral("ForeColor")}));
    }

    void heightIsAtLeastThreeHundredTwips()
    {
        QWidget window;
        UsrText usr(&window);
        window.resize(200, 100);
        // Shown first because Qt holds back resize events for hidden widgets, and the correction
        // of the height is tested together with the layout of the box.
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        usr.setGeometry(5, 5, 120, 13); // 200 twips
        // At 15 twips to the pixel, 300 twips are 20 pixels. The 13 asked for are raised to 20,
        // and the box fills the whole control.
        QCOMPARE(usr.height(), 20);
        QCOMPARE(usr.textBox()->geometry(), QRect(0, 0, 120, 20));
        // Above the minimum the height is kept as asked.
        usr.resize(150, 45);
        QCOMPARE(usr.textBox()->geometry(), QRect(0, 0, 150, 45));
    }

    void behaviourCodes_data()
    {
        // `selects` means that the text is selected on gaining focus, `moves` that Enter goes on
        // to the next control. 0 only moves, 1 only selects, 2 does both; 3 does neither, and so
        // does a value outside the range such as -1.
        QTest::addColumn<int>("style");
        QTest::addColumn<bool>("selects");
        QTest::addColumn<bool>("moves");
        QTest::newRow("0") << 0 << false << true;
        QTest::newRow("1") << 1 << true << false;
        QTest::newRow("2") << 2 << true << true;
        QTest::newRow("3") << 3 << false << false;
        QTest::newRow("-1") << -1 << false << false;
    }

    void behaviourCodes()
    {
        QFETCH(int, style);
        QFETCH(bool, selects);
        QFETCH(bool, moves);
        Host host;
        host.usr->setIsStyle(style);
        host.usr->setText(QStringLiteral("abc"));
        QVERIFY(host.show());

        // Tab focus and program focus alike.
        host.before->setFocus();
        // QLineEdit selects its text by itself when the focus comes by Tab. For the codes that do
        // not select, the control has to undo this.
        QTest::keyClick(host.before, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), host.inner());
        QCOMPARE(host.inner()->selectedText(), selects ? QStringLiteral("abc") : QString());
        host.after->setFocus();
        // With setFocus() QLineEdit does not select on its own, so here the control must do it for
        // codes 1 and 2. The focus set on the control also has to end up in its box.
        host.usr->setFocus();
        QCOMPARE(QApplication::focusWidget(), host.inner());
        QCOMPARE(host.inner()->selectedText(), selects ? QStringLiteral("abc") : QString());

        QStringList events;
        // Notes where the focus is at the moment of the signal, not afterwards, and so reveals
        // whether the move came first.
        connect(host.usr, &UsrText::EnterClick, this, [&] {
            events << QStringLiteral("EnterClick in ") + QApplication::focusWidget()->objectName();
        });
        connect(host.usr, &UsrText::KeyPress, this, [&](short& code) { events << QString::number(code); });
        bool returnReached = false;
        connect(host.inner(), &QLineEdit::returnPressed, this, [&] { returnReached = true; });
        QTest::keyClick(host.inner(), Qt::Key_Return);

        const QString focusAfterEnter = moves ? QStringLiteral("after") : QStringLiteral("txtText1");
        QCOMPARE(QApplication::focusWidget()->objectName(), focusAfterEnter);
        // Fixes the order for Enter: the focus moves, then EnterClick, then KeyPress with 13. A
        // handler of EnterClick can therefore rely on the new focus.
        QCOMPARE(events, (QStringList{QStringLiteral("EnterClick in ") + focusAfterEnter, QStringLiteral("13")}));
        QVERIFY(returnReached); // Enter is not swallowed

        events.clear();
        // For the codes that move, the focus is now in the box after it and has to be fetched
        // back.
        host.usr->setFocus();
        QTest::keyClick(host.inner(), Qt::Key_X);
        // KeyPress carries the character: a small x is 120, whereas the key itself would be 88.
        QCOMPARE(events, QStringList{QStringLiteral("120")});
    }

    void innerBoxEventsAreRaisedByTheControl()
    {
        Host host;
        QVERIFY(host.show());
        QStringList events;
        connect(host.usr, &UsrText::Click, this, [&] { events << QStringLiteral("Click"); });
        connect(host.usr, &UsrText::DblClick, this, [&] { events << QStringLiteral("DblClick"); });
        // The two float arguments are left out of the record, so the test says nothing about the
        // position.
        connect(host.usr, &UsrText::MouseDown, this, [&](short button, short shift, float, float) {
            events << QStringLiteral("MouseDown %1 %2").arg(button).arg(shift);
        });
        connect(host.usr, &UsrText::MouseUp, this, [&](short button, short shift, float, float) {
            events << QStringLiteral("MouseUp %1 %2").arg(button).arg(shift);
        });
        connect(host.usr, &UsrText::KeyDown, this, [&](short& code, short& shift) {
            events << QStringLiteral("KeyDown %1 %2").arg(code).arg(shift);
        });
        connect(host.usr, &UsrText::KeyUp, this, [&](short& code, short& shift) {
            events << QStringLiteral("KeyUp %1 %2").arg(code).arg(shift);
        });
        // The first number is the button, 1 for left; the second is the mask of held keys, 1 for
        // Shift. Click comes after MouseUp.
        QTest::mouseClick(host.inner(), Qt::LeftButton, Qt::ShiftModifier, QPoint(5, 5));
        QCOMPARE(events, (QStringList{QStringLiteral("MouseDown 1 1"), QStringLiteral("MouseUp 1 1"),
                                      QStringLiteral("Click")}));
        events.clear();
        QTest::mouseDClick(host.inner(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
        // A double click also brings ordinary presses and releases, so only the presence of the
        // signal is checked.
        QVERIFY(events.contains(QStringLiteral("DblClick")));
        events.clear();
        host.usr->setIsStyle(1); // keep the focus for the key up
        // KeyDown and KeyUp carry the key, 17 for Ctrl and 65 for A. The mask already includes
        // Ctrl (2) when Ctrl itself goes down and no longer does when it comes up.
        QTest::keyClick(host.inner(), Qt::Key_A, Qt::ControlModifier);
        // The Ctrl key itself goes down and up too, as on the classic keyboard events.
        QCOMPARE(events, (QStringList{QStringLiteral("KeyDown 17 2"), QStringLiteral("KeyDown 65 2"),
                                      QStringLiteral("KeyUp 65 2"), QStringLiteral("KeyUp 17 0")}));
    }

    void keyPressHandlerChangesTheCharacter()
    {
        Host host;
        // A new control contains "Text1", which would otherwise be part of the result.
        host.usr->setText(QString());
        QVERIFY(host.show());
        host.usr->setFocus();
        // The handler takes the code by reference, and the control reads it again after the
        // signal. This works only with a direct connection, as between objects of one thread.
        connect(host.usr, &UsrText::KeyPress, this, [](short& code) {
            if (code == 'a')
                code = 0; // swallowed
            else if (code == 'b')
                code = 'B';
        });
        // a becomes 0 and is dropped, b becomes B, and c passes unchanged, which leaves "Bc".
        QTest::keyClicks(host.inner(), QStringLiteral("abc"));
        QCOMPARE(host.usr->Text(), QStringLiteral("Bc"));
    }

    // The key arguments are passed by reference: what a KeyDown handler leaves in them is the
    // key the box carries out.
    void keyDownHandlerChangesTheKey_data()
    {
        // `key` is the Qt key that is pressed and `fromCode` the classic code under which the
        // handler sees it; `toCode` and `toShift` are what the handler leaves behind.
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("fromCode");
        QTest::addColumn<short>("toCode");
        QTest::addColumn<short>("toShift");
        QTest::addColumn<QString>("text"); // after the key, from "abcd" with the cursor after "a"
        QTest::addColumn<QString>("selected");

        QTest::newRow("Delete swallowed") << int(Qt::Key_Delete) << 46 << short(0) << short(0) << "abcd" << "";
        // From "a|bcd" Backspace removes the a, where Delete would have removed the b.
        QTest::newRow("Delete made Backspace") << int(Qt::Key_Delete) << 46 << short(8) << short(0) << "bcd" << "";
        QTest::newRow("Right made End, then typed") << int(Qt::Key_Right) << 39 << short(35) << short(0) << "abcdx"
                                                    << "";
        // The code stays 39 and only the mask becomes 1, so the cursor step turns into a selection
        // of "b".
        QTest::newRow("Right with Shift added") << int(Qt::Key_Right) << 39 << short(39) << short(1) << "abcd" << "b";
        QTest::newRow("unchanged Delete") << int(Qt::Key_Delete) << 46 << short(46) << short(0) << "acd" << "";
        // The handler sets the code to 0, and the a is deleted all the same: for keys that produce
        // a character, KeyDown does not have the last word.
        QTest::newRow("Backspace is a character: KeyPress decides") << int(Qt::Key_Backspace) << 8 << short(0) << short(0) << "bcd" << "";
    }
    void keyDownHandlerChangesTheKey()
    {
        QFETCH(int, key);
        QFETCH(int, fromCode);
        QFETCH(short, toCode);
        QFETCH(short, toShift);
        QFETCH(QString, text);
        QFETCH(QString, selected);

        Host host;
        host.usr->setIsStyle(3); // neither selects on focus nor moves on
        host.usr->setText(QStringLiteral("abcd"));
        QVERIFY(host.show());
        host.usr->setFocus();
        host.inner()->setCursorPosition(1);
        connect(host.usr, &UsrText::KeyDown, this, [&](short& code, short& shift) {
            // Other keys pass untouched, which the x typed afterwards relies on.
            if (code == fromCode) {
                code = toCode;
                shift = toShift;
            }
        });
        QTest::keyClick(host.inner(), Qt::Key(key));
        // Moving the cursor leaves no trace in the text, so an x is typed to show that it reached
        // the end: "abcdx".
        if (toCode == 35)
            QTest::keyClick(host.inner(), Qt::Key_X);
        QCOMPARE(host.usr->Text(), text);
        QCOMPARE(host.inner()->selectedText(), selected);
    }

    // Destroying the control while its box has the focus: the box's focus-out comes while the
    // control is half destroyed and must not reach it.
    void destroyingAFocusedControl()
    {
        Host host;
        QVERIFY(host.show());
        host.usr->setFocus();
        QCOMPARE(QApplication::focusWidget(), host.inner());
        bool raised = false;
        connect(host.usr, &UsrText::KeyDown, this, [&](short&, short&) { raised = true; });
        connect(host.usr, &UsrText::Click, this, [&] { raised = true; });
        // Deleting a child removes it from its parent, so the window will not delete it a second
        // time.
        delete host.usr;
        host.usr = nullptr;
        // Qt may hand the focus on or leave it nowhere; it must not point to the destroyed box.
        QVERIFY(QApplication::focusWidget() == nullptr || host.window.isAncestorOf(QApplication::focusWidget()));
        QVERIFY(!raised);
        // The rest of the window must still take focus and keys afterwards.
        host.after->setFocus();
        QTest::keyClick(host.after, Qt::Key_X);
        QCOMPARE(host.after->text(), QStringLiteral("x"));
    }

    void focusColour()
    {
        Host host;
        QVERIFY(host.show());
        const QColor system = ColorFromOle(kSystemWindowColor);
        // A precondition: if the system colour were the focus colour, the checks below could not
        // tell them apart.
        QVERIFY(system != QColor(236, 231, 222));
        host.usr->setBackColor(0x0000ffu);
        QCOMPARE(host.innerBackground(), QColor(255, 0, 0));

        host.usr->setFocus();
        QCOMPARE(host.innerBackground(), QColor(236, 231, 222));
        // The focus colour is written to BackColor itself, so whoever reads the property while the
        // control has the focus gets that colour.
        QCOMPARE(host.usr->BackColor(), 0xDEE7ECu);
        host.after->setFocus();
        // Back to the system colour, not to the red it had before.
        QCOMPARE(host.innerBackground(), system);
        QCOMPARE(host.usr->BackColor(), kSystemWindowColor);

        host.usr->setIsColorGetFocus(0x00ff00u);
        host.usr->setFocus();
        QCOMPARE(host.innerBackground(), QColor(0, 255, 0));

        host.after->setFocus();
        // Switched off while the focus is elsewhere. From then on neither gaining nor losing it
        // touches the colour, so the red set next stays.
        host.usr->setIsChangeColorGetFocus(false);
        host.usr->setBackColor(0x0000ffu);
        host.usr->setFocus();
        QCOMPARE(host.innerBackground(), QColor(255, 0, 0));
        host.after->setFocus();
        QCOMPARE(host.innerBackground(), QColor(255, 0, 0));
    }

    void savedProperties()
    {
        QWidget window;
        QFont hostFont(QStringLiteral("Serif"));
        hostFont.setPointSize(13);
        window.setFont(hostFont);
        UsrText usr(&window);
        // The host font is the default here too, so a font that differs from the application's is
        // not saved as long as it is the parent's.
        QVERIFY(usr.saveProperties().isEmpty()); // defaults are not written

        QFont other(QStringLiteral("Monospace"));
        other.setPointSize(7);
        usr.setText(QStringLiteral("名字"));
        usr.setIsStyle(0);
        usr.setIsColorGetFocus(0x123456u);
        usr.setIsChangeColorGetFocus(false);
        usr.setFontValue(other);
        usr.setEnabledValue(false);
        const QVariantMap saved = usr.saveProperties();
        // Six properties were changed and six are saved. QVariantMap sorts its keys by character
        // code, which puts capitals before small letters.
        QCOMPARE(saved.keys(), (QStringList{QStringLiteral("Enabled"), QStringLiteral("Font"), QStringLiteral("Text"),
                                            QStringLiteral("isChangeColorGetFocus"), QStringLiteral("isColorGetFocus"),
                                            QStringLiteral("isStyle")}));

        // Placed in the same window, so that both controls have the same default font.
        UsrText copy(&window);
        copy.loadProperties(saved);
        QCOMPARE(copy.Text(), QStringLiteral("名字"));
        QCOMPARE(copy.isStyle(), 0);
        QCOMPARE(copy.isColorGetFocus(), 0x123456u);
        QVERIFY(!copy.isChangeColorGetFocus());
        QCOMPARE(copy.Font(), other);
        QVERIFY(!copy.Enabled());
        // Saving the copy gives the same map again, so nothing was lost or added on the way.
        QCOMPARE(copy.saveProperties(), saved);

        // Names without regard to letter case; a missing name reads as its default.
        copy.loadProperties({{QStringLiteral("TEXT"), QStringLiteral("x")}, {QStringLiteral("isstyle"), 1},
                             {QStringLiteral("backcolor"), 0xffu}});
        QCOMPARE(copy.Text(), QStringLiteral("x"));
        QCOMPARE(copy.isStyle(), 1);
        QCOMPARE(copy.BackColor(), 0xffu);
        // Loading starts from the defaults, not from the present state: the 0x123456 of the first
        // load is gone.
        QCOMPARE(copy.isColorGetFocus(), 0xDEE7ECu);
        QVERIFY(copy.isChangeColorGetFocus());
        QVERIFY(copy.Enabled());
        QCOMPARE(copy.Font(), hostFont);
    }

    void requiredFieldsInControlOrder()
    {
        // In place before the first check, so that its messages are recorded and no real message
        // box waits for a click.
        ScopedScriptedDesktop seam;
        QWidget window;
        auto* group = new QWidget(&window); // controls inside a frame count in their place
        auto* first = new QLineEdit(group);
        auto* usr = new UsrText(group);
        auto* blank = new QLineEdit(&window);
        auto* optional = new QLineEdit(&window);
        auto* last = new UsrText(&window);
        // A tag of "1" marks a required field. A plain QLineEdit carries it as a dynamic property,
        // a UsrText through setTag(). `optional` has none and may stay empty.
        first->setProperty("Tag", QStringLiteral("1"));
        usr->setTag(QStringLiteral("1"));
        blank->setProperty("Tag", QStringLiteral("1"));
        last->setTag(QStringLiteral("1"));
        first->move(0, 0);
        usr->move(0, 30);
        group->resize(200, 60);
        blank->move(0, 70);
        optional->move(0, 100);
        last->move(0, 130);
        window.resize(220, 170);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));

        // Emptied by hand, because the default "Text1" would count as filled in.
        usr->setText(QString());
        last->setText(QString());
        blank->setText(QStringLiteral(" "));
        // Starts the focus on a field that is never complained about, so each later focus check
        // shows a real move.
        optional->setFocus();
        // Three required fields are empty here, yet the check stops at the first one, with a
        // single message and the focus set there.
        QVERIFY(!CheckRequiredFields(&window));
        QCOMPARE(seam->messageTexts(), QStringList{QStringLiteral("必填项,不允许为空!")});
        QCOMPARE(seam->questions.last().flags, 64);
        QCOMPARE(QApplication::focusWidget(), first);

        first->setText(QStringLiteral("a"));
        QVERIFY(!CheckRequiredFields(&window));
        // For a UsrText the focus lands in its inner box. It is found before `last` although it
        // sits inside the group.
        QCOMPARE(QApplication::focusWidget(), usr->textBox());

        // The box inside a UsrText is not a control of its own: with the UsrText untagged,
        // its empty inner box is passed over; a blank is not empty.
        usr->setTag(QString());
        // Passes over `usr`, now untagged, over `blank` with its single space and over `optional`,
        // and stops at `last`.
        QVERIFY(!CheckRequiredFields(&window));
        QCOMPARE(QApplication::focusWidget(), last->textBox());
        QCOMPARE(seam->questions.size(), 3);

        last->setText(QStringLiteral("z"));
        QVERIFY(CheckRequiredFields(&window));
        // The count is still 3, one message for each refusal: a successful check shows nothing.
        QCOMPARE(seam->questions.size(), 3);
    }
};

QTEST_MAIN(TestUsrText)
#include "test_usrtext.moc"
