// The mavrole program: one model and its core, from start until SIGINT, SIGTERM or the
// end of the session; the model's shutdown runs before the process exits.
#include <QApplication>
#include <QLocale>

#include "app/linux_platform.h"
#include "app/services.h"
#include "i18n/catalog.h"
#include "model/app_model.h"
#include "model/store_keys.h"

int main(int argc, char *argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mavrole"));
    QApplication::setOrganizationName(QStringLiteral("mavrole"));
    QApplication::setQuitOnLastWindowClosed(false);
    app::quit_on_signals();

    app::LinuxPlatform platform;
    // The language the user chose in the settings, else the system's.
    i18n::install_catalog(
        QLocale::system(),
        platform.defaults.value(QString::fromLatin1(model::keys::languages)).toStringList());

    model::AppModel model(platform.facilities());
    app::Services services(model);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &model, &model::AppModel::shutdown);
    return application.exec();
}
