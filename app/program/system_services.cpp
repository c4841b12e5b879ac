#include "program/system_services.h"

#include <QLoggingCategory>

#include "platform/screen_saver/dbus_screen_saver.h"
#include "system/service_url.h"
#include "system/version.h"

namespace app {

Q_LOGGING_CATEGORY(lcServices, "mavrole.services", QtInfoMsg)

using namespace system_services;

QString built_in_diagnostics_endpoint() { return QStringLiteral(MAVROLE_DIAGNOSTICS_ENDPOINT); }

QString built_in_update_feed() { return QStringLiteral(MAVROLE_UPDATE_FEED); }

SystemServices::SystemServices(model::AppModel &model, input::InputSharing &input,
                               platform::Preferences &defaults, Facilities f)
    : model_(model) {
    saver_ = f.saver;
    if (!saver_) {
        ownSaver_ = std::make_unique<platform::DBusScreenSaver>();
        saver_ = ownSaver_.get();
    }
    presence_ = std::make_unique<Presence>(input.idle(), *saver_, f.clock);
    fullscreen_ = std::make_unique<FullscreenMonitor>(input.fullscreen());

    const QString &endpoint_text = f.diagnostics_endpoint;
    const QUrl endpoint = service_url(endpoint_text);
    Diagnostics::Send send;
    if (!endpoint.isEmpty()) {
        uploader_ = std::make_unique<diagnostics::Uploader>(endpoint);
        send = [uploader = uploader_.get()](const Diagnostics::Report &r, std::function<void(bool)> done) {
            uploader->post(r, std::move(done));
        };
    } else if (!endpoint_text.trimmed().isEmpty()) {
        qCWarning(lcServices, "diagnostics endpoint refused (https, or http to this machine only): %s",
                  qPrintable(endpoint_text));
    }
    diagnostics_ = std::make_unique<Diagnostics>(
        defaults, std::move(send), f.about.value_or(diagnostics::About::this_system()), f.clock);

    Updater::Options options;
    options.built_in_feed = f.update_feed;
    options.version = short_version();
    options.clock = f.clock;
    updater_ = std::make_unique<Updater>(true, defaults, std::move(options));

    presence_->reportActivity = [this] { model_.reportUserActivity(); };
    presence_->lockPeers = [this] { model_.lockPeers(); };
    fullscreen_->changed = [in = &input](bool fullscreen) { in->set_fullscreen_blocked(fullscreen); };

    apply(model.settings(), std::nullopt);
    presence_->start();

    connect(&model, &model::AppModel::settingsChanged, this, [this] { apply(model_.settings(), applied_); });
    connect(&model, &model::AppModel::peerActive, this, [this] { presence_->peerActive(); });
    connect(&model, &model::AppModel::lockRequested, this, [this] { presence_->lockRequested(); });
    connect(&model, &model::AppModel::coreEventReceived, this,
            [this](const bridge::CoreEventEnvelope &e) { record(e); });
    connect(&model, &model::AppModel::stoppedChanged, this, [this] {
        if (model_.stopped()) stop();
    });
    if (model.stopped()) stop();
}

SystemServices::~SystemServices() {
    // Whatever the services hold of the model is given back.
    stop();
}

void SystemServices::apply(const model::AppSettings &next,
                           const std::optional<model::AppSettings> &previous) {
    if (stopped_) return;
    if (!previous || next.pauseInFullscreen != previous->pauseInFullscreen ||
        next.sharing != previous->sharing)
        fullscreen_->setEnabled(next.pauseInFullscreen && next.sharing);
    presence_->setKeepAwake(next.keepAwake);
    presence_->lockSync = next.lockSync;
    diagnostics_->setEnabled(next.diagnostics.value_or(false));
    applied_ = next;
}

// The platform of the known peer the event names, for events whose own peer record
// has none.
void SystemServices::record(const bridge::CoreEventEnvelope &e) {
    std::optional<std::string> platform;
    if (e.peer_id) {
        const auto &known = model_.knownPeers();
        if (auto it = known.find(*e.peer_id); it != known.end()) platform = it->second.platform;
    }
    diagnostics_->record(e, platform);
}

void SystemServices::stop() {
    if (stopped_) return;
    stopped_ = true;
    presence_->stop();
    // The program is about to end: a release still on its way is sent now.
    saver_->settle();
    fullscreen_->setEnabled(false);
    diagnostics_->save();
}

std::unique_ptr<SystemServices> start_system_services(model::AppModel &model, input::InputSharing &input,
                                                      platform::Preferences &defaults,
                                                      SystemServices::Facilities facilities) {
    return std::make_unique<SystemServices>(model, input, defaults, std::move(facilities));
}

}  // namespace app
