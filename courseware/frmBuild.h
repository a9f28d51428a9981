#pragma once

#include "SearchPanel.h"

#include <QString>
#include <QWidget>

class QPushButton;
class ResultList;

// Turns a file name from the library into one safe name inside a folder: its last component,
// with control characters replaced and a name of dots only made harmless.
QString SafeFileName(const QString& fileName);

// The courseware builder: searches like the search window, and copies the stored copies of the
// ticked items into a new numbered folder on the desktop.
class frmBuild : public QWidget
{
    Q_OBJECT
public:
    explicit frmBuild(QWidget* parent = nullptr);

    const SearchPanel& controls() const { return m_search; }
    QPushButton* buildButton() const { return m_cmdBuild; }
    ResultList* results() const { return m_lvw; }

    void cmdFind_Click();
    void cmdBuild_Click();
    void cmdCancel_Click();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    SearchPanel m_search;
    QPushButton* m_cmdBuild;
    ResultList* m_lvw;
};
