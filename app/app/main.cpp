// The mavrole program: one model, one core, until the user or the system ends it.
#include <QApplication>

#include "app/linux_platform.h"
#include "model/app_model.h"

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("mavrole"));
    QApplication::setQuitOnLastWindowClosed(false);
    app::quit_on_signals();

    app::LinuxPlatform platform;
    model::AppModel model(platform.facilities());
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &model, &model::AppModel::shutdown);
    return application.exec();
}
