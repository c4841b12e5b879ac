// The application's string catalogs: the source texts are the Chinese keys, so a
// Chinese locale (or any locale without a catalog) shows the keys themselves.
#pragma once

#include <QLocale>
#include <QString>

class QTranslator;

namespace i18n {

// Directory holding mavrole_<lang>.qm: the installed share/mavrole/translations
// beside the executable, else the build tree's.
QString catalog_directory();

// Loads and installs the catalog for `locale` into the application; answers the
// installed translator (owned by the application) or nullptr when none applies.
QTranslator *install_catalog(const QLocale &locale);

}  // namespace i18n
