#pragma once

#include <QWidget>

// Scaffold: replaced by the real window.
class frmBuild : public QWidget
{
    Q_OBJECT
public:
    explicit frmBuild(QWidget* parent = nullptr);
};
