/*
 * Loads the pt_BR "qt" catalogue from Qt's translations folder and hands it to the application.
 */
#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <memory>

bool LoadQtTranslations(QCoreApplication& application)
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qt"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return false;
    translator->setParent(&application);  // lives as long as the application
    // Without release() the unique_ptr would delete the translator on return and its texts would
    // go.
    return QCoreApplication::installTranslator(translator.release());
}
