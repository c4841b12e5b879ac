// The tray icon's menu: the quickest controls of the program (open the main window, input
// and clipboard sharing, the pointer lock, the connection and its end, the settings,
// update checks, quit).
//
// Like every view it takes a plain state value and a record of closures. The items are
// made once and changed in place, so an item keeps its identity (and its id in the menu
// the desktop's tray reads over D-Bus) while the state changes; only the disconnect items
// come and go with the connected peers. Status lines are disabled items, which every tray
// host can show.
#pragma once

#include <QMenu>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "bridge/events.h"

namespace views {

struct TrayPeer {
    std::string id;
    std::string name;  // chosen by the peer
    friend bool operator==(const TrayPeer &, const TrayPeer &) = default;
};

struct TrayMenuState {
    // What the line under the connection status says.
    enum class Detail {
        none,
        release_control,  // this computer drives a peer: "Release control", an item that acts
        automatic,        // "Automatic switching: <edge>"
        choose_position,  // the connected peer is not placed
    };

    bool sharing = true;
    bool clipboard = false;
    bool pointer_locked = false;
    std::optional<std::string> connected_name;  // none: "Not connected"
    Detail detail = Detail::none;
    bridge::PeerPlacement edge = bridge::PeerPlacement::disabled;  // for automatic
    std::vector<TrayPeer> connected;                               // one disconnect item each
    // While the program cannot connect because another program holds its connection port:
    // who holds it ("Held by …"), under "Not connected: the connection port is in use".
    std::optional<QString> port_taken;
    bool updates_available = false;  // shows "Check for Updates…"
    friend bool operator==(const TrayMenuState &, const TrayMenuState &) = default;
};

struct TrayMenuActions {
    std::function<void()> open_main_window;
    std::function<void(bool)> set_sharing;
    std::function<void(bool)> set_clipboard;
    std::function<void()> toggle_pointer_lock;
    std::function<void()> stop_controlling;
    std::function<void(const std::string &)> disconnect;  // peer id
    std::function<void()> open_settings;
    std::function<void()> check_for_updates;
    std::function<void()> quit;
    // The menu is about to be shown (the binding brings the state up to date).
    std::function<void()> about_to_show;
};

class TrayMenu : public QMenu {
    Q_OBJECT
public:
    explicit TrayMenu(TrayMenuActions actions, QWidget *parent = nullptr);
    void setState(const TrayMenuState &state);
    const TrayMenuState &state() const { return state_; }

    // The status line's text for a state ("Connected: …", "Not connected" or why it cannot
    // connect), and the line under it (empty when there is none or when it is the release item).
    static QString status_text(const TrayMenuState &state);
    static QString detail_text(const TrayMenuState &state);

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();
    void set_peers(const std::vector<TrayPeer> &peers);

    TrayMenuActions actions_;
    TrayMenuState state_;
    QAction *open_;
    QAction *sharing_;
    QAction *clipboard_;
    QAction *lock_;
    QAction *status_;
    QAction *release_;
    QAction *detail_;
    QAction *peers_end_;  // the separator before the settings; disconnect items go above it
    std::vector<QAction *> peers_;
    QAction *settings_;
    QAction *updates_;
    QAction *quit_;
};

}  // namespace views
