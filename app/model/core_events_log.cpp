// The core's events in the program's log at its default level: one line for each thing
// that happened with a device, naming the device. Measurements and the events' own text
// are for the debug level (the bridge writes each event's name there).
#include <QRegularExpression>
#include <QString>

#include "bridge/log.h"
#include "bridge/reasons.h"
#include "model/app_model.h"
#include "model/core_events.h"
#include "model/poor_links.h"
#include "peertext/peer_text.h"

namespace model {

namespace {

// Why a session, a pairing or remote control ended, in words; none for a reason that
// cannot end one of them.
const char *ending(bridge::CoreReason reason) {
    using enum bridge::CoreReason;
    switch (reason) {
    case localRequest: return "on this computer's request";
    case peerClosed: return "the other device closed the connection";
    case peerDisconnected: return "disconnected on the other device";
    case goingToSleep: return "this computer is going to sleep";
    case coreStopped: return "Mavrole stopped on this computer";
    case heartbeatTimeout: return "the other device stopped answering";
    case handshakeTimeout: return "the connection could not be set up in time";
    case connectionLost: return "the connection was lost";
    case connectFailed: return "the other device could not be reached";
    case peerRefused: return "the other device refused the connection";
    case identityChanged: return "the device's identity certificate changed";
    case identityConflict: return "another device uses the same device ID";
    case replacedConnection: return "a newer connection took its place";
    case incompatible: return "the other device's Mavrole is incompatible";
    case wrongDevice: return "another device answered at that address";
    case protocolError: return "the other device sent data Mavrole does not understand";
    case pairingDeclined: return "declined on this computer";
    case pairingDeclinedByPeer: return "declined on the other device";
    case pairingTimedOut: return "not confirmed within two minutes";
    case pairingRequired: return "only paired devices are allowed";
    case pairingBusy: return "another pairing was in progress";
    case pairingOutdated: return "the other device's Mavrole is too old to pair";
    case pairingFailed: return "pairing failed";
    case unpaired: return "the devices are no longer paired";
    case remoteReset: return "its pointer left this computer";
    case takenOverByAnotherDevice: return "another device took control";
    case takenBackLocally: return "control was taken back on this computer";
    case remoteControlOff: return "remote control was turned off on this computer";
    case takenOver: return "another device took control of it";
    case revoked: return "it took control back";
    default: return nullptr;
    }
}

// ": why" for an event that says why something ended, else nothing: the words above, else
// the core's own English text (made plain), else the code.
QByteArray because(const bridge::CoreEventEnvelope &e) {
    if (!e.reason_code && !e.reason) return {};
    if (e.reason_code)
        if (const char *words = ending(*e.reason_code)) return QByteArray(": ") + words;
    if (e.reason && !e.reason->empty())
        return ": " + QByteArray::fromStdString(peertext::safe_text(*e.reason));
    if (!e.reason_code) return {};
    return ": " + QByteArray::fromStdString(std::string(bridge::reason_code_text(*e.reason_code)));
}

// The signs of a poor link that the report carries. The core's figures are counts, never
// negative; a figure out of range counts as none.
LinkSigns link_signs(const bridge::CoreEventEnvelope &e) {
    const auto count = [](const std::optional<double> &v) {
        const double x = v.value_or(0);
        return x > 0 && x < 1e18 ? static_cast<std::uint64_t>(x) : std::uint64_t{0};
    };
    LinkSigns signs;
    signs.sent = count(e.sent_packets);
    signs.lost = count(e.lost_packets);
    signs.batches = count(e.input_batches);
    signs.late = count(e.input_late);
    signs.worst_round_trip_ms = static_cast<double>(count(e.round_trip_worst_ms));
    return signs;
}

}  // namespace

QByteArray CoreEvents::namingDevices(const std::string &text) const {
    // The core names a device by its id, a lower-case UUID; a word of that shape the model
    // knows a name for is named as the other lines name devices.
    static const QRegularExpression uuid(
        QStringLiteral("\\b[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}\\b"));
    const QString plain = QString::fromStdString(peertext::safe_text(text));
    QString out;
    qsizetype from = 0;
    for (auto it = uuid.globalMatch(plain); it.hasNext();) {
        const QRegularExpressionMatch found = it.next();
        out += plain.mid(from, found.capturedStart() - from);
        out += QString::fromUtf8(m_.logged(found.captured().toStdString()));
        from = found.capturedEnd();
    }
    out += plain.mid(from);
    return out.toUtf8();
}

void CoreEvents::log(const bridge::CoreEventEnvelope &e) {
    using enum bridge::EventKind;
    // The core's own words on what failed; the event's text is for the debug level.
    if (e.kind == error) {
        const QByteArray text = namingDevices(e.message.value_or("the core reported an error"));
        // A data link's dial fails again on every invitation while something blocks it:
        // the line that the link is blocked, and the one that it is up again, say it once.
        if (e.reason_code == bridge::CoreReason::dataLinkFailed)
            qCDebug(core_log, "%s", text.constData());
        else
            qCWarning(core_log, "%s", text.constData());
        return;
    }
    const std::string *id = e.peer ? &e.peer->id : e.peer_id ? &*e.peer_id : nullptr;
    if (!id) return;
    // A refusal by a device that knows only an earlier identity of this computer.
    const bool new_identity = m_.oldIdentityPeers().count(*id) != 0;
    const auto why = [&] {
        return new_identity && e.reason_code == bridge::CoreReason::peerRefused
                   ? QByteArray(": it no longer recognises this computer, whose identity is new")
                   : because(e);
    };
    // The name the event brings, else the one known here; looked up only for a line that
    // is written (the logging macros skip their arguments at a level that is off).
    const auto who = [&] { return m_.logged(*id, e.peer ? std::optional(e.peer->name) : e.name); };
    switch (e.kind) {
    // Any stranger on the network can come and go by the thousand: devices this one
    // knows are news, the others are for the debug level.
    case peer_up:
    case peer_down: {
        const char *line = e.kind == peer_up ? "found %s" : "%s is no longer announced";
        if (m_.isStranger(*id))
            qCDebug(core_log, line, who().constData());
        else
            qCInfo(core_log, line, who().constData());
        return;
    }
    case connected: qCInfo(core_log, "connected to %s", who().constData()); return;
    case disconnected: {
        poorLinks_.forget(*id);
        // The end of a connection that ended before any pairing question was told just now.
        const char *line = "disconnected from %s%s";
        if (endedUnasked_.count(*id))
            qCDebug(core_log, line, who().constData(), why().constData());
        else
            qCInfo(core_log, line, who().constData(), why().constData());
        return;
    }
    case pairing_requested:
        qCInfo(core_log, "pairing with %s: the code is to be confirmed on both devices", who().constData());
        return;
    case paired: qCInfo(core_log, "paired with %s", who().constData()); return;
    case pairing_ended: {
        if (pairingSeen(*id)) {
            qCInfo(core_log, "pairing with %s ended%s", who().constData(), why().constData());
            return;
        }
        // The core was about to ask, and the device went first: say, a device that trusts
        // another computer that stood at this address dialled it and found this one. The
        // session's end follows, told by this line. A stranger is no news.
        const char *line = "a connection with %s, a device this computer is not paired with, ended%s";
        if (m_.isStranger(*id))
            qCDebug(core_log, line, who().constData(), why().constData());
        else
            qCInfo(core_log, line, who().constData(), why().constData());
        return;
    }
    case unpaired:
        if (e.by_peer.value_or(false) && new_identity)
            qCInfo(core_log,
                   "%s no longer recognises this computer, whose identity is new: unpair this computer "
                   "there and pair again",
                   who().constData());
        else if (e.by_peer.value_or(false))
            qCInfo(core_log, "%s ended the pairing with this computer", who().constData());
        else
            qCInfo(core_log, "no longer paired with %s", who().constData());
        return;
    case remote_control_started: qCInfo(core_log, "%s controls this computer", who().constData()); return;
    case remote_control_ended:
        qCInfo(core_log, "%s no longer controls this computer%s", who().constData(), because(e).constData());
        return;
    case link_quality: {
        const PoorLinks::Told told = poorLinks_.report(*id, link_signs(e), std::chrono::steady_clock::now());
        const std::string signs = describe(told.signs);
        if (told.info)
            qCInfo(core_log, "poor link to %s for %d s of the last minute: %s", who().constData(),
                   told.seconds, signs.c_str());
        else
            qCDebug(core_log, "poor link to %s: %s", who().constData(), signs.c_str());
        return;
    }
    default: return;
    }
}

}  // namespace model
