/*
 * Holds the program's one Desktop: desktop() creates a QtDesktop when the slot is empty, while
 * setDesktop() swaps in another and returns the previous one.
 */
#include "Desktop.h"

#include "QtDesktop.h"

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
    if (!seam)
        seam = std::make_unique<QtDesktop>();
    return *seam;
}

std::unique_ptr<Desktop> setDesktop(std::unique_ptr<Desktop> seam)
{
    std::swap(slot(), seam);
    return seam;
}
