#pragma once

#include <QWidget>

// Scaffold: replaced by the real window.
class frmDemo : public QWidget
{
    Q_OBJECT
public:
    explicit frmDemo(QWidget* parent = nullptr);
};
