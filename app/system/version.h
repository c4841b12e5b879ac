// This program's version as the build states it.
#pragma once

#include <QString>

namespace system_services {

// The short version ("0.1.0") and the build number; empty where the build gave none.
QString short_version();
QString build_number();

}  // namespace system_services
