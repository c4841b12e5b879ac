#include "app/look_binding.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTranslator>

#include <memory>

#include "i18n/catalog.h"

namespace app {

namespace {

// The catalogs of this program the application holds now (each a child of the
// application, as the catalog loader makes them).
QList<QTranslator *> our_catalogs() {
    QList<QTranslator *> out;
    for (QTranslator *catalog :
         QCoreApplication::instance()->findChildren<QTranslator *>(QString(), Qt::FindDirectChildrenOnly))
        if (QFileInfo(catalog->filePath()).fileName().startsWith(QLatin1String("mavrole_"))) out << catalog;
    return out;
}

}  // namespace

views::Appearance appearance_of(model::AppTheme theme) {
    switch (theme) {
    case model::AppTheme::system: return views::Appearance::system;
    case model::AppTheme::light: return views::Appearance::light;
    case model::AppTheme::dark: return views::Appearance::dark;
    }
    return views::Appearance::system;
}

QString catalog_of(model::AppLanguage language) {
    switch (language) {
    case model::AppLanguage::system: return i18n::catalog_language(QLocale::system());
    case model::AppLanguage::chinese: return QString();
    case model::AppLanguage::english: return QStringLiteral("en");
    case model::AppLanguage::japanese: return QStringLiteral("ja");
    }
    return QStringLiteral("en");
}

void use_language(model::AppLanguage language) {
    const QString name = catalog_of(language);
    auto next = std::make_unique<QTranslator>();
    if (name.isEmpty() || !next->load(QStringLiteral("mavrole_") + name, i18n::catalog_directory())) next.reset();
    const QList<QTranslator *> current = our_catalogs();
    if (current.isEmpty() && !next) return;
    if (current.size() == 1 && next && current.first()->filePath() == next->filePath()) return;
    for (QTranslator *catalog : current) {
        QCoreApplication::removeTranslator(catalog);
        catalog->deleteLater();
    }
    if (next) {
        next->setParent(QCoreApplication::instance());
        QCoreApplication::installTranslator(next.release());
    }
}

LookBinding::LookBinding(model::AppModel &model, QObject *parent) : QObject(parent), model_(model) {
    connect(&model_, &model::AppModel::settingsChanged, this, &LookBinding::apply);
    apply();
}

void LookBinding::apply() {
    const model::AppSettings &settings = model_.settings();
    if (theme_ != settings.theme) {
        theme_ = settings.theme;
        views::apply_appearance(appearance_of(settings.theme));
    }
    if (language_ != settings.language) {
        language_ = settings.language;
        use_language(settings.language);
    }
}

}  // namespace app
