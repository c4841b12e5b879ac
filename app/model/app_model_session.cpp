// This computer's desktop session giving way to another user's and coming back to the
// front. A session in the background has nobody at its screen: nothing another device
// sends is played into it, control comes home, and the core stops, so that its network
// ports are free for the program of the person now at the seat. Its peers see it go as
// they see a computer going to sleep, each session closed; the pairings and placements
// stay, and the core starts again once the session is in front.
#include "model/app_model.h"
#include "model/file_coordinator.h"
#include "model/log.h"

namespace model {

void AppModel::sessionResigned() {
    // What is typed into the other user's session stays here.
    input_->stop_capturing();
    if (stopped_ || inBackground_) return;
    inBackground_ = true;
    qCInfo(model_log, "this session is in the background: the other devices are let go and the network "
                      "ports left to the session in front");
    // A peer that drives this computer is told at once, and its control ends; nothing it
    // sends from here on is played (core_bridge_received_input).
    core_->set_remote_control_allowed(false);
    releaseInput();
    files_->detach();
    core_->stop();
    events_->restart();
    setLastError(std::nullopt);
    setCoreState({bridge::CoreRunState::Kind::stopped, {}});
    emit inBackgroundChanged();
}

void AppModel::sessionReturned() {
    if (stopped_ || !inBackground_) return;
    inBackground_ = false;
    qCInfo(model_log, "this session is in front again: starting");
    emit inBackgroundChanged();
    startCore();
    refreshPermission();
}

}  // namespace model
