#include "files/log.h"

Q_LOGGING_CATEGORY(files_log, "mavrole.files", QtInfoMsg)
