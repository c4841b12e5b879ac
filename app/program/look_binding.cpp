#include "program/look_binding.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTranslator>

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
    // The choice is written as the user's language list, which the catalog chooser reads.
    return i18n::catalog_language(QLocale::system(), model::language_list(language));
}

void use_language(model::AppLanguage language) {
    const QString name = catalog_of(language);
    const QList<QTranslator *> current = our_catalogs();
    const bool in_force = name.isEmpty()
                              ? current.isEmpty()
                              : current.size() == 1 && QFileInfo(current.first()->filePath()).fileName() ==
                                                           QStringLiteral("mavrole_%1.qm").arg(name);
    if (in_force) return;
    for (QTranslator *catalog : current) {
        QCoreApplication::removeTranslator(catalog);
        catalog->deleteLater();
    }
    i18n::install_catalog(name);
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
