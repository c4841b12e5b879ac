#include "input/log.h"

Q_LOGGING_CATEGORY(input_log, "mavrole.input", QtInfoMsg)
