#include "program/hud_binding.h"

#include <QTimer>

#include "program/main_window_binding.h"

namespace app {

QString driven_peer_name(const model::AppModel &model, const std::string &peer_id) {
    return driven_peer_name(model.visiblePeers(), peer_id);
}

HudBinding::HudBinding(model::AppModel &model, QObject *parent) : QObject(parent), model_(model) {
    connect(&model_, &model::AppModel::controlledPeerIDChanged, this, &HudBinding::drivenChanged);
    drivenChanged();
    // Once the program is up, not during its start.
    QTimer::singleShot(0, this, [this] { hud_.warmUp(); });
}

void HudBinding::drivenChanged() {
    const std::optional<std::string> &driven = model_.controlledPeerID();
    if (!driven) {
        hud_.hide();
        return;
    }
    hud_.show(driven_peer_name(model_, *driven), [model = &model_] { model->stopControlling(); });
}

}  // namespace app
