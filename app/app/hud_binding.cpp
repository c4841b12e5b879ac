#include "app/hud_binding.h"

#include <QTimer>

#include <algorithm>

namespace app {

QString driven_peer_name(const model::AppModel &model, const std::string &peer_id) {
    const std::vector<bridge::Peer> visible = model.visiblePeers();
    auto found =
        std::find_if(visible.begin(), visible.end(), [&](const bridge::Peer &p) { return p.id == peer_id; });
    if (found != visible.end()) return QString::fromStdString(found->name);
    return QString::fromStdString(peer_id).left(8);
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
