// Log category of input sharing: "mavrole.input" (capture, crossing, replay, the cursor
// and the switch hot keys).
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(input_log)
