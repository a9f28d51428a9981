#pragma once

#include "SearchPanel.h"

#include <QWidget>

class ResultList;

// The search window: finds items by a part of the file name, of one kind or of all, or by a
// part of the importing user's name.
class frmFind : public QWidget
{
    Q_OBJECT
public:
    explicit frmFind(QWidget* parent = nullptr);

    const SearchPanel& controls() const { return m_search; }
    ResultList* results() const { return m_lvw; }

    void cmdFind_Click();
    void cmdCancel_Click();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    SearchPanel m_search;
    ResultList* m_lvw;
};
