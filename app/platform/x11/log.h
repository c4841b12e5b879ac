// Log category of the X11 backends: "mavrole.input", with input sharing, whose devices they
// drive.
#pragma once

#include <QLoggingCategory>

namespace platform::x11 {

Q_DECLARE_LOGGING_CATEGORY(x11_log)

}  // namespace platform::x11
