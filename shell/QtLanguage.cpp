/*
 * Loads the qtbase translation for a locale, then makes the translator a child of the application;
 * if loading fails, the unique_ptr frees it and nothing is installed.
 */
#include "QtLanguage.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>

bool InstallQtTranslations(QCoreApplication& app, const QLocale& locale)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(locale, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    app.installTranslator(translator.get());
    translator.release()->setParent(&app);
    return true;
}
