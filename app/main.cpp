// The mavrole program: one model and its core, from start until SIGINT, SIGTERM or the
// end of the session; the model's shutdown runs before the process exits.
#include <QApplication>
#include <QLocale>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "app/command_line.h"
#include "app/hud_binding.h"
#include "app/linux_platform.h"
#include "app/main_window_binding.h"
#include "app/notification_services.h"
#include "app/prompt_binding.h"
#include "app/system_services.h"
#include "i18n/catalog.h"
#include "model/app_model.h"
#include "model/store_keys.h"

int main(int argc, char *argv[]) {
    if (const auto status = app::answer_command_line(argc, argv)) return *status;
#ifdef __GLIBC__
    // glibc gives each thread that allocates while another does an arena of its own (up to
    // eight per processor), and each keeps what a clipboard of megabytes left in it. A
    // few arenas are plenty for a program whose threads mostly wait; the core hands back
    // what they hold once large work ends.
    mallopt(M_ARENA_MAX, 4);
#endif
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
    app::NotificationServices notifications(model);
    const auto services = app::start_system_services(model, platform.defaults);
    app::PromptBinding prompts(model);
    app::HudBinding hud(model);
    app::MainWindowBinding main_window(model, {});
    main_window.present();
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &model, &model::AppModel::shutdown);
    return application.exec();
}
