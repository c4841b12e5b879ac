#include "i18n/catalog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTranslator>

#include <optional>

namespace i18n {

namespace {

// The catalog a language names: "en", "ja", "zh_CN" (every Chinese reads the simplified
// one); none for the others.
std::optional<QString> catalog_of(QLocale::Language language) {
    switch (language) {
    case QLocale::Chinese: return QStringLiteral("zh_CN");
    case QLocale::Japanese: return QStringLiteral("ja");
    case QLocale::English: return QStringLiteral("en");
    default: return std::nullopt;
    }
}

}  // namespace

QString catalog_language(const QLocale &locale, const QStringList &preferred) {
    for (const QString &name : preferred)
        if (auto catalog = catalog_of(QLocale(name).language())) return *catalog;
    // "C" and "POSIX" name no language at all: English, like any language without a catalog.
    for (const QString &name : locale.uiLanguages())
        if (auto catalog = catalog_of(QLocale(name).language())) return *catalog;
    return catalog_of(locale.language()).value_or(QStringLiteral("en"));
}

QString catalog_directory() {
    const QString installed =
        QCoreApplication::applicationDirPath() + QStringLiteral("/../share/mavrole/translations");
    if (QFileInfo(installed).isDir()) return QDir::cleanPath(installed);
    return QStringLiteral(MAVROLE_BUILD_TRANSLATIONS_DIR);
}

QTranslator *install_catalog(const QString &language) {
    auto *app = QCoreApplication::instance();
    if (app == nullptr || language.isEmpty()) return nullptr;
    auto *translator = new QTranslator(app);
    if (!translator->load(QStringLiteral("mavrole_") + language, catalog_directory())) {
        delete translator;
        return nullptr;
    }
    QCoreApplication::installTranslator(translator);
    return translator;
}

QTranslator *install_catalog(const QLocale &locale, const QStringList &preferred) {
    return install_catalog(catalog_language(locale, preferred));
}

}  // namespace i18n
