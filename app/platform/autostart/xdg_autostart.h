// The XDG autostart entry $XDG_CONFIG_HOME/autostart/mavrole.desktop.
#pragma once

#include "autostart.h"

namespace platform {

class XdgAutostart : public Autostart {
public:
    // The entry file and the program it starts.
    XdgAutostart(QString entry_path, QString program);
    static QString default_entry_path();

    LoginStatus status() const override;
    std::optional<QString> set_enabled(bool enabled) override;

private:
    QString entry_path_;
    QString program_;
};

}  // namespace platform
