/*
 * Joins the shared search controls to a result list in a window of its own. The find button and a
 * refresh from the list both run the search with whatever the inputs hold at that moment, so a
 * refresh after editing them follows the new inputs.
 */
#include "frmFind.h"
#include "Twips.h"
#include "WindowPlacement.h"

#include "ResultList.h"
#include "AppState.h"

#include <QPushButton>
#include <QResizeEvent>

frmFind::frmFind(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("frmFind"));
    setWindowFlag(Qt::Window);
    setAttribute(Qt::WA_DeleteOnClose); // closing discards inputs, results, icons and sort state
    setWindowTitle(QStringLiteral("积件查找"));
    resize(twips(10215), twips(5925));

    // The controls must exist before the connections below, since the panel's pointers are null
    // until then.
    m_search = SearchPanel::create(this);
    m_lvw = new ResultList(this, false, ResultList::MenuTrigger::Click);
    m_lvw->setGeometry(twips(120), twips(360), twips(8175), twips(5415));
    m_lvw->RefreshResults = [this] { cmdFind_Click(); };

    connect(m_search.cmdFind, &QPushButton::clicked, this, guarded([this](auto&&...) { cmdFind_Click(); }));
    connect(m_search.cmdCancel, &QPushButton::clicked, this, guarded([this](auto&&...) { cmdCancel_Click(); }));

    CentreOnScreen(this);
}

void frmFind::cmdFind_Click()
{
    m_search.search(*m_lvw);
}

void frmFind::cmdCancel_Click()
{
    close();
}

void frmFind::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isMinimized())
        return;
    // The list starts 360 twips down, so taking off 400 leaves 40 below it.
    const int h = height() - twips(400);
    const int w = width() - twips(100);
    if (h > 0 && w > 0)
        m_lvw->resize(w, h);
}
