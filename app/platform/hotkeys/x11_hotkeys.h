// Hot keys as passive key grabs on the root window. A combination that another
// program holds fails with BadAccess: "taken".
#pragma once

#include <map>

#include "platform/hotkeys/hotkeys.h"
#include "platform/x11/connection.h"

namespace platform {

class X11Hotkeys final : public Hotkeys {
public:
    explicit X11Hotkeys(x11::Connection &conn);
    ~X11Hotkeys() override;
    bool install_handler(std::function<int(HotkeyId)> handler) override;
    bool handler_installed() const override { return static_cast<bool>(handler_); }
    void remove_handler() override { handler_ = nullptr; }
    int register_key(std::uint16_t mac_code, std::uint32_t modifiers, HotkeyId id,
                     std::optional<Ref> &ref) override;
    void unregister_key(Ref ref) override;

private:
    struct Grab {
        int keycode;
        unsigned mods;
        HotkeyId id;
    };
    void ungrab(const Grab &g);
    x11::Connection &conn_;
    std::function<int(HotkeyId)> handler_;
    std::map<Ref, Grab> grabs_;
    Ref next_ = 1;
};

}  // namespace platform
