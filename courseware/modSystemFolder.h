#pragma once

#include <QString>

// The current user's desktop folder, without a trailing separator; created when it does not
// exist yet. Empty when the desktop has none. Shows no message.
QString DesktopFolder();
