// Log category of the bridge: "mavrole.core", the core and its events.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(core_log)
