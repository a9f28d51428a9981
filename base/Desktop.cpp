#include "Desktop.h"

#include <QtGlobal>

namespace {
std::unique_ptr<Desktop>& slot()
{
    static std::unique_ptr<Desktop> seam;
    return seam;
}
} // namespace

Desktop& desktop()
{
    auto& seam = slot();
    // Every program installs its seam first thing in main(): the window program the Qt desktop,
    // the tool its terminal, the tests a scripted one. A call before that is a fault of the program.
    if (!seam)
        qFatal("Lumora: the desktop is used before a desktop seam is installed");
    return *seam;
}

std::unique_ptr<Desktop> setDesktop(std::unique_ptr<Desktop> seam)
{
    std::swap(slot(), seam);
    return seam;
}
