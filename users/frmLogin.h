#pragma once

#include <QWidget>

// Scaffold: replaced by the real window.
class frmLogin : public QWidget
{
    Q_OBJECT
public:
    explicit frmLogin(QWidget* parent = nullptr);
};
