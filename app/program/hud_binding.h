// The HUD follows the peer this computer drives: shown with the peer's name when control
// moves to a peer (rebuilt when it moves on to another), taken down when control comes
// home; its stop button brings the pointer home.
#pragma once

#include <QObject>

#include "views/hud/control_hud.h"
#include "model/app_model.h"

namespace app {

// The name the HUD shows for a driven peer (driven_peer_name over the model's visible
// peers, the main window's sharing line's rule).
QString driven_peer_name(const model::AppModel &model, const std::string &peer_id);

class HudBinding : public QObject {
    Q_OBJECT
public:
    explicit HudBinding(model::AppModel &model, QObject *parent = nullptr);

    hud::ControlHud &hud() { return hud_; }

private:
    void drivenChanged();

    model::AppModel &model_;
    hud::ControlHud hud_;
};

}  // namespace app
