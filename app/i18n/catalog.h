// The application's string catalogs and the choice among them. The source texts are
// English; Chinese and Japanese have catalogs of their own, and every other language
// reads the English one, which holds only the plural forms of the texts that count.
#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

class QTranslator;

namespace i18n {

// The catalog to read ("en", "ja" or "zh_CN"). The user's language list (the
// "AppleLanguages" preference, first choice first) decides when it names Chinese,
// Japanese or English; otherwise the locale's languages do; English when neither names
// one of the three.
QString catalog_language(const QLocale &locale, const QStringList &preferred = {});

// Directory holding mavrole_<lang>.qm: the installed share/mavrole/translations
// beside the executable, else the build tree's.
QString catalog_directory();

// Loads and installs the catalog for `language` ("en", "ja", "zh_CN") into the
// application; answers the installed translator (owned by the application) or nullptr
// for an empty name or a catalog that cannot be read (the source texts then show).
QTranslator *install_catalog(const QString &language);
// The catalog chosen for the locale and the user's language list.
QTranslator *install_catalog(const QLocale &locale, const QStringList &preferred = {});

}  // namespace i18n
