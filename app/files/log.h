// Log category of the clipboard's files: "mavrole.files".
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(files_log)
