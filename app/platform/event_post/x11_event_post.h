// Posting events through XTest.
#pragma once

#include "platform/event_post/event_post.h"
#include "platform/x11/connection.h"

namespace platform {

class X11EventPoster final : public EventPoster {
public:
    explicit X11EventPoster(x11::Connection &conn) : conn_(conn) {}
    bool ready() const override { return conn_.alive(); }
    bool post(const PostedEvent &event) override;

private:
    void move_to(Point p);
    void click(int button, int times);
    x11::Connection &conn_;
    std::optional<Point> last_;
    double pixel_rest_x_ = 0;
    double pixel_rest_y_ = 0;
};

}  // namespace platform
