#pragma once

#include <QPoint>
#include <QSize>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class UsrText;

// The login window: finds the library, checks a user name and password against tblUser with
// ten attempts per run, and opens the main window for the user who logged in.
class frmLogin : public QWidget
{
    Q_OBJECT
public:
    // Initialize: the user name of the last login, or "admin".
    explicit frmLogin(QWidget* parent = nullptr);

    // Where the window goes on a screen: centred across, a quarter of the free height down,
    // halves rounded to the even neighbour.
    static QPoint Placement(const QSize& screen, const QSize& window);

    int failedAttempts() const { return m_failedAttempts; }

    void setVisible(bool visible) override;

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Gives false when the program was ended while the library was being found.
    bool Form_Load();
    void Form_Activate();
    void IsBOK_Click();
    void IsBCancel_Click();
    void Form_Unload();

    QLabel* m_imgKey;
    QLabel* m_lblUser0;
    QLabel* m_lblUser1;
    QPushButton* m_IsBOK;
    QPushButton* m_IsBCancel;
    UsrText* m_txtUser;
    QLineEdit* m_txtPws;
    int m_failedAttempts = 0;
    bool m_loaded = false;
    bool m_ended = false;
    bool m_unloaded = false;
};
