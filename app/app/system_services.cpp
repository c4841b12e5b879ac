#include "app/system_services.h"

#include "platform/screen_saver/dbus_screen_saver.h"

namespace app {

using namespace system_services;

SystemServices::SystemServices(model::AppModel &model, platform::UserDefaults &, Facilities f)
    : model_(model) {
    saver_ = f.saver;
    if (!saver_) {
        ownSaver_ = std::make_unique<platform::DBusScreenSaver>();
        saver_ = ownSaver_.get();
    }
    presence_ = std::make_unique<Presence>(model.input().idle(), *saver_, f.clock);
    fullscreen_ = std::make_unique<FullscreenMonitor>(model.input().fullscreen());

    presence_->reportActivity = [this] { model_.reportUserActivity(); };
    presence_->lockPeers = [this] { model_.lockPeers(); };
    fullscreen_->changed = [this](bool fullscreen) { model_.input().bridge.fullscreenBlocked = fullscreen; };

    apply(model.settings(), std::nullopt);
    presence_->start();

    connect(&model, &model::AppModel::settingsChanged, this, [this] { apply(model_.settings(), applied_); });
    connect(&model, &model::AppModel::peerActive, this, [this] { presence_->peerActive(); });
    connect(&model, &model::AppModel::lockRequested, this, [this] { presence_->lockRequested(); });
    connect(&model, &model::AppModel::stoppedChanged, this, [this] {
        if (model_.stopped()) stop();
    });
    if (model.stopped()) stop();
}

SystemServices::~SystemServices() {
    // Whatever the services hold of the model is given back.
    stop();
    fullscreen_->changed = nullptr;
}

void SystemServices::apply(const model::AppSettings &next,
                           const std::optional<model::AppSettings> &previous) {
    if (stopped_) return;
    if (!previous || next.pauseInFullscreen != previous->pauseInFullscreen ||
        next.sharing != previous->sharing)
        fullscreen_->setEnabled(next.pauseInFullscreen && next.sharing);
    presence_->setKeepAwake(next.keepAwake);
    presence_->lockSync = next.lockSync;
    applied_ = next;
}

void SystemServices::stop() {
    if (stopped_) return;
    stopped_ = true;
    presence_->stop();
    // The program is about to end: a release still on its way is sent now.
    saver_->settle();
    fullscreen_->setEnabled(false);
}

std::unique_ptr<SystemServices> start_system_services(model::AppModel &model,
                                                      platform::UserDefaults &defaults,
                                                      SystemServices::Facilities facilities) {
    return std::make_unique<SystemServices>(model, defaults, std::move(facilities));
}

}  // namespace app
