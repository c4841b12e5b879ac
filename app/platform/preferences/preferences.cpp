#include "preferences.h"

namespace platform {

std::optional<QString> Preferences::text(const QString &key) const {
    const QVariant v = value(key);
    switch (v.typeId()) {
    case QMetaType::QString: return v.toString();
    case QMetaType::QByteArray: return QString::fromUtf8(v.toByteArray());
    default: return std::nullopt;
    }
}

}  // namespace platform
