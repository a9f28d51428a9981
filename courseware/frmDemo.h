#pragma once

#include <QString>
#include <QWidget>

class DocumentViewer;
class PictureViewer;
class QCheckBox;
class QGroupBox;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSplitter;
class QTimer;

// The demo player: plays the files of a courseware folder one after another.
class frmDemo : public QWidget
{
    Q_OBJECT
public:
    // Loads at once: takes its folder from AppState.BuiltFolder and empties that field.
    explicit frmDemo(QWidget* parent = nullptr);
    ~frmDemo() override;

    // Shows the one demo window of the run: loads it from AppState.BuiltFolder when it is not
    // open, otherwise only brings it to the front with the folder it already plays.
    static frmDemo* ShowDemo();

    QString folder() const { return m_folder; }
    QString patternList() const { return m_patterns; }
    // The chosen category, 1 to 6.
    int category() const { return m_category; }
    // The position of the chosen entry of f1, -1 when none is chosen.
    int chosenPosition() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Form_Load();
    void Opt_Click(int index);
    void f1_Click();
    void cmdAfter_Click();
    void cmdBefore_Click();
    void chk_Click(bool checked);
    void Timer1_Timer();
    void cmdClose_Click();

    void refillFileList();
    void choose(int position);
    QWidget* makePanel();

    QString m_folder;
    QString m_patterns;
    int m_category = 1;

    QSplitter* m_split;
    QListWidget* m_f1;
    DocumentViewer* m_Web = nullptr;
    PictureViewer* m_wwW = nullptr;
    QWidget* m_Picture1 = nullptr;
    QGroupBox* m_Fra = nullptr;
    QRadioButton* m_Opt[6] = {};
    QCheckBox* m_chk = nullptr;
    QPushButton* m_cmdBefore = nullptr;
    QPushButton* m_cmdAfter = nullptr;
    QPushButton* m_cmdClose = nullptr;
    QTimer* m_Timer1;
};
