// Stable codes for the core's reason and error texts; hosts turn them into messages.
#pragma once

#include <string_view>

namespace reason {

// Code of a reason text ("heartbeat timeout" -> "heartbeat_timeout"), "other" when unknown.
const char *reason_code(std::string_view reason);

// Code of an error message, matched by prefix, then by contained phrase; "other" when unknown.
const char *error_code(std::string_view message);

}  // namespace reason
