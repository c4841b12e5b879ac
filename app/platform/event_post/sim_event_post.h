// Records posted events for tests.
#pragma once

#include <vector>

#include "platform/event_post/event_post.h"

namespace platform {

class SimEventPoster final : public EventPoster {
public:
    bool ready() const override { return available; }
    bool post(const PostedEvent &e) override {
        posted.push_back(e);
        return true;
    }
    void release_modifiers() override { ++modifiers_released; }
    bool available = true;
    int modifiers_released = 0;
    std::vector<PostedEvent> posted;
};

}  // namespace platform
