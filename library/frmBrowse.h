#pragma once

#include <QWidget>

// Scaffold: replaced by the real window.
class frmBrowse : public QWidget
{
    Q_OBJECT
public:
    explicit frmBrowse(QWidget* parent = nullptr);
};
