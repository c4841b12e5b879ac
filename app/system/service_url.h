// Which addresses the program's own services (diagnostics upload, update feed) may be
// reached at: HTTPS, or plain HTTP to this machine only (a local test server). Anything
// else would send what the user agreed to share, or read what decides which link is
// offered, in the clear.
#pragma once

#include <QString>
#include <QUrl>

namespace system_services {

// The address, or an empty URL when the text is empty or not an acceptable address.
QUrl service_url(const QString &text);

}  // namespace system_services
