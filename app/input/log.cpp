#include "input/log.h"

Q_LOGGING_CATEGORY(lcInput, "mavrole.input")
Q_LOGGING_CATEGORY(lcCursor, "mavrole.cursor")
