// A test host for the application model: the real model with its Linux facilities and
// services, run without a window. It prints the model's state as one JSON line whenever it
// changes (with the open question's identifier), every core event's name, and every
// question the model asks as {"question":{"id","title","message","accept"}}. It takes one
// JSON command per line on standard input:
//   {"cmd":"connect","peer_id":ID}   {"cmd":"disconnect","peer_id":ID}   {"cmd":"unpair","peer_id":ID}
//   {"cmd":"answer","accept":true|false}   (a button of the open question)
//   {"cmd":"place","peer_id":ID[,"x":X,"y":Y]}   {"cmd":"settings","settings":{...}}
//   {"cmd":"refresh_files_extension"}   {"cmd":"jump","side":"right"}   {"cmd":"stop_controlling"}
//   {"cmd":"launch_at_login","enabled":true}   {"cmd":"quit"}

#include <iostream>

#include <QGuiApplication>
#include <QTimer>

#include <nlohmann/json.hpp>

#include "command_lines.h"
#include "model/app_model.h"
#include "model/sim_prompt_presenter.h"
#include "model/store_keys.h"
#include "program/linux_platform.h"
#include "program/notification_services.h"

using Json = nlohmann::json;

namespace {

void print(const Json &line) { std::cout << line.dump() << std::endl; }

const char *state_name(const bridge::CoreRunState &s) {
    switch (s.kind) {
    case bridge::CoreRunState::Kind::starting: return "starting";
    case bridge::CoreRunState::Kind::running: return "running";
    case bridge::CoreRunState::Kind::failed: return "failed";
    case bridge::CoreRunState::Kind::stopped: return "stopped";
    }
    return "stopped";
}

Json snapshot(model::AppModel &m, platform::Preferences &defaults, const input::InputSharing &input) {
    Json j;
    const auto question = m.prompts().open();
    j["question"] = question ? Json(question->id.toStdString()) : Json(nullptr);
    j["core_state"] = state_name(m.coreState());
    Json peers = Json::array();
    for (const auto &p : m.peers()) peers.push_back(p.id);
    j["peers"] = peers;
    Json sessions = Json::object();
    for (const auto &[id, s] : m.sessions())
        sessions[id] = {{"status", s.connected ? "connected" : "connecting"},
                        {"remote_control", s.remote_control}};
    j["sessions"] = sessions;
    Json known = Json::object();
    for (const auto &[id, p] : m.knownPeers()) known[id] = {{"name", p.name}, {"address", p.address}};
    j["known_peers"] = known;
    Json trusted = Json::object();
    for (const auto &[id, t] : m.trustedPeers()) trusted[id] = t.fingerprint;
    j["trusted_peers"] = trusted;
    Json unpaired = Json::object();
    for (const auto &[id, u] : m.unpairedPeers()) unpaired[id] = u.by_peer;
    j["unpaired_peers"] = unpaired;  // each with whether the other device ended the pairing
    Json placements = Json::object();
    for (const auto &[id, r] : m.placements()) {
        Json o = nullptr;
        if (r.offset) o = {{"x", r.offset->x}, {"y", r.offset->y}};
        placements[id] = {{"offset", o}, {"updated_ms", r.updated_ms}};
    }
    j["placements"] = placements;
    j["last_error"] = m.lastError() ? Json(m.lastError()->toStdString()) : Json(nullptr);
    Json transfers = Json::array();
    for (const auto &t : m.transfers())
        transfers.push_back({{"id", t.id()},
                             {"transfer", t.transfer},
                             {"peer_id", t.peer_id.value_or("")},
                             {"name", t.name},
                             {"items", t.items},
                             {"count", t.count},
                             {"done", t.done},
                             {"total", t.total}});
    j["transfers"] = transfers;
    j["file_domain"] = files::file_domain_text(m.fileDomain());
    j["clipboard_started"] = m.clipboardWatched();
    j["controlled_peer"] = m.controlledPeerID() ? Json(*m.controlledPeerID()) : Json(nullptr);
    j["input_available"] = input.available();
    j["device_id"] =
        defaults.text(QString::fromLatin1(model::keys::deviceID)).value_or(QString()).toStdString();
    return Json{{"state", j}};
}

// Every event's name and a few members, printed as the model receives it.
void print_event(const bridge::CoreEventEnvelope &event) {
    Json line{{"event", event.event}};
    if (event.peer_id) line["peer_id"] = *event.peer_id;
    if (event.reason) line["reason"] = *event.reason;
    if (event.transfer) line["transfer"] = *event.transfer;
    if (event.paths) line["paths"] = *event.paths;
    print(line);
}

// Questions without windows: printed when they open, answered by the "answer" command.
struct PrintingPresenter : model::SimPromptPresenter {
    std::function<void()> changed;
    void show(const model::Question &q, std::function<void(bool)> answered) override {
        model::SimPromptPresenter::show(q, std::move(answered));
        print(Json{{"question",
                    {{"id", q.id.toStdString()},
                     {"title", q.title.toStdString()},
                     {"message", q.message.toStdString()},
                     {"accept", q.accept.toStdString()}}}});
        if (changed) changed();
    }
    void take_down(const QString &id) override {
        model::SimPromptPresenter::take_down(id);
        if (changed) changed();
    }
};

}  // namespace

int main(int argc, char **argv) {
    QGuiApplication application(argc, argv);
    app::quit_on_signals();
    app::LinuxPlatform platform;
    model::Platform facilities = platform.facilities();
    // MAVROLE_ON_DEMAND_FILES=0: a peer's copied files are downloaded, not read on demand.
    facilities.on_demand_files = qEnvironmentVariable("MAVROLE_ON_DEMAND_FILES") != QLatin1String("0");
    model::AppModel model(facilities);
    app::NotificationServices services(model, facilities.notifications);
    PrintingPresenter presenter;
    model.prompts().set_presenter(&presenter);
    QObject::connect(&model, &model::AppModel::coreEventReceived, &print_event);
    QObject::connect(&application, &QCoreApplication::aboutToQuit, &model, &model::AppModel::shutdown);

    // One snapshot per turn of the event loop, however many properties changed.
    QTimer pending;
    pending.setSingleShot(true);
    pending.setInterval(0);
    QObject::connect(&pending, &QTimer::timeout,
                     [&] { print(snapshot(model, platform.defaults, platform.input)); });
    for (auto signal : {&model::AppModel::peersChanged, &model::AppModel::coreStateChanged,
                        &model::AppModel::sessionsChanged, &model::AppModel::lastErrorChanged,
                        &model::AppModel::trustedPeersChanged, &model::AppModel::unpairedPeersChanged,
                        &model::AppModel::placementsChanged, &model::AppModel::knownPeersChanged,
                        &model::AppModel::settingsChanged, &model::AppModel::transfersChanged,
                        &model::AppModel::fileDomainChanged, &model::AppModel::controlledPeerIDChanged})
        QObject::connect(&model, signal, &pending, qOverload<>(&QTimer::start));
    presenter.changed = [&pending] { pending.start(); };
    print(snapshot(model, platform.defaults, platform.input));

    // A copy: a missing member reads as null, as the commands expect.
    CommandLines commands([&](Json c) {
        if (!c.is_object()) return;
        const std::string cmd = c.value("cmd", "");
        const std::string id = c.value("peer_id", "");
        if (cmd == "connect") {
            bridge::Peer peer;
            peer.id = id;
            model.connectToPeer(peer);
        } else if (cmd == "disconnect") {
            model.disconnectPeer(id);
        } else if (cmd == "unpair") {
            model.unpair(id);
        } else if (cmd == "answer") {
            presenter.press(c.value("accept", false));
        } else if (cmd == "place") {
            std::optional<arrangement::Offset> offset;
            if (c.contains("x")) offset = arrangement::Offset{c["x"].get<double>(), c["y"].get<double>()};
            model.place(id, offset);
        } else if (cmd == "settings") {
            if (auto s = model::read_settings(c["settings"].dump())) model.updateSettings(*s);
        } else if (cmd == "jump") {
            // As the switch shortcut does: control moves to the peer on that side.
            if (auto side = arrangement::side_from_name(c.value("side", "")))
                platform.input.jump_from_here(*side);
        } else if (cmd == "stop_controlling") {
            model.stopControlling();
        } else if (cmd == "refresh_files_extension") {
            model.openFileDomainSettings();
            model.refreshFileDomain();
        } else if (cmd == "launch_at_login") {
            model.setLaunchAtLogin(c.value("enabled", false));
        } else if (cmd == "quit") {
            QCoreApplication::quit();
        }
        print(Json{{"done", cmd}});
    });
    const int status = application.exec();
    model.shutdown();
    model.prompts().set_presenter(nullptr);
    return status;
}
