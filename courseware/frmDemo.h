#pragma once

#include <QWidget>

// The demo player: plays the files of a courseware folder one after another.
class frmDemo : public QWidget
{
    Q_OBJECT
public:
    explicit frmDemo(QWidget* parent = nullptr);

    // Shows the one demo window of the run: loads it from AppState.BuiltFolder when it is not
    // open, otherwise only brings it to the front with the folder it already plays.
    static frmDemo* ShowDemo();
};
