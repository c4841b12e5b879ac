// Log categories of the bridge: "mavrole.core" for the core and its events,
// "mavrole.model" for what the model makes of them.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(bridge_core_log)
Q_DECLARE_LOGGING_CATEGORY(bridge_model_log)
