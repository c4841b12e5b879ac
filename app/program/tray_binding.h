// The tray icon and its menu bound to the model: the menu is brought up to date from the
// model when it is about to be shown and, one rebuild per turn of the event loop, when
// anything it reads changes; its items become model commands or the application's own
// (open a window, check for updates, quit).
#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <QTimer>

#include <functional>
#include <memory>

#include "model/app_model.h"
#include "views/tray/tray_menu.h"

namespace app {

// What the menu shows, read from the model; `updates_available`: update checks can run.
views::TrayMenuState tray_menu_state(const model::AppModel &model, bool updates_available);

// What the items that are not model commands do. An empty check_for_updates leaves its
// item out (no update checks).
struct TrayCommands {
    std::function<void()> open_main_window;
    std::function<void()> open_settings;
    std::function<void()> check_for_updates;
    std::function<void()> quit;
};

class TrayBinding : public QObject {
    Q_OBJECT
public:
    TrayBinding(model::AppModel &model, TrayCommands commands, QObject *parent = nullptr);
    ~TrayBinding() override;

    views::TrayMenu &menu() { return *menu_; }
    QSystemTrayIcon &icon() { return *icon_; }

private:
    void schedule();
    void update();

    model::AppModel &model_;
    bool updates_available_;
    std::unique_ptr<views::TrayMenu> menu_;
    std::unique_ptr<QSystemTrayIcon> icon_;
    QTimer pending_;
};

}  // namespace app
