// The system services put to work above the model: presence, the full-screen monitor,
// diagnostics and update checks. They watch the model's signals and settings and reach
// the core only through the model's commands; the model knows nothing of them.
#pragma once

#include <memory>
#include <optional>

#include <QObject>
#include <QString>

#include "input/clock.h"
#include "input/input_sharing.h"
#include "model/app_model.h"
#include "platform/preferences/preferences.h"
#include "platform/screen_saver/screen_saver.h"
#include "system/diagnostics.h"
#include "system/fullscreen_monitor.h"
#include "system/presence.h"
#include "system/updater.h"

namespace app {

// The build's own addresses (CMake settings; empty unless the build names them).
QString built_in_diagnostics_endpoint();
QString built_in_update_feed();

class SystemServices : public QObject {
    Q_OBJECT
public:
    // What the services run on; by default the desktop's and the build's own.
    struct Facilities {
        // None: the screen saver on the session bus.
        platform::ScreenSaver *saver = nullptr;
        input::Clock clock = input::system_clock();
        // Where diagnostics go and where updates are read (empty: nowhere).
        QString diagnostics_endpoint = built_in_diagnostics_endpoint();
        QString update_feed = built_in_update_feed();
        std::optional<system_services::diagnostics::About> about;
    };

    // `input` is the model's input sharing: presence and the full-screen monitor watch its
    // display, and a window in full screen blocks its edge crossing.
    SystemServices(model::AppModel &model, input::InputSharing &input, platform::Preferences &defaults,
                   Facilities facilities);
    ~SystemServices() override;

    system_services::Presence &presence() { return *presence_; }
    system_services::FullscreenMonitor &fullscreen() { return *fullscreen_; }
    system_services::Diagnostics &diagnostics() { return *diagnostics_; }
    system_services::Updater &updater() { return *updater_; }
    // Whether diagnostics reports go anywhere: the build (or the facilities) name an address.
    bool diagnosticsSent() const { return uploader_ != nullptr; }

private:
    void apply(const model::AppSettings &next, const std::optional<model::AppSettings> &previous);
    void record(const bridge::CoreEventEnvelope &event);
    void stop();

    model::AppModel &model_;
    std::unique_ptr<platform::ScreenSaver> ownSaver_;
    platform::ScreenSaver *saver_ = nullptr;
    std::unique_ptr<system_services::diagnostics::Uploader> uploader_;
    std::unique_ptr<system_services::Presence> presence_;
    std::unique_ptr<system_services::FullscreenMonitor> fullscreen_;
    std::unique_ptr<system_services::Diagnostics> diagnostics_;
    std::unique_ptr<system_services::Updater> updater_;
    model::AppSettings applied_;
    bool stopped_ = false;
};

// Creates presence, the full-screen monitor, diagnostics and the updater, puts the
// model's settings into force in them, and connects them to the model. They stop with
// the model's shutdown.
std::unique_ptr<SystemServices> start_system_services(model::AppModel &model, input::InputSharing &input,
                                                      platform::Preferences &defaults,
                                                      SystemServices::Facilities facilities = {});

}  // namespace app
