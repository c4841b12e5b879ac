// Host commands on the core's command channel, numbered in declaration order.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "arrangement/geometry.h"
#include "channel.h"
#include "clipboard.h"
#include "mavrole_core.h"
#include "remap.h"
#include "result.h"

using Bytes = std::vector<std::uint8_t>;

// Requests of the host's remote-file leases; each Open and Read is answered once.
struct StreamCommand {
    struct Open {
        chan::Reply<Status> reply;
        std::string peer_id;
        std::uint64_t lease_id;
        std::uint32_t transfer;
    };
    struct Read {
        chan::Reply<Result<Bytes>> reply;
        std::uint64_t lease_id;
        std::uint64_t read_id;
        std::uint64_t offset;
        std::uint32_t entry;
        std::uint32_t length;
    };
    struct Close {
        std::string reason;
        std::uint64_t lease_id;
    };
    struct Cancel {
        std::uint64_t read_id;
    };
    struct RevokeAll {};

    std::variant<Open, Read, Close, Cancel, RevokeAll> value;
};

struct Command {
    struct Connect {
        std::string peer_id;
    };
    struct Disconnect {};
    struct DisconnectPeer {
        std::string peer_id;
    };
    struct SetInputTarget {
        std::optional<std::string> peer_id;
    };
    struct SendInput {
        QxInputEvent event;
    };
    struct ResetInput {};
    struct InputReady {};
    struct SetLocalDisplays {
        std::vector<arrangement::Display> displays;
    };
    struct SetPlacement {
        std::string peer_id;
        std::optional<arrangement::Offset> offset;
    };
    struct PlaceBeside {
        std::string peer_id;
        arrangement::Side side;
    };
    struct SetClipboard {
        std::string json;  // read and checked on the clipboard queue
    };
    struct FileStream {
        StreamCommand command;
    };
    struct AcceptFiles {
        std::uint32_t transfer;
    };
    struct CancelFiles {
        std::uint32_t transfer;
    };
    struct SetRemoteControlAllowed {
        bool allowed;
    };
    struct AcceptPairing {
        std::string peer_id;
    };
    struct RejectPairing {
        std::string peer_id;
    };
    struct Unpair {
        std::string peer_id;
    };
    struct SetRequirePairing {
        bool required;
    };
    struct SystemWillSleep {};
    struct NetworkChanged {};
    struct SetManualAddresses {
        std::vector<std::string> addresses;
    };
    struct SetModifierMap {
        remap::ModifierMap map;
    };
    struct ReportUserActivity {};
    struct LockPeers {};
    struct SetPointerLocked {
        bool locked;
    };
    struct Stop {};

    std::variant<Connect, Disconnect, DisconnectPeer, SetInputTarget, SendInput, ResetInput, InputReady,
                 SetLocalDisplays, SetPlacement, PlaceBeside, SetClipboard, FileStream, AcceptFiles,
                 CancelFiles, SetRemoteControlAllowed, AcceptPairing, RejectPairing, Unpair,
                 SetRequirePairing, SystemWillSleep, NetworkChanged, SetManualAddresses, SetModifierMap,
                 ReportUserActivity, LockPeers, SetPointerLocked, Stop>
        value;
};

static_assert(std::variant_size_v<decltype(Command::value)> == 27);

using CommandSender = chan::Sender<Command>;
using CommandReceiver = chan::Receiver<Command>;
