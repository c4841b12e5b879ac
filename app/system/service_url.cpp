#include "system/service_url.h"

#include <QHostAddress>

namespace system_services {

QUrl service_url(const QString &text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (text.trimmed().isEmpty() || !url.isValid() || url.host().isEmpty()) return {};
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https")) return url;
    if (scheme != QLatin1String("http")) return {};
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0) return url;
    const QHostAddress address(host);
    return !address.isNull() && address.isLoopback() ? url : QUrl();
}

}  // namespace system_services
