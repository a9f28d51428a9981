#pragma once

#include <QLocale>

class QCoreApplication;

// Installs Qt's own translations (the standard dialogs, buttons and input boxes) for `locale`
// on `app`; false when none is installed for that language. The program's texts are Chinese
// whatever the language.
bool InstallQtTranslations(QCoreApplication& app, const QLocale& locale = QLocale::system());
