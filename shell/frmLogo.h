#pragma once

#include <QWidget>

// Scaffold: replaced by the real window.
class frmLogo : public QWidget
{
    Q_OBJECT
public:
    explicit frmLogo(QWidget* parent = nullptr);
};
