// This program's version as the build states it.
#pragma once

#include <QString>

namespace system_services {

// The short version ("0.1.0") and the build number; empty where the build gave none.
QString short_version();
QString build_number();
// The short version and the commit built ("0.1.0+20261215040012.g4ecd692"), as the
// package carries it; the short version alone outside a git tree.
QString full_version();

}  // namespace system_services
