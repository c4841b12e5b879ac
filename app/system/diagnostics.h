// Anonymous diagnostics while the user has agreed to them: core events are counted into
// figures per platform of the peer (never per device), unsent figures survive a restart,
// and an upload loop sends them as an anonymous report an hour apart. Switching them off
// forgets everything, the install id included.
//
// Without an uploader (the build names no endpoint) the upload loop never starts and
// nothing leaves the machine. Everything runs on the main thread; time comes from the
// clock given.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "bridge/events.h"
#include "input/clock.h"
#include "platform/preferences/preferences.h"
#include "system/diagnostics_figures.h"
#include "system/diagnostics_report.h"

namespace system_services {

class Diagnostics {
public:
    using Figures = diagnostics::Figures;
    using Report = diagnostics::Report;
    // Uploads a report; `done` gets true when the figures are done with, false to keep them.
    using Send = std::function<void(const Report &, std::function<void(bool)> done)>;

    static constexpr const char *pending_key = "mavrole.diagnostics.pending";
    static constexpr const char *install_key = "mavrole.diagnostics.install";
    static constexpr double first_upload = 60;    // seconds after switching on
    static constexpr double upload_every = 3600;  // seconds from the end of one attempt to the next

    // Takes the figures left unsent by the last run (and removes them from the store).
    Diagnostics(platform::Preferences &defaults, Send send, diagnostics::About about,
                input::Clock clock = input::system_clock());
    Diagnostics(const Diagnostics &) = delete;
    Diagnostics &operator=(const Diagnostics &) = delete;

    // On starts the upload loop; off forgets the figures, the pending ones and the install id.
    bool enabled() const { return enabled_; }
    void setEnabled(bool on);

    const Figures &figures() const { return figures_; }
    // Folds a core event in, while enabled; `platform` is the known platform of the peer
    // the event names.
    void record(const bridge::CoreEventEnvelope &event, const std::optional<std::string> &platform);
    // Keeps the unsent figures for the next run (only while enabled and not empty).
    void save();
    // One upload attempt of the figures now; `done` runs when it has ended.
    void flush(std::function<void()> done = {});
    // The report of some figures; the install id is made on first use.
    Report report(const Figures &figures);
    // Whether the upload loop runs.
    bool uploading() const { return loop_; }

private:
    void start();
    void forget();
    void next_attempt(double delay);

    platform::Preferences &defaults_;
    Send send_;
    diagnostics::About about_;
    input::Clock clock_;
    bool enabled_ = false;
    Figures figures_;
    bool loop_ = false;
    long generation_ = 0;  // the loop of an earlier switch-on does nothing
    long consent_ = 0;     // counts switch-offs: figures taken before one never return
    input::Lifetime lifetime_;
};

}  // namespace system_services
