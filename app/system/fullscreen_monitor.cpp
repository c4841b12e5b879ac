#include "system/fullscreen_monitor.h"

namespace system_services {

FullscreenMonitor::~FullscreenMonitor() {
    if (enabled_) watch_.stop();
}

void FullscreenMonitor::setEnabled(bool enabled) {
    ++revision_;
    if (enabled_) watch_.stop();
    enabled_ = enabled;
    if (enabled) {
        watch_.start([this, revision = revision_](bool fullscreen) { answer(fullscreen, revision); });
        return;
    }
    if (!previous_) return;
    previous_ = false;
    if (changed) changed(false);
}

void FullscreenMonitor::answer(bool fullscreen, long revision) {
    if (revision != revision_ || fullscreen == previous_) return;
    previous_ = fullscreen;
    if (changed) changed(fullscreen);
}

}  // namespace system_services
