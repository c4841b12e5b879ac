#include "i18n/catalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTranslator>

namespace i18n {

QString catalog_directory() {
    const QString installed =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/mavrole/translations");
    if (QFileInfo(installed).isDir()) return QDir::cleanPath(installed);
    return QStringLiteral(MAVROLE_BUILD_TRANSLATIONS_DIR);
}

QTranslator *install_catalog(const QLocale &locale) {
    auto *app = QCoreApplication::instance();
    if (app == nullptr || locale.language() == QLocale::Chinese) return nullptr;
    auto *translator = new QTranslator(app);
    if (!translator->load(locale, QStringLiteral("mavrole"), QStringLiteral("_"), catalog_directory())) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

}  // namespace i18n
