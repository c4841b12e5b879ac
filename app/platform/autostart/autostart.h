// Whether the application starts when the user logs in.
#pragma once

#include <optional>

#include <QString>

namespace platform {

enum class LoginStatus { notRegistered, enabled, requiresApproval, notFound };

class Autostart {
public:
    virtual ~Autostart() = default;
    virtual LoginStatus status() const = 0;
    // None on success, else a description of what went wrong.
    virtual std::optional<QString> set_enabled(bool enabled) = 0;
};

}  // namespace platform
