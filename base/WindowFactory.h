#pragma once

#include <functional>

class QWidget;

// The windows that other windows open. The program registers how each is made, so that the
// shell does not depend on the subsystems whose windows it opens, and tests can stand in.
enum class WindowKind { Login, Main, Import, Browse, Find, Build, Demo, Users, Settings, About };

using WindowFactoryFn = std::function<QWidget*(QWidget* parent)>;

void RegisterWindowFactory(WindowKind kind, WindowFactoryFn factory);
// A new window of `kind`, or nullptr when none is registered.
QWidget* CreateAppWindow(WindowKind kind, QWidget* parent = nullptr);
