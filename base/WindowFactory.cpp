/*
 * Maps each window kind to the function that makes it; registering a kind again replaces its
 * earlier factory.
 */
#include "WindowFactory.h"

#include <QHash>

namespace {
QHash<int, WindowFactoryFn>& factories()
{
    // Built on the first call, whichever function makes it.
    static QHash<int, WindowFactoryFn> map;
    return map;
}
} // namespace

void RegisterWindowFactory(WindowKind kind, WindowFactoryFn factory)
{
    factories().insert(int(kind), std::move(factory));
}

QWidget* CreateAppWindow(WindowKind kind, QWidget* parent)
{
    const auto it = factories().constFind(int(kind));
    return it == factories().constEnd() ? nullptr : (*it)(parent);
}
