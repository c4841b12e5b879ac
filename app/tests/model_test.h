// The fixture of the model's and the services' tests: a model on sim facilities and the fake
// core, handed core events and settings as the bridge and the settings window would.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bridge/events.h"
#include "fake_core.h"
#include "model/app_model.h"
#include "model/store_keys.h"
#include "sim_facilities.h"

// A test of a model on the sims; a fixture makes `model` itself.
struct ModelTest : ::testing::Test, SimFacilities {
    std::unique_ptr<model::AppModel> model;

    void SetUp() override { fake_core::reset(); }
    void TearDown() override { model.reset(); }

    // A core event as the bridge hands it over; one that does not decode fails the test.
    void event(const std::string &json) {
        auto e = bridge::decode_envelope(std::string_view(json));
        ASSERT_TRUE(e) << json;
        model->core_bridge_received(*e);
    }
    // The settings changed as the settings window changes them.
    void change(const std::function<void(model::AppSettings &)> &edit) {
        model::AppSettings next = model->settings();
        edit(next);
        model->updateSettings(next);
    }
    // Peer b, known with one 1440x900 display, placed right of this computer's screen, whose
    // right edge is at `x`.
    void place_peer_b_at(int x) {
        defaults.values.insert(
            model::keys::placements,
            QStringLiteral(R"([{"peer_id":"b","offset":{"x":%1,"y":0},"updated_ms":1}])").arg(x));
        defaults.values.insert(
            model::keys::knownPeers,
            QStringLiteral(R"([{"id":"b","name":"B","address":"10.0.0.2","port":42421,)"
                           R"("displays":[{"x":0,"y":0,"width":1440,"height":900,"scale":1}]}])"));
    }
    static int count(const std::string &function) { return fake_core::count(function); }
    static std::vector<std::string> texts(const std::string &function) { return fake_core::texts(function); }
};
