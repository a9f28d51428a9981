/*
 * Implements a text input made of a control and the line edit inside it. The inner box gets the
 * focus, key and mouse events, turns them into classic codes and raises the control's signals,
 * whose handlers can change or swallow a key by writing to its arguments. For a press the order is
 * KeyDown, then KeyPress through innerCharacter, then the box's own editing. Colours are kept
 * twice, as the raw classic value in a dynamic property and as a palette colour. The last part
 * walks a window's children to find a required input that is empty.
 */
#include "UsrText.h"
#include "Twips.h"

#include "AppState.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPalette>

namespace {

constexpr int kMinimumHeight = twips(300);

// The classic colour values, kept with the inner box beside the colours they stand for.
constexpr const char* kBackColorProperty = "lumoraBackColor";
constexpr const char* kForeColorProperty = "lumoraForeColor";

// The classic key codes of the keys that are not letters, digits or the space bar.
struct KeyCodeName
{
    int key;
    short code;
};
// Return and Enter share code 13; qtKey takes the first match, so 13 turns back into Key_Return.
constexpr KeyCodeName kKeyCodes[] = {
    {Qt::Key_Return, 13}, {Qt::Key_Enter, 13},   {Qt::Key_Backspace, 8}, {Qt::Key_Tab, 9},    {Qt::Key_Escape, 27},
    {Qt::Key_Shift, 16},  {Qt::Key_Control, 17}, {Qt::Key_Alt, 18},      {Qt::Key_End, 35},   {Qt::Key_Home, 36},
    {Qt::Key_Left, 37},   {Qt::Key_Up, 38},      {Qt::Key_Right, 39},    {Qt::Key_Down, 40},  {Qt::Key_Insert, 45},
    {Qt::Key_Delete, 46},
};

// Works for Qt keys and classic codes alike, since Qt numbers these keys by their ASCII capitals
// and digits: Key_A is 65 whether or not Shift is held.
bool isLetterDigitOrSpace(int key)
{
    return (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9) || key == Qt::Key_Space;
}

short keyCode(const QKeyEvent* e)
{
    const int key = e->key();
    if (isLetterDigitOrSpace(key))
        return short(key);
    for (const KeyCodeName& k : kKeyCodes)
        if (k.key == key)
            return k.code;
    return 0;
}

// The key a classic key code stands for.
int qtKey(short code)
{
    if (isLetterDigitOrSpace(code))
        return code;
    for (const KeyCodeName& k : kKeyCodes)
        if (k.code == code)
            return k.key;
    return Qt::Key_unknown;
}

// The reverse of shiftState: 5 gives Shift and Alt. The keypad flag has no bit here and is lost.
Qt::KeyboardModifiers modifiersOf(short shift)
{
    Qt::KeyboardModifiers m;
    m.setFlag(Qt::ShiftModifier, shift & 1);
    m.setFlag(Qt::ControlModifier, shift & 2);
    m.setFlag(Qt::AltModifier, shift & 4);
    return m;
}

short shiftState(Qt::KeyboardModifiers m)
{
    return short((m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) | (m & Qt::AltModifier ? 4 : 0));
}

short buttonCode(Qt::MouseButtons b)
{
    return short((b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) | (b & Qt::MiddleButton ? 4 : 0));
}

QColor systemColor(quint32 index)
{
    const QPalette p = QApplication::palette();
    switch (index) {
    case 5: // window background
        return p.color(QPalette::Base);
    case 8: // window text
        return p.color(QPalette::Text);
    case 13:
        return p.color(QPalette::Highlight);
    case 14:
        return p.color(QPalette::HighlightedText);
    case 15: // button face
        return p.color(QPalette::Button);
    case 18:
        return p.color(QPalette::ButtonText);
    default:
        return p.color(QPalette::Window);
    }
}

} // namespace

// The lowest byte is red: 0xDEE7EC gives red 0xEC = 236, green 0xE7 = 231 and blue 0xDE = 222.
// With the high bit set only the low byte counts, as an index: 0x80000005 gives case 5.
QColor ColorFromOle(quint32 value)
{
    if (value & 0x80000000u)
        return systemColor(value & 0xffu);
    return QColor(int(value & 0xffu), int((value >> 8) & 0xffu), int((value >> 16) & 0xffu));
}

// ---- the inner box -------------------------------------------------------------------------

UsrTextBox::UsrTextBox(UsrText* owner) : QLineEdit(owner), m_owner(owner) {}

// The base class runs first, so that deselect() clears the selection it may have made and
// innerFocusIn() can then select the text again according to isStyle.
void UsrTextBox::focusInEvent(QFocusEvent* e)
{
    QLineEdit::focusInEvent(e);
    if (!m_owner)
        return;
    // The text box selects on tab focus by itself; the behaviour code decides here instead.
    deselect();
    m_owner->innerFocusIn();
}

void UsrTextBox::focusOutEvent(QFocusEvent* e)
{
    QLineEdit::focusOutEvent(e);
    if (m_owner)
        m_owner->innerFocusOut();
}

// Compares the handler's code and shift with those of the event itself. False means the caller
// passes on the original event, text included; true means the key has been dealt with here.
bool UsrTextBox::handleChangedKey(QKeyEvent* e, short code, short shift)
{
    if (code == keyCode(e) && shift == shiftState(e->modifiers()))
        return false;
    e->accept();
    if (code == 0)
        return true; // the handler swallowed the key
    // When only the shift state changed, the original Qt key is kept, so a released keypad Enter
    // does not turn into Return. The new event has no text and therefore types nothing.
    QKeyEvent changed(e->type(), code == keyCode(e) ? e->key() : qtKey(code), modifiersOf(shift), QString(),
                      e->isAutoRepeat());
    if (e->type() == QEvent::KeyPress)
        QLineEdit::keyPressEvent(&changed);
    else
        QLineEdit::keyReleaseEvent(&changed);
    if (!changed.isAccepted()) {
        // A key the box has no use for goes on to the window, as the handler left it.
        changed.ignore();
        // Sent to the control and not to this box, so KeyDown or KeyUp is not raised a second
        // time.
        QCoreApplication::sendEvent(m_owner, &changed);
    }
    return true;
}

// Changes a KeyDown handler makes to code and shift count only for keys that give no character,
// such as the arrows; for the others the KeyPress handler decides, through innerCharacter.
void UsrTextBox::keyPressEvent(QKeyEvent* e)
{
    if (!m_owner) {
        QLineEdit::keyPressEvent(e);
        return;
    }
    short code = keyCode(e);
    short shift = shiftState(e->modifiers());
    Q_EMIT m_owner->KeyDown(code, shift);

    short character = 0;
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter)
        character = 13;
    else if (!e->text().isEmpty() && e->text().at(0) != QChar(0x7f)) // Delete raises no KeyPress
        character = short(e->text().at(0).unicode());
    if (character == 0) {
        // The key's own action is done as the handler left its code and shift state.
        if (!handleChangedKey(e, code, shift))
            QLineEdit::keyPressEvent(e);
        return;
    }
    short replacement = character;
    if (!m_owner->innerCharacter(character, &replacement))
        return;
    // If a handler turns 97 (a) into 65, the box gets a key event with the text A. Its key is 0,
    // so the original key cannot trigger an editing command. For Enter a changed character other
    // than 0 has no effect.
    if (replacement != character && character != 13) {
        QKeyEvent changed(e->type(), 0, e->modifiers(), QString(QChar(ushort(replacement))));
        QLineEdit::keyPressEvent(&changed);
        return;
    }
    QLineEdit::keyPressEvent(e);
}

void UsrTextBox::keyReleaseEvent(QKeyEvent* e)
{
    if (!m_owner) {
        QLineEdit::keyReleaseEvent(e);
        return;
    }
    short code = keyCode(e);
    short shift = shiftState(e->modifiers());
    Q_EMIT m_owner->KeyUp(code, shift);
    if (!handleChangedKey(e, code, shift))
        QLineEdit::keyReleaseEvent(e);
}

// The box places its cursor before the signal goes out. Positions are pixels times 15, so x = 10
// is reported as 150.
void UsrTextBox::mousePressEvent(QMouseEvent* e)
{
    QLineEdit::mousePressEvent(e);
    if (!m_owner)
        return;
    Q_EMIT m_owner->MouseDown(buttonCode(e->button()), shiftState(e->modifiers()), float(e->position().x() * 15),
                            float(e->position().y() * 15));
}

void UsrTextBox::mouseMoveEvent(QMouseEvent* e)
{
    QLineEdit::mouseMoveEvent(e);
    if (!m_owner)
        return;
    Q_EMIT m_owner->MouseMove(buttonCode(e->buttons()), shiftState(e->modifiers()), float(e->position().x() * 15),
                            float(e->position().y() * 15));
}

void UsrTextBox::mouseReleaseEvent(QMouseEvent* e)
{
    QLineEdit::mouseReleaseEvent(e);
    if (!m_owner)
        return;
    Q_EMIT m_owner->MouseUp(buttonCode(e->button()), shiftState(e->modifiers()), float(e->position().x() * 15),
                          float(e->position().y() * 15));
    // Click follows MouseUp, and only for the left button let go inside the box; after dragging
    // out of it, only MouseUp comes.
    if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()))
        Q_EMIT m_owner->Click();
}

// Qt sends this in place of the second press, so a double click gives MouseDown, MouseUp, Click,
// DblClick, MouseUp and Click.
void UsrTextBox::mouseDoubleClickEvent(QMouseEvent* e)
{
    QLineEdit::mouseDoubleClickEvent(e);
    if (m_owner)
        Q_EMIT m_owner->DblClick();
}

// ---- the control ---------------------------------------------------------------------------

UsrText::UsrText(QWidget* parent) : QWidget(parent), m_txtText1(new UsrTextBox(this))
{
    m_txtText1->setObjectName(QStringLiteral("txtText1"));
    // Focus given to the control lands in the box, which is why the focus events are handled
    // there.
    setFocusProxy(m_txtText1);
    setFocusPolicy(m_txtText1->focusPolicy());
    setMinimumHeight(kMinimumHeight);
    m_txtText1->setGeometry(0, 0, width(), height());
    setInnerBackColor(kSystemWindowColor);
    m_txtText1->setProperty(kForeColorProperty, kSystemWindowTextColor);
    m_txtText1->setText(QStringLiteral("Text1"));
}

UsrText::~UsrText()
{
    // The box outlives this part of the control: its focus-out during the destruction of the
    // widget must not call back into it.
    m_txtText1->detach();
}

QFont UsrText::hostFont() const
{
    return parentWidget() ? parentWidget()->font() : QApplication::font();
}

// Stores the raw value as well, because a system colour such as 0x80000005 cannot be read back
// from the resolved palette colour. Raises no PropertyChanged, so a focus change does not count as
// an edit.
void UsrText::setInnerBackColor(quint32 value)
{
    m_txtText1->setProperty(kBackColorProperty, value);
    QPalette p = m_txtText1->palette();
    p.setColor(QPalette::Base, ColorFromOle(value));
    m_txtText1->setPalette(p);
}

// The colour shown now: once innerFocusIn has put in the focus colour, that is what this returns.
quint32 UsrText::BackColor() const
{
    return m_txtText1->property(kBackColorProperty).toUInt();
}

void UsrText::setBackColor(quint32 value)
{
    setInnerBackColor(value);
    Q_EMIT PropertyChanged(QStringLiteral("BackColor"));
}

quint32 UsrText::ForeColor() const
{
    return m_txtText1->property(kForeColorProperty).toUInt();
}

void UsrText::setForeColor(quint32 value)
{
    m_txtText1->setProperty(kForeColorProperty, value);
    QPalette p = m_txtText1->palette();
    p.setColor(QPalette::Text, ColorFromOle(value));
    m_txtText1->setPalette(p);
    Q_EMIT PropertyChanged(QStringLiteral("ForeColor"));
}

// Also false while the control or a parent is disabled, since Qt's isEnabled takes the parents
// into account.
bool UsrText::Enabled() const
{
    return m_txtText1->isEnabled();
}

void UsrText::setEnabledValue(bool value)
{
    m_txtText1->setEnabled(value);
    Q_EMIT PropertyChanged(QStringLiteral("Enabled"));
}

QFont UsrText::Font() const
{
    return m_txtText1->font();
}

void UsrText::setFontValue(const QFont& value)
{
    m_txtText1->setFont(value);
    Q_EMIT PropertyChanged(QStringLiteral("Font"));
}

short UsrText::Appearance() const
{
    return m_txtText1->hasFrame() ? 1 : 0;
}

void UsrText::setAppearance(short value)
{
    m_txtText1->setFrame(value != 0);
    Q_EMIT PropertyChanged(QStringLiteral("Appearance"));
}

short UsrText::Alignment() const
{
    const Qt::Alignment a = m_txtText1->alignment();
    if (a & Qt::AlignRight)
        return 1;
    if (a & Qt::AlignHCenter)
        return 2;
    return 0;
}

void UsrText::setAlignmentValue(short value)
{
    const Qt::Alignment horizontal = value == 1 ? Qt::AlignRight : value == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
    m_txtText1->setAlignment(horizontal | Qt::AlignVCenter);
    Q_EMIT PropertyChanged(QStringLiteral("Alignment"));
}

QString UsrText::Text() const
{
    return m_txtText1->text();
}

void UsrText::setText(const QString& value)
{
    m_txtText1->setText(value);
    Q_EMIT PropertyChanged(QStringLiteral("Text"));
}

// 0: Enter moves the focus on. 1: the whole text is selected on focus. 2: both. Other values:
// neither.
void UsrText::setIsStyle(int value)
{
    m_isStyle = value;
    Q_EMIT PropertyChanged(QStringLiteral("isStyle"));
}

void UsrText::setIsColorGetFocus(quint32 value)
{
    m_isColorGetFocus = value;
    Q_EMIT PropertyChanged(QStringLiteral("isColorGetFocus"));
}

void UsrText::setIsChangeColorGetFocus(bool value)
{
    m_isChangeColorGetFocus = value;
    Q_EMIT PropertyChanged(QStringLiteral("isChangeColorGetFocus"));
}

void UsrText::innerFocusIn()
{
    if (m_isChangeColorGetFocus)
        setInnerBackColor(m_isColorGetFocus);
    if (m_isStyle == 2 || m_isStyle == 1)
        m_txtText1->setSelection(0, int(m_txtText1->text().size()));
}

void UsrText::innerFocusOut()
{
    // Back to the system colour, not to BackColor: that is how the control has always behaved.
    if (m_isChangeColorGetFocus)
        setInnerBackColor(kSystemWindowColor);
}

// For Enter the order is the Tab, EnterClick, then KeyPress, so handlers run when the focus may
// already have moved.
bool UsrText::innerCharacter(short code, short* replacement)
{
    if (code == 13 && (m_isStyle == 2 || m_isStyle == 0)) {
        // The same as pressing Tab: on to the next control of the window's tab order.
        QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
        // Qt's widget event handling moves the focus on Tab before keyPressEvent is reached, so
        // this raises KeyDown only when the focus had nowhere to go.
        QCoreApplication::sendEvent(m_txtText1, &tab);
    }
    if (code == 13)
        Q_EMIT EnterClick();
    short k = code;
    Q_EMIT KeyPress(k);
    *replacement = k;
    return k != 0;
}

void UsrText::resizeEvent(QResizeEvent* e)
{
    QWidget::resizeEvent(e);
    if (height() < kMinimumHeight) {
        resize(width(), kMinimumHeight);
        return;
    }
    m_txtText1->setGeometry(0, 0, width(), height());
}

// Tag is not among the saved properties; loadProperties leaves it as it is.
QVariantMap UsrText::saveProperties() const
{
    QVariantMap out;
    auto put = [&out](const QString& name, const QVariant& value, const QVariant& defaultValue) {
        if (value != defaultValue)
            out.insert(name, value);
    };
    put(QStringLiteral("BackColor"), BackColor(), kSystemWindowColor);
    put(QStringLiteral("ForeColor"), ForeColor(), kSystemWindowTextColor);
    put(QStringLiteral("Enabled"), Enabled(), true);
    if (Font() != hostFont())
        out.insert(QStringLiteral("Font"), Font());
    put(QStringLiteral("Appearance"), Appearance(), short(1));
    put(QStringLiteral("Alignment"), Alignment(), short(0));
    put(QStringLiteral("Text"), Text(), QStringLiteral("Text1"));
    put(QStringLiteral("isStyle"), isStyle(), 2);
    put(QStringLiteral("isColorGetFocus"), isColorGetFocus(), kDefaultFocusColor);
    put(QStringLiteral("isChangeColorGetFocus"), isChangeColorGetFocus(), true);
    return out;
}

// Runs each setter, so a property missing from the map goes back to its default instead of keeping
// its old value, and PropertyChanged is raised for each one.
void UsrText::loadProperties(const QVariantMap& values)
{
    QVariantMap folded;
    // Names that differ only in case fall together, and the later one in map order wins: of Text
    // and text, text, as capitals sort first.
    for (auto it = values.cbegin(); it != values.cend(); ++it)
        folded.insert(it.key().toCaseFolded(), it.value());
    auto get = [&folded](const QString& name, const QVariant& defaultValue) {
        return folded.value(name.toCaseFolded(), defaultValue);
    };
    setBackColor(get(QStringLiteral("BackColor"), kSystemWindowColor).toUInt());
    setForeColor(get(QStringLiteral("ForeColor"), kSystemWindowTextColor).toUInt());
    setEnabledValue(get(QStringLiteral("Enabled"), true).toBool());
    setFontValue(get(QStringLiteral("Font"), hostFont()).value<QFont>());
    setAppearance(short(get(QStringLiteral("Appearance"), 1).toInt()));
    setAlignmentValue(short(get(QStringLiteral("Alignment"), 0).toInt()));
    setText(get(QStringLiteral("Text"), QStringLiteral("Text1")).toString());
    setIsStyle(get(QStringLiteral("isStyle"), 2).toInt());
    setIsColorGetFocus(get(QStringLiteral("isColorGetFocus"), kDefaultFocusColor).toUInt());
    setIsChangeColorGetFocus(get(QStringLiteral("isChangeColorGetFocus"), true).toBool());
}

// ---- the required-field check --------------------------------------------------------------

namespace {

// Depth-first in creation order; the text box inside a UsrText belongs to it and is not a
// control of the window on its own.
QWidget* firstEmptyRequired(QObject* parent)
{
    for (QObject* child : parent->children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w)
            continue;
        // Must come before the descent into children, which would otherwise find the inner box.
        if (auto* usr = qobject_cast<UsrText*>(w)) {
            if (usr->Tag() == QLatin1String("1") && usr->Text().isEmpty())
                return usr;
            continue;
        }
        if (auto* box = qobject_cast<QLineEdit*>(w)) {
            // A box without the property gives an empty string here and is not required. Spaces
            // count as text.
            if (box->property("Tag").toString() == QLatin1String("1") && box->text().isEmpty())
                return box;
            continue;
        }
        // Other widgets, such as frames, are searched in turn; hidden and disabled inputs count as
        // well.
        if (QWidget* found = firstEmptyRequired(w))
            return found;
    }
    return nullptr;
}

} // namespace

bool CheckRequiredFields(QWidget* window)
{
    if (!window)
        return true;
    QWidget* empty = firstEmptyRequired(window);
    if (!empty)
        return true;
    ShowMessage(QStringLiteral("必填项,不允许为空!"), Msg::Information);
    empty->setFocus(Qt::OtherFocusReason);
    return false;
}
