#pragma once

class QWidget;

// Mode -1 keeps `window` above every window that is not itself always on top; -2 takes that
// away; any other mode leaves the window as it is. Position and size stay.
void SetTopmost(QWidget* window, short mode);

// Appends "-" and the edition tag to the caption of every window loaded now (top-level windows
// and the children of the main window) that does not contain the tag yet.
void TagFormCaptions();
