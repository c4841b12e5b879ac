#include "model/log.h"

Q_LOGGING_CATEGORY(model_log, "mavrole.model", QtInfoMsg)
