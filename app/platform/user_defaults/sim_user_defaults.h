// In-memory preferences for tests: counts writes and syncs.
#pragma once

#include <QVariantMap>

#include "user_defaults.h"

namespace platform {

class SimUserDefaults : public UserDefaults {
public:
    QVariant value(const QString &key) const override { return values.value(key); }
    void set_value(const QString &key, const QVariant &value) override {
        values.insert(key, value);
        ++writes;
    }
    void remove(const QString &key) override {
        values.remove(key);
        ++writes;
    }
    void sync() override { ++syncs; }

    QVariantMap values;
    int writes = 0;
    int syncs = 0;
};

}  // namespace platform
