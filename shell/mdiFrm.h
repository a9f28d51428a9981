#pragma once

#include <QWidget>

// Scaffold: replaced by the real window.
class mdiFrm : public QWidget
{
    Q_OBJECT
public:
    explicit mdiFrm(QWidget* parent = nullptr);
};
