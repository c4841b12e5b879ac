#include "clipboard/log.h"

Q_LOGGING_CATEGORY(clipboard_log, "mavrole.clipboard", QtInfoMsg)
