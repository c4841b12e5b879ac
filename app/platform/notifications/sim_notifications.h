#pragma once

#include <vector>

#include "notifications.h"

namespace platform {

class SimNotifications : public Notifications {
public:
    void start() override { ++starts; }
    void post(const Notification &notification) override { posted.push_back(notification); }
    // The user clicks the index-th notification posted.
    void click(std::size_t index) {
        if (clicked && index < posted.size()) clicked(posted[index].paths);
    }

    int starts = 0;
    std::vector<Notification> posted;
};

}  // namespace platform
