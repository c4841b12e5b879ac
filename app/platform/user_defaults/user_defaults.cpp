#include "user_defaults.h"

#include <QStringList>

namespace platform {

std::optional<QString> UserDefaults::text(const QString &key) const {
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::QString: return v.toString();
    case QMetaType::QByteArray: return QString::fromUtf8(v.toByteArray());
    // An INI value written by hand without quotes is split at its commas; put it back.
    case QMetaType::QStringList: return v.toStringList().join(u',');
    default: return std::nullopt;
    }
}

}  // namespace platform
