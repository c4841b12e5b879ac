// In-memory preferences for tests: counts writes and syncs; a write fails while
// `failing` holds a problem, and the observer hears of each one at once.
#pragma once

#include <QVariantMap>

#include "preferences.h"

namespace platform {

class SimPreferences : public Preferences {
public:
    QVariant value(const QString &key) const override { return values.value(key); }
    void set_value(const QString &key, const QVariant &value) override {
        values.insert(key, value);
        ++writes;
        written();
    }
    void remove(const QString &key) override {
        values.remove(key);
        ++writes;
        written();
    }
    void sync() override { ++syncs; }
    std::optional<WriteProblem> flush() override {
        ++flushes;
        written();
        return failing;
    }
    void probe() override { written(); }
    QStringList keys() const override { return values.keys(); }
    bool found() const override { return found_stored; }
    std::optional<QString> keep_damaged(bool start_over) override {
        ++kept;
        if (start_over) values.clear();
        return QStringLiteral("/sim/damaged");
    }

    void observe_writes(WriteObserver o) override { observer = std::move(o); }

    void written() const {
        if (observer) observer(failing);
    }

    QVariantMap values;
    WriteObserver observer;
    std::optional<WriteProblem> failing;  // what each write answers
    int writes = 0;
    int syncs = 0;
    int flushes = 0;
    bool found_stored = false;  // what `found` answers
    int kept = 0;               // calls of keep_damaged
};

}  // namespace platform
