#pragma once

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;
class ResultList;

// The inputs and buttons of the search, shared by the search window and the builder.
struct SearchPanel
{
    QLabel* lbl[3] = {};
    QComboBox* ComCondition = nullptr;
    QLineEdit* txtContent = nullptr;
    QComboBox* ComKid = nullptr;
    QPushButton* cmdFind = nullptr;
    QPushButton* cmdCancel = nullptr;

    // Creates the controls on `window` at their places, filled as at the window's load.
    static SearchPanel create(QWidget* window);
    // Runs the search with the inputs as they are now and fills `list` with its result.
    void search(ResultList& list) const;
};
