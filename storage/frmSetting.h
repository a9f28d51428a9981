#pragma once

#include <QWidget>

// Scaffold: replaced by the real window.
class frmSetting : public QWidget
{
    Q_OBJECT
public:
    explicit frmSetting(QWidget* parent = nullptr);
};
