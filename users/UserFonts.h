#pragma once

#include <QFont>

// 宋体 9 pt, with the CJK fonts a Linux desktop has in its place.
QFont SongTiFont();
// The caption font of the windows' push buttons: Verdana 8.25 pt.
QFont ButtonFont();
