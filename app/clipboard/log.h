// Log category of the clipboard bridge: "mavrole.clipboard".
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(clipboard_log)
