#include "system/version.h"

namespace system_services {

QString short_version() { return QStringLiteral(MAVROLE_SHORT_VERSION); }

QString build_number() { return QStringLiteral(MAVROLE_BUILD_NUMBER); }

QString full_version() { return QStringLiteral(MAVROLE_VERSION); }

}  // namespace system_services
