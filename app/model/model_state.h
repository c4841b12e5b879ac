// What the model's parts (the core-event handling, the file coordinator) may read and
// change of the state they share with the model itself. The model implements it; each
// change stores the value and tells the model's signal when it differs, as the model's
// own commands do.
#pragma once

#include <optional>
#include <string>

#include <QByteArray>
#include <QString>

#include "model/settings.h"

namespace model {

class ModelState {
public:
    virtual const AppSettings &settings() const = 0;
    // A device's name as the windows show it, made safe; "The other device" for none.
    virtual QString name(const std::optional<std::string> &peer_id) const = 0;
    // A device as the log names it: "name (id)", the name (the one given, else the one
    // known) made safe to show; the id alone while no name is known.
    virtual QByteArray logged(const std::string &peer_id,
                              const std::optional<std::string> &name = {}) const = 0;

    virtual void setLastError(std::optional<QString> text) = 0;

protected:
    ~ModelState() = default;
};

}  // namespace model
