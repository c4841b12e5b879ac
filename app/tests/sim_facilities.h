// The sim facilities a model runs on in the tests, and the model's platform on them with
// the fake core (for GoogleTest fixtures, model_test.h; for the views and benchmarks,
// views/model_fixture.h).
#pragma once

#include <functional>

#include <QString>

#include "fake_core.h"
#include "model/app_model.h"
#include "platform/autostart/sim_autostart.h"
#include "platform/displays/sim_displays.h"
#include "platform/network_path/sim_network_path.h"
#include "platform/preferences/sim_preferences.h"
#include "platform/sleep_wake/sim_sleep_wake.h"

// The facilities every model runs on, as sims.
struct SimFacilities {
    platform::SimPreferences defaults;
    platform::SimAutostart login;
    platform::SimNetworkPath path;
    platform::SimSleepWake sleep;
    platform::SimDisplays displays;

    // The model's platform on these facilities and the fake core; a test sets the rest.
    model::Platform model_platform(std::function<bool()> input_trusted, QString device_name,
                                   input::InputSharing *input = nullptr) {
        return model::Platform{
            defaults,          login, path, sleep, displays, std::move(input_trusted), std::move(device_name),
            &fake_core::api(), input};
    }
};
