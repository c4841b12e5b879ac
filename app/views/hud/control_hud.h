// Two small floating panels at the top centre of the screen the pointer is on, which never
// take the focus from the window in front: the HUD, up for as long as this computer drives
// a peer (its name, the release shortcut, a stop button), and a notice shown for a few
// seconds. The controller shows what it is told; a binding follows the driven peer.
#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <memory>

namespace hud {

// A frameless tool window above the others that neither accepts the focus nor activates
// when shown, titled with what it says and left out of task bars and pagers. Where windows
// are composited it is translucent and paints the rounded, slightly see-through card with
// its shadow; elsewhere the transparent parts would show black, so it paints an opaque,
// square card over its whole area.
class Panel : public QWidget {
    Q_OBJECT
public:
    static constexpr int margin = 6;  // around the card, where the shadow falls
    static constexpr int radius = 16;

    // `title`: the window's title as lists of windows show it (plain text).
    Panel(QWidget *content, bool composited, const QString &title = {});
    bool composited() const { return composited_; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool composited_;
};

// The panel's place: centred horizontally in `available` (the screen less panels and
// docks), its top edge 18 px below the top of it.
QRect placement(const QRect &available, const QSize &size);

class ControlHud {
    Q_DECLARE_TR_FUNCTIONS(ControlHud)
public:
    static constexpr int hud_width = 360;
    static constexpr int notice_width = 420;
    static constexpr int min_height = 74;
    static constexpr std::chrono::milliseconds notice_time{4000};

    ControlHud();
    ~ControlHud();
    ControlHud(const ControlHud &) = delete;
    ControlHud &operator=(const ControlHud &) = delete;

    // Shows the HUD for the peer, replacing any HUD on screen (also for the same peer).
    void show(const QString &peerName, std::function<void()> stop);
    // Draws a panel once off screen, so the first real one is as quick as the rest.
    void warmUp();
    // Takes the HUD down; nothing when none is up. Safe from the HUD's own stop button.
    void hide();
    // Shows the message (localized already) for notice_time, replacing any notice on screen.
    void notice(const QString &message);

    Panel *panel() const { return panel_.get(); }
    Panel *noticePanel() const { return notice_panel_.get(); }
    // How long the notice on screen stays (zero when none is up).
    std::chrono::milliseconds noticeTimeLeft() const {
        return notice_expiry_.isActive() ? notice_expiry_.remainingTimeAsDuration()
                                         : std::chrono::milliseconds(0);
    }

private:
    std::unique_ptr<Panel> panel_;
    // The HUD's content, kept between showings (in no panel while the HUD is down), and
    // what its stop button calls.
    QPointer<QWidget> content_;
    std::shared_ptr<std::function<void()>> stop_ = std::make_shared<std::function<void()>>();
    std::unique_ptr<Panel> notice_panel_;
    QTimer notice_expiry_;
};

}  // namespace hud
