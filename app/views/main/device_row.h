// One row of the main window's device list: the platform icon, the name and a status
// line, connect or disconnect (a spinner while connecting or waiting for the other side of
// a pairing; neither while this user is asked to pair), and a "more" menu (also the row's
// context menu) with the pointer and scrolling popover and, when paired, "unpair".
#pragma once

#include <QPointer>

#include <functional>
#include <optional>
#include <string>

#include "bridge/events.h"
#include "model/settings.h"
#include "views/main/peer_input.h"
#include "views/style/card.h"

class QMenu;
class QPushButton;
class QToolButton;

namespace views {

class ElidedLabel;
class Spinner;
class SymbolView;

struct DeviceRowState {
    // A pairing not yet settled: its question is before this user, or this user confirmed
    // and the other device's user has yet to.
    enum class Pairing { none, asked, confirmed };
    bridge::Peer peer;
    bool connected = false;   // a session is connected
    bool connecting = false;  // a connection attempt is under way
    bool online = false;      // discovery sees the device now
    bool paired = false;      // among the trusted devices
    model::PeerInput input;   // its pointer and scrolling settings (the default when none)
    Pairing pairing = Pairing::none;
    bool unpaired_there = false;  // the other device ended the pairing with this one
    // Paired with an earlier identity of this computer, the device no longer recognises it.
    bool old_identity = false;
    // Where another device answered the last dial of this one (a stranger claiming its id).
    std::optional<std::string> answered_elsewhere = std::nullopt;
    friend bool operator==(const DeviceRowState &, const DeviceRowState &) = default;
};

struct DeviceRowActions {
    std::function<void()> connect;
    std::function<void()> disconnect;
    std::function<void()> unpair;
    std::function<void(const model::PeerInput &)> set_input;
};

class DeviceRow : public Card {
    Q_OBJECT
public:
    DeviceRow(const DeviceRowState &state, DeviceRowActions actions, QWidget *parent = nullptr);
    void setState(const DeviceRowState &state);
    const DeviceRowState &state() const { return state_; }

    // The status line: what a pairing waits for while one is under way, "Connecting…" while
    // connecting, that another device answered its last dial at an address while it is not
    // connected, "Offline" when the device is neither online, connecting nor connected, that
    // it no longer recognises this computer (and what to do) while it knows only an earlier
    // identity of it and is not connected, that the other device ended the pairing while it
    // did and the device is not connected, else
    // the address, "Connection started by the other device" for an incoming connection
    // without an address.
    static QString detail(const DeviceRowState &state);
    // "iphone" for Android, "desktopcomputer" for every other platform or none.
    static QString platform_symbol(const std::optional<std::string> &platform);

    // The entries of the "more" menu and of the context menu (a new menu each time).
    QMenu *makeMenu(QWidget *parent);
    // Opens the pointer and scrolling popover under the "more" button.
    void showInput();
    PeerInputPopover *inputPopover() const { return popover_; }
    QToolButton *moreButton() const { return more_; }

protected:
    void changeEvent(QEvent *event) override;

private:
    void retranslate();

    DeviceRowState state_;
    DeviceRowActions actions_;
    SymbolView *icon_;
    ElidedLabel *name_;
    QLabel *detail_;
    Spinner *spinner_;
    QPushButton *connect_;
    QPushButton *disconnect_;
    QToolButton *more_;
    QPointer<PeerInputPopover> popover_;
};

}  // namespace views
