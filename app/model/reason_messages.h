// What a core reason code tells the user: the localized message for each situation, the
// situation's fallback for a code this program does not know, and the text shown when
// the core cannot be started. The core's own English reason text is never shown.
#pragma once

#include <QString>

#include <optional>

#include "bridge/events.h"
#include "bridge/reasons.h"
#include "platform/ports/udp_port_holder.h"

namespace model {

// The situation a reason is shown in; each has its own fallback text. `pairing`: a session
// ended while this computer was pairing with the device (a refusal then most likely
// means the device was busy with another pairing); its fallback is the connection's.
enum class ReasonContext { connection, files, general, pairing };

QString reason_fallback(ReasonContext context);
// The localized message, or none for a reason that needs no message.
std::optional<QString> reason_message(bridge::CoreReason reason, ReasonContext context);

// The fixed text shown when the core cannot be started.
QString core_start_failed_text();

// What the user can do about a start of the core that failed for the reason, where the
// usual hint (another copy of the program holding the ports) does not fit; none where it
// does. `identity_path`: this computer's identity file.
std::optional<QString> start_failure_advice(bridge::CoreReason reason, const QString &identity_path);

// What holds the connection port when the core could not open it, and what to do: in place
// of the usual hint, which blames another copy of Mavrole whoever holds the port.
QString port_holder_advice(const platform::PortHolder &holder);
// Who holds the connection port, in a few words for a line of a menu ("Held by …").
QString port_holder_text(const platform::PortHolder &holder);

// The user message for an event in a situation: an event without a known code is
// logged and gets the situation's fallback text.
std::optional<QString> envelope_message(const bridge::CoreEventEnvelope &envelope, ReasonContext context);

}  // namespace model
