#pragma once

#include <QDialog>
#include <QStringList>

class QLabel;
class QPushButton;

// The about box: title, version and credits; its OK button also opens the publisher's page.
class frmAbout : public QDialog
{
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);

    // Starts the system-information program, or says that there is none.
    void StartSysInfo();
    // The programs tried for system information, in order; the first found on the PATH is started.
    static QStringList SystemInfoPrograms();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void Form_Load();
    void cmdOK_Click();

    QLabel* m_picIcon = nullptr;
    QLabel* m_lblVersion = nullptr;
    QLabel* m_lblTitle = nullptr;
    QLabel* m_lblDescription = nullptr;
    QPushButton* m_cmdOK = nullptr;
    QPushButton* m_cmdSysInfo = nullptr;
    bool m_placed = false;
};
