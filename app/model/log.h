// Log category of the model: "mavrole.model", what the model makes of the core's events.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(model_log)
