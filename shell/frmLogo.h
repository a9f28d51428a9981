#pragma once

#include <QPixmap>
#include <QWidget>

class QLabel;
class QTimer;

// The splash window of a run. Creating it shows the start-up notice; its timer then hands over
// to the login window.
class frmLogo : public QWidget
{
    Q_OBJECT
public:
    explicit frmLogo(QWidget* parent = nullptr);

    bool FirstShow() const { return m_firstShow; }
    // Stores the flag; the timer runs exactly when it is true.
    void setFirstShow(bool value);

    // The notice shown before the splash on every run.
    static QString NoticeText();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Form_Load();
    void Timer1_Timer();
    void Form_Click();
    // Closes the splash and opens the login window, the first time only.
    void handOver();

    QLabel* m_Label1 = nullptr;
    QLabel* m_Label2 = nullptr;
    QLabel* m_Label3 = nullptr;
    QLabel* m_Label4 = nullptr;
    QTimer* m_Timer1 = nullptr;
    QPixmap m_background;
    bool m_firstShow = false;
    bool m_handedOver = false;
};
