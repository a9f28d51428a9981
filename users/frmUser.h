#pragma once

#include <QWidget>

// Scaffold: replaced by the real window.
class frmUser : public QWidget
{
    Q_OBJECT
public:
    explicit frmUser(QWidget* parent = nullptr);
};
