// The application's stored preferences: a flat map of keys to values that outlives the
// process. JSON documents are kept as their text, so a person or a script can read and
// seed them.
#pragma once

#include <optional>

#include <QString>
#include <QVariant>

namespace platform {

class UserDefaults {
public:
    virtual ~UserDefaults() = default;
    // An invalid QVariant when nothing is stored under the key.
    virtual QVariant value(const QString &key) const = 0;
    virtual void set_value(const QString &key, const QVariant &value) = 0;
    virtual void remove(const QString &key) = 0;
    // Writes what is pending to permanent storage now.
    virtual void sync() = 0;

    // The text stored under the key, or none when nothing or something other than text is.
    std::optional<QString> text(const QString &key) const;
};

}  // namespace platform
