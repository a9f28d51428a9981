#pragma once

#include <QWidget>

class QLineEdit;
class QPushButton;

// The settings window: the pattern lists of the five kinds, each box named after its key.
class frmSetting : public QWidget
{
    Q_OBJECT
public:
    explicit frmSetting(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void Form_Load();
    void cmdOK_Click();
    void cmdCancel_Click();
    void cmdReset_Click();
    // Puts the default pattern lists into the boxes; the file is not touched.
    void showDefaults();
    QLineEdit* box(const char* name) const;

    QPushButton* m_cmdReset = nullptr;
    QPushButton* m_cmdOK = nullptr;
    QPushButton* m_cmdCancel = nullptr;
    bool m_placed = false;
};
