#pragma once

#include <QLabel>

class QWidget;

// Moves `window` so that it is centred over the window that opened it: its parent's window,
// else the active window, else the main window. Leaves it where it is when there is none.
void CentreOverOwner(QWidget* window);

// Moves `window` to the middle of the primary screen's free area.
void CentreOnScreen(QWidget* window);

// A label whose plain-text lines are spread evenly over its fixed height, so that a text laid
// out for a small font still fits its box whatever font the system offers.
class FixedLineLabel : public QLabel
{
    Q_OBJECT
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};
