#include "bridge/log.h"

Q_LOGGING_CATEGORY(core_log, "mavrole.core", QtInfoMsg)
