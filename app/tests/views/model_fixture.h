// A model on sim facilities and the fake core, with helpers that hand it core events as
// the bridge would; used by the binding tests and the pictures.
#pragma once

#include <memory>
#include <string>

#include "bridge/events.h"
#include "fake_core.h"
#include "input/input_sharing.h"
#include "model/app_model.h"
#include "platform/cursor/sim_cursor.h"
#include "platform/event_post/sim_event_post.h"
#include "platform/event_tap/sim_event_tap.h"
#include "platform/hotkeys/sim_hotkeys.h"
#include "platform/idle/sim_idle.h"
#include "sim_facilities.h"

// Input sharing on sim facilities over one 1920×1080 screen with the pointer at (900, 500);
// `hotkeys` is set to its shortcuts, which a test presses to move control to a peer.
inline std::unique_ptr<input::InputSharing> sim_input_sharing(platform::SimHotkeys *&hotkeys,
                                                              input::Clock clock) {
    input::InputSharing::Facilities f;
    auto keys = std::make_unique<platform::SimHotkeys>();
    hotkeys = keys.get();
    auto cursor = std::make_unique<platform::SimCursor>();
    cursor->position = platform::Point{900, 500};
    f.tap = std::make_unique<platform::SimEventTap>();
    f.poster = std::make_unique<platform::SimEventPoster>();
    f.cursor = std::move(cursor);
    f.monitor = std::make_unique<platform::SimMotionMonitor>();
    f.keys = std::move(keys);
    f.idle = std::make_unique<platform::SimIdleTime>();
    f.monitors = [] { return std::vector<platform::Rect>{{0, 0, 1920, 1080}}; };
    return std::make_unique<input::InputSharing>(std::move(f), std::move(clock));
}

struct ModelFixture : SimFacilities {
    bool trusted = true;
    // The extension the X server lacks, while `trusted` is false for that reason.
    std::string missing_extension;
    // Who holds a UDP port (none: not asked).
    std::function<platform::PortHolder(std::uint16_t)> port_holder;
    // The clipboard's files (none: the model's defaults).
    std::optional<files::RemoteFiles::Options> remote_files;
    // Input sharing on sim facilities, when a test drives peers (none: stand-ins).
    input::InputSharing *input_sharing = nullptr;
    std::unique_ptr<model::AppModel> model;

    ModelFixture() { fake_core::reset(); }
    ~ModelFixture() {
        if (model) model->shutdown();
    }

    // The facilities the model runs on (a test may make the model itself from them).
    model::Platform facilities() {
        model::Platform out =
            model_platform([this] { return trusted; }, QStringLiteral("This PC"), input_sharing);
        out.remote_files = remote_files;
        out.input_missing_extension = [this] { return missing_extension; };
        out.udp_port_holder = port_holder;
        return out;
    }
    model::AppModel &make() {
        model = std::make_unique<model::AppModel>(facilities());
        return *model;
    }
    void seed(const char *key, const std::string &json) {
        defaults.values.insert(QString::fromLatin1(key), QString::fromStdString(json));
    }
    void event(const std::string &json) {
        auto e = bridge::decode_envelope(std::string_view(json));
        if (!e) throw std::runtime_error("undecodable event " + json);
        model->core_bridge_received(*e);
    }
    static std::string peer(const std::string &id, const std::string &name,
                            const std::string &address = "10.0.0.2", const std::string &platform = "linux") {
        nlohmann::json p{
            {"id", id}, {"name", name}, {"address", address}, {"port", 42421}, {"platform", platform}};
        return p.dump();
    }
    void up(const std::string &id, const std::string &name, const std::string &address = "10.0.0.2",
            const std::string &platform = "linux") {
        event(R"({"event":"peer_up","peer":)" + peer(id, name, address, platform) + "}");
    }
    void connected(const std::string &id, const std::string &name, const std::string &address = "10.0.0.2",
                   const std::string &platform = "linux") {
        event(R"({"event":"connected","peer":)" + peer(id, name, address, platform) + "}");
    }
    static int count(const std::string &function) { return fake_core::count(function); }
    static std::vector<std::string> texts(const std::string &function) { return fake_core::texts(function); }
};
