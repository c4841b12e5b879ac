// The application's string catalogs and the choice among them. The source texts are the
// Chinese keys, so Chinese needs no catalog; Japanese has its own; every other language
// reads the English one.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

class QTranslator;

namespace i18n {

// The catalog to read ("en" or "ja"), or empty for the source texts. The user's language
// list (the "AppleLanguages" preference, first choice first) decides when it names
// Chinese, Japanese or English; otherwise the locale's languages do; English when
// neither names one of the three.
QString catalog_language(const QLocale &locale, const QStringList &preferred = {});

// Directory holding mavrole_<lang>.qm: the installed share/mavrole/translations
// beside the executable, else the build tree's.
QString catalog_directory();

// Loads and installs the catalog for `language` ("en", "ja") into the application;
// answers the installed translator (owned by the application) or nullptr for the
// source texts or a catalog that cannot be read.
QTranslator *install_catalog(const QString &language);
// The catalog chosen for the locale and the user's language list.
QTranslator *install_catalog(const QLocale &locale, const QStringList &preferred = {});

}  // namespace i18n
