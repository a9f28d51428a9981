#pragma once

#include <QWidget>

// Scaffold: replaced by the real window.
class frmFind : public QWidget
{
    Q_OBJECT
public:
    explicit frmFind(QWidget* parent = nullptr);
};
