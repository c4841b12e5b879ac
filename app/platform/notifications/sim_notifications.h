#pragma once

#include <vector>

#include "notifications.h"

namespace platform {

class SimNotifications : public Notifications {
public:
    void start() override { ++starts; }
    void post(const Notification &notification) override { posted.push_back(notification); }
    void withdraw(const QString &tag) override { withdrawn.push_back(tag); }
    // The user clicks the index-th notification posted.
    void click(std::size_t index) {
        if (index >= posted.size()) return;
        if (posted[index].activated)
            posted[index].activated();
        else if (clicked)
            clicked(posted[index].paths);
    }

    int starts = 0;
    std::vector<Notification> posted;
    std::vector<QString> withdrawn;  // the tags, in order
};

}  // namespace platform
