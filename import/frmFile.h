#pragma once

#include <QWidget>

// Scaffold: replaced by the real window.
class frmFile : public QWidget
{
    Q_OBJECT
public:
    explicit frmFile(QWidget* parent = nullptr);
};
