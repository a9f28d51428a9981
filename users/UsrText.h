#pragma once

#include <QFont>
#include <QLineEdit>
#include <QVariantMap>
#include <QWidget>

// Classic 32-bit colour values: 0x00BBGGRR, or a system colour when the high bit is set
// (0x80000005 the window background, 0x80000008 the window text).
constexpr quint32 kSystemWindowColor = 0x80000005u;
constexpr quint32 kSystemWindowTextColor = 0x80000008u;
constexpr quint32 kDefaultFocusColor = 0xDEE7ECu; // red 236, green 231, blue 222
// The colour a classic colour value stands for.
QColor ColorFromOle(quint32 value);

class UsrText;

// The one text box inside UsrText; forwards its events to the control.
class UsrTextBox final : public QLineEdit
{
    Q_OBJECT
public:
    explicit UsrTextBox(UsrText* owner);
    // From now on the box raises nothing: its control is being destroyed.
    void detach() { m_owner = nullptr; }

protected:
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    // Carries out the key as a KeyDown or KeyUp handler left it; false when it was not changed.
    bool handleChangedKey(QKeyEvent* e, short code, short shift);

    UsrText* m_owner;
};

// The program's single-line text input: one text box, txtText1, that always fills the control,
// with a focus colour, selection of the whole text on focus and Enter moving the focus on.
class UsrText : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(quint32 BackColor READ BackColor WRITE setBackColor)
    Q_PROPERTY(quint32 ForeColor READ ForeColor WRITE setForeColor)
    Q_PROPERTY(bool Enabled READ Enabled WRITE setEnabledValue)
    Q_PROPERTY(QFont Font READ Font WRITE setFontValue)
    Q_PROPERTY(short Appearance READ Appearance WRITE setAppearance)
    Q_PROPERTY(short Alignment READ Alignment WRITE setAlignmentValue)
    Q_PROPERTY(QString Text READ Text WRITE setText USER true)
    Q_PROPERTY(int isStyle READ isStyle WRITE setIsStyle)
    Q_PROPERTY(quint32 isColorGetFocus READ isColorGetFocus WRITE setIsColorGetFocus)
    Q_PROPERTY(bool isChangeColorGetFocus READ isChangeColorGetFocus WRITE setIsChangeColorGetFocus)
    // Set by the hosting window; "1" marks a required input (CheckRequiredFields).
    Q_PROPERTY(QString Tag READ Tag WRITE setTag)

public:
    explicit UsrText(QWidget* parent = nullptr);
    ~UsrText() override;

    QLineEdit* textBox() const { return m_txtText1; }

    quint32 BackColor() const;
    void setBackColor(quint32 value);
    quint32 ForeColor() const;
    void setForeColor(quint32 value);
    bool Enabled() const;
    void setEnabledValue(bool value);
    QFont Font() const;
    void setFontValue(const QFont& value);
    short Appearance() const; // 0 flat, 1 three-dimensional
    void setAppearance(short value);
    short Alignment() const; // 0 left, 1 right, 2 centred
    void setAlignmentValue(short value);
    QString Text() const;
    void setText(const QString& value);
    int isStyle() const { return m_isStyle; }
    void setIsStyle(int value);
    quint32 isColorGetFocus() const { return m_isColorGetFocus; }
    void setIsColorGetFocus(quint32 value);
    bool isChangeColorGetFocus() const { return m_isChangeColorGetFocus; }
    void setIsChangeColorGetFocus(bool value);
    QString Tag() const { return m_tag; }
    void setTag(const QString& value) { m_tag = value; }

    // The saved properties of a window definition: only values that differ from their
    // defaults are written; names are read without regard to letter case, a missing one
    // reads as its default.
    QVariantMap saveProperties() const;
    void loadProperties(const QVariantMap& values);

    // Called by the inner box.
    void innerFocusIn();
    void innerFocusOut();
    // Gives false when the key is swallowed; `replacement` receives a changed character.
    bool innerCharacter(short code, short* replacement);

Q_SIGNALS:
    void Click();
    void DblClick();
    void KeyDown(short& KeyCode, short& Shift);
    void KeyPress(short& KeyAscii);
    void KeyUp(short& KeyCode, short& Shift);
    void MouseDown(short Button, short Shift, float X, float Y);
    void MouseMove(short Button, short Shift, float X, float Y);
    void MouseUp(short Button, short Shift, float X, float Y);
    void EnterClick();
    // Every property write: a design-time edit is to be saved.
    void PropertyChanged(const QString& name);

protected:
    void resizeEvent(QResizeEvent* e) override;

private:
    QFont hostFont() const;
    void setInnerBackColor(quint32 value);

    UsrTextBox* m_txtText1;
    int m_isStyle = 2;
    quint32 m_isColorGetFocus = kDefaultFocusColor;
    bool m_isChangeColorGetFocus = true;
    QString m_tag;
};

// True when every required input of `window` (a UsrText or text box whose Tag is "1") holds
// text. Otherwise reports the first empty one in the window's control order, gives it the
// focus and returns false.
bool CheckRequiredFields(QWidget* window);
