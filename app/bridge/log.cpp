#include "bridge/log.h"

Q_LOGGING_CATEGORY(bridge_core_log, "mavrole.core", QtInfoMsg)
Q_LOGGING_CATEGORY(bridge_model_log, "mavrole.model", QtInfoMsg)
