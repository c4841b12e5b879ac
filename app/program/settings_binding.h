// The settings window bound to the model: model signals become the window's state (one
// rebuild per turn of the event loop), the window's closures become model commands, and
// the page shown is kept in the preferences under "settings.page".
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

#include "model/app_model.h"
#include "platform/preferences/preferences.h"
#include "views/settings/settings_window.h"

namespace app {

// The preference that keeps the page last shown.
inline constexpr const char *settings_page_key = "settings.page";

// What the settings window shows, read from the model; `updates` is the update section's
// own state, `diagnostics_sent` whether this build has an address that reports go to.
views::SettingsState settings_state(const model::AppModel &model, const views::UpdateState &updates,
                                    bool diagnostics_sent = false);
// The page kept in the preferences; general when none or an unknown one is kept.
views::SettingsPage stored_page(const platform::Preferences &defaults);
// The update section until an updater is bound: no checks, this program's version.
views::UpdateState no_updater();

// What the update section's controls do (empty closures do nothing).
struct UpdateActions {
    std::function<void(bool)> set_automatically_checks;
    std::function<void()> check_for_updates;
    std::function<void()> open_newer_version;
};

class SettingsBinding : public QObject {
    Q_OBJECT
public:
    // `updates`: the update section's state to begin with.
    SettingsBinding(model::AppModel &model, platform::Preferences &defaults,
                    views::UpdateState updates = no_updater(), QObject *parent = nullptr);
    ~SettingsBinding() override;

    views::SettingsWindow &window() { return *window_; }
    // Shows the window on the page last shown and brings it to the front.
    void present();

    // The update section: its state (call again whenever the updater's state changes)
    // and what its controls do.
    void setUpdates(const views::UpdateState &state);
    void setUpdateActions(UpdateActions actions);
    // Whether diagnostics reports go anywhere (until told: they do not).
    void setDiagnosticsSent(bool sent);

private:
    void schedule();
    void update();

    model::AppModel &model_;
    platform::Preferences &defaults_;
    views::UpdateState updates_;
    UpdateActions update_actions_;
    bool diagnostics_sent_ = false;
    std::unique_ptr<views::SettingsWindow> window_;
    QTimer pending_;
};

}  // namespace app
