#pragma once

#include <QWidget>

// Scaffold: replaced by the real window.
class frmAbout : public QWidget
{
    Q_OBJECT
public:
    explicit frmAbout(QWidget* parent = nullptr);
};
