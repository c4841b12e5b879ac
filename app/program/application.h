// The application put together: the one model (which starts the core), the services above
// it, the look and language, the main window, the settings window and the tray icon with
// its menu, the question dialogs and the control HUD. The main window opens at start when no tray can show
// the icon, and on a first start (the permission guide has something to ask); closing a window never quits,
// "Quit Mavrole" in the tray menu or the main window (Ctrl+Q) does, through the model's shutdown.
#pragma once

#include <QObject>
#include <QSystemTrayIcon>

#include <functional>
#include <memory>

#include "model/app_model.h"
#include "program/hud_binding.h"
#include "program/look_binding.h"
#include "program/main_window_binding.h"
#include "program/notification_services.h"
#include "program/prompt_binding.h"
#include "program/settings_binding.h"
#include "program/system_services.h"
#include "program/tray_binding.h"

namespace app {

struct LinuxPlatform;

// The update section of the settings window as the updater has it now.
views::UpdateState update_state(const system_services::Updater &updater);

// Whether the main window opens at start: without a tray to show the icon, while the
// permission guide has something to ask (input access missing, no diagnostics choice), or
// while the model has a notice for the user.
bool opens_main_window_at_start(bool tray_available, const model::AppModel &model);

class Application : public QObject {
    Q_OBJECT
public:
    struct Options {
        // Whether the desktop shows tray icons (QSystemTrayIcon::isSystemTrayAvailable()).
        bool tray_available = false;
        SystemServices::Facilities services;
        // Ends the event loop; the model's shutdown runs when it ends.
        std::function<void()> quit;
        // Started by scripts/run in a network namespace with only loopback.
        bool isolated = false;
    };

    Application(model::Platform platform, platform::Preferences &defaults, Options options,
                QObject *parent = nullptr);
    ~Application() override;

    model::AppModel &model() { return model_; }
    SystemServices &services() { return *services_; }
    MainWindowBinding &mainWindow() { return main_; }
    SettingsBinding &settingsWindow() { return settings_; }
    TrayBinding &tray() { return tray_; }

private:
    // The facilities with input sharing (the one given, else ownInput_ made now).
    model::Platform withInput(model::Platform platform);
    // What the tray menu's own items do (made before the tray, from members made before it).
    TrayCommands trayCommands();
    void checkForUpdates();

    Options options_;
    // Input sharing when the facilities bring none: stand-ins that refuse everything.
    std::unique_ptr<input::InputSharing> ownInput_;
    input::InputSharing &input_;
    // Taken from the facilities before the model is given them.
    platform::Notifications *notifier_;
    model::AppModel model_;
    NotificationServices notifications_;
    std::unique_ptr<SystemServices> services_;
    LookBinding look_;
    SettingsBinding settings_;
    MainWindowBinding main_;
    TrayBinding tray_;
    // The model's questions, one dialog at a time, and the panel while a peer is driven.
    PromptBinding prompts_;
    HudBinding hud_;
};

// The program on this desktop: the application's names, SIGINT and SIGTERM handling, the
// user's catalog, the Linux facilities and the Application over them. scripts/run says that
// it isolated the program by setting MAVROLE_RUN_ISOLATED=1. Needs the
// QApplication; ends with it. A process that exits while it runs (Qt ends it when the X
// connection breaks) still stops the core, so that the peers hear of it.
class DesktopProgram {
public:
    DesktopProgram();
    ~DesktopProgram();
    DesktopProgram(const DesktopProgram &) = delete;
    DesktopProgram &operator=(const DesktopProgram &) = delete;

    Application &application() { return *application_; }

private:
    std::unique_ptr<LinuxPlatform> platform_;
    std::unique_ptr<Application> application_;
};

}  // namespace app
