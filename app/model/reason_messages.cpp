#include "model/reason_messages.h"

#include <QCoreApplication>

#include "model/log.h"
#include "peertext/peer_text.h"

namespace model {

namespace {

using bridge::CoreReason;

struct MessageRow {
    CoreReason reason;
    const char *key;  // catalog key
};

// The catalog key the model shows when starting the core fails.
constexpr const char *start_failed_key = QT_TRANSLATE_NOOP("CoreReason", "Mavrole could not start its core.");

// The reasons that tell the user something; every other one needs no message.
constexpr MessageRow messages[] = {
    {CoreReason::heartbeatTimeout,
     QT_TRANSLATE_NOOP("CoreReason", "The other device stopped responding (it may be asleep or offline). "
                                     "Mavrole reconnects when it is back.")},
    {CoreReason::handshakeTimeout,
     QT_TRANSLATE_NOOP("CoreReason", "The connection to the other device could not complete its handshake. "
                                     "Mavrole will try again shortly.")},
    {CoreReason::connectionLost,
     QT_TRANSLATE_NOOP("CoreReason", "The connection was interrupted (unstable network or the other device "
                                     "went offline). Mavrole reconnects automatically.")},
    {CoreReason::connectFailed,
     QT_TRANSLATE_NOOP(
         "CoreReason",
         "Could not connect: make sure the other device is on the same network and running Mavrole.")},
    {CoreReason::peerRefused,
     QT_TRANSLATE_NOOP("CoreReason",
                       "The other device refused the connection: it may have removed this computer, or it "
                       "only allows paired devices. Click “Connect” to pair again.")},
    {CoreReason::identityChanged,
     QT_TRANSLATE_NOOP("CoreReason", "The device's identity certificate has changed, so the connection was "
                                     "refused. If it was reinstalled, unpair it and pair again.")},
    {CoreReason::identityConflict,
     QT_TRANSLATE_NOOP("CoreReason", "Another device uses the same device ID; the connection was refused.")},
    {CoreReason::incompatible,
     QT_TRANSLATE_NOOP(
         "CoreReason",
         "The other device's Mavrole version is incompatible. Update both devices to the latest version.")},
    {CoreReason::wrongDevice,
     QT_TRANSLATE_NOOP("CoreReason", "A different device answered at this address.")},
    {CoreReason::protocolError,
     QT_TRANSLATE_NOOP("CoreReason", "The other device sent data Mavrole does not understand, so the "
                                     "connection was closed. Update both devices to the latest version.")},
    {CoreReason::pairingDeclinedByPeer,
     QT_TRANSLATE_NOOP("CoreReason", "The other device declined pairing.")},
    {CoreReason::pairingTimedOut,
     QT_TRANSLATE_NOOP("CoreReason", "Pairing timed out: it was not confirmed within two minutes.")},
    {CoreReason::pairingRequired,
     QT_TRANSLATE_NOOP("CoreReason",
                       "An unpaired device was disconnected (“Only allow paired devices” is on).")},
    {CoreReason::pairingBusy,
     QT_TRANSLATE_NOOP("CoreReason",
                       "Pairing with another device is in progress. Finish it, then try again.")},
    {CoreReason::pairingOutdated,
     QT_TRANSLATE_NOOP("CoreReason", "The other device's Mavrole is too old to pair. Update it first.")},
    {CoreReason::pairingFailed, QT_TRANSLATE_NOOP("CoreReason", "Pairing failed. Please try again.")},
    {CoreReason::unpaired, QT_TRANSLATE_NOOP("CoreReason", "The devices are no longer paired.")},
    {CoreReason::tooManyFiles,
     QT_TRANSLATE_NOOP(
         "CoreReason",
         "Too many files were copied, so they were not shared. Compress them first, then copy again.")},
    {CoreReason::tooDeep, QT_TRANSLATE_NOOP("CoreReason", "The copied folder is nested too deeply, so it was "
                                                          "not shared. Compress it first, then copy again.")},
    {CoreReason::fileTimedOut,
     QT_TRANSLATE_NOOP("CoreReason", "Reading the file timed out; the transfer stopped.")},
    {CoreReason::fileCorrupted,
     QT_TRANSLATE_NOOP("CoreReason", "The received file data was incomplete; the transfer stopped.")},
    {CoreReason::tooManyFileReads,
     QT_TRANSLATE_NOOP("CoreReason", "Too many files are being read at once. Try again later.")},
    {CoreReason::coreStartFailed, start_failed_key},
    {CoreReason::discoveryUnavailable,
     QT_TRANSLATE_NOOP(
         "CoreReason",
         "Could not open the device discovery port (UDP 42420); another program may be using it.")},
    {CoreReason::identityUnavailable,
     QT_TRANSLATE_NOOP("CoreReason", "Could not read or create this computer's identity certificate.")},
    {CoreReason::controlPortUnavailable,
     QT_TRANSLATE_NOOP("CoreReason",
                       "Could not open the connection port (UDP 42421): another program is using it.")},
    {CoreReason::peerUnavailable,
     QT_TRANSLATE_NOOP("CoreReason", "This device is no longer on the network.")},
    {CoreReason::placementFailed, QT_TRANSLATE_NOOP("CoreReason", "The device cannot be placed here.")},
    {CoreReason::dataLinkFailed,
     QT_TRANSLATE_NOOP("CoreReason", "Could not set up the connection for the clipboard and files.")},
    {CoreReason::clipboardNotShared,
     QT_TRANSLATE_NOOP("CoreReason", "The clipboard could not be shared (it may exceed 8 MB).")},
    {CoreReason::clipboardNotReceived,
     QT_TRANSLATE_NOOP("CoreReason", "The other device's clipboard could not be received.")},
    {CoreReason::filesNotShared, QT_TRANSLATE_NOOP("CoreReason", "The copied files could not be shared.")},
    {CoreReason::filesNotReceived,
     QT_TRANSLATE_NOOP("CoreReason", "The other device's files could not be received.")},
};

// A refusal while this computer was pairing: the other device was pairing with another one,
// turns requests away for a while after its user declined one, or found the pairing failed.
// The refusal text of the table speaks of a device that removed this computer, which is not
// what happened here; how long the other device turns requests away is not known here.
constexpr const char *refused_pairing_key = QT_TRANSLATE_NOOP(
    "CoreReason",
    "The other device did not take the pairing request: it may be pairing with another device, or it "
    "turns requests away for now. Ask its user to click “Connect” in this computer's row there.");

QString translated(const char *key) { return QCoreApplication::translate("CoreReason", key); }

}  // namespace

QString reason_fallback(ReasonContext context) {
    switch (context) {
    case ReasonContext::connection:
    case ReasonContext::pairing:
        return translated(QT_TRANSLATE_NOOP("CoreReason", "The connection was closed."));
    case ReasonContext::files:
        return translated(
            QT_TRANSLATE_NOOP("CoreReason", "An error occurred while reading or writing files."));
    case ReasonContext::general:
        return translated(
            QT_TRANSLATE_NOOP("CoreReason", "An unexpected error occurred. See the log for details."));
    }
    return {};
}

std::optional<QString> reason_message(CoreReason reason, ReasonContext context) {
    if (reason == CoreReason::other) return reason_fallback(context);
    if (reason == CoreReason::peerRefused && context == ReasonContext::pairing)
        return translated(refused_pairing_key);
    for (const MessageRow &row : messages)
        if (row.reason == reason) return translated(row.key);
    return std::nullopt;
}

QString core_start_failed_text() { return translated(start_failed_key); }

std::optional<QString> start_failure_advice(CoreReason reason, const QString &identity_path) {
    if (reason != CoreReason::identityUnavailable) return std::nullopt;
    return QCoreApplication::translate(
               "CoreReason",
               "This computer's identity file %1 could not be read or saved; it was left as it is. "
               "Check that you can read and write it and its folder, then try again. If the file is "
               "damaged, move it away: Mavrole then makes a new identity, and paired devices must be "
               "paired again.")
        .arg(identity_path);
}

QString port_holder_advice(const platform::PortHolder &holder) {
    using Kind = platform::PortHolder::Kind;
    const auto text = [](const char *key) { return QCoreApplication::translate("CoreReason", key); };
    // The model watches the port and starts again by itself once it is free: the texts
    // say who can free it, never that the user must come back and retry.
    switch (holder.kind) {
    case Kind::nobody:
        return text(
            QT_TRANSLATE_NOOP("CoreReason", "Nothing holds the port any more: Mavrole starts again."));
    case Kind::other_user:
        if (holder.user.empty())
            return text(
                       QT_TRANSLATE_NOOP("CoreReason",
                                         "A program of another user (user ID %1) holds it. Mavrole starts by "
                                         "itself once it is free; ask them or an administrator to end it."))
                .arg(holder.uid);
        return text(QT_TRANSLATE_NOOP("CoreReason",
                                      "A program of the user “%1” holds it. Mavrole starts by itself once it "
                                      "is free; ask them or an administrator to end it."))
            .arg(QString::fromStdString(peertext::safe_text(holder.user)));
    case Kind::this_user:
        if (!holder.pid)
            return text(QT_TRANSLATE_NOOP(
                "CoreReason", "One of your programs holds it. End it, and Mavrole starts by itself."));
        // One run per user session is the rule: a copy that holds the port runs in another
        // session (or with another runtime folder), where this start could not reach it.
        if (holder.program == "mavrole")
            return text(QT_TRANSLATE_NOOP("CoreReason",
                                          "Another copy of Mavrole (process %1), started in another session, "
                                          "holds it. Quit that copy, and this one starts by itself."))
                .arg(*holder.pid);
        return text(
                   QT_TRANSLATE_NOOP("CoreReason",
                                     "Your program “%1” (process %2) holds it. End it, and Mavrole starts by "
                                     "itself."))
            .arg(QString::fromStdString(peertext::safe_text(holder.program)), QString::number(*holder.pid));
    case Kind::this_process:
        return text(QT_TRANSLATE_NOOP(
            "CoreReason", "Mavrole itself still holds it from its previous start; it starts again "
                          "by itself."));
    case Kind::unknown: break;
    }
    return text(QT_TRANSLATE_NOOP("CoreReason",
                                  "End the program that holds it: Mavrole tries again every 30 seconds."));
}

QString port_holder_text(const platform::PortHolder &holder) {
    using Kind = platform::PortHolder::Kind;
    const auto text = [](const char *key) { return QCoreApplication::translate("CoreReason", key); };
    switch (holder.kind) {
    case Kind::other_user:
        if (holder.user.empty())
            return text(QT_TRANSLATE_NOOP("CoreReason", "Held by a program of another user (user ID %1)"))
                .arg(holder.uid);
        return text(QT_TRANSLATE_NOOP("CoreReason", "Held by a program of the user “%1”"))
            .arg(QString::fromStdString(peertext::safe_text(holder.user)));
    case Kind::this_user:
        if (!holder.pid) return text(QT_TRANSLATE_NOOP("CoreReason", "Held by one of your programs"));
        if (holder.program == "mavrole")
            return text(QT_TRANSLATE_NOOP("CoreReason", "Held by another copy of Mavrole (process %1)"))
                .arg(*holder.pid);
        return text(QT_TRANSLATE_NOOP("CoreReason", "Held by your program “%1” (process %2)"))
            .arg(QString::fromStdString(peertext::safe_text(holder.program)), QString::number(*holder.pid));
    case Kind::nobody:
    case Kind::this_process:
    case Kind::unknown: break;
    }
    return text(QT_TRANSLATE_NOOP("CoreReason", "Held by another program"));
}

std::optional<QString> envelope_message(const bridge::CoreEventEnvelope &envelope, ReasonContext context) {
    const CoreReason code = envelope.reason_code.value_or(CoreReason::other);
    if (code == CoreReason::other) {
        const std::string &detail = envelope.reason    ? *envelope.reason
                                    : envelope.message ? *envelope.message
                                                       : std::string();
        qCCritical(model_log, "%s without a known code: %s", envelope.event.c_str(), detail.c_str());
    }
    return reason_message(code, context);
}

}  // namespace model
