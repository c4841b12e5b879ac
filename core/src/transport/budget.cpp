// The receive budget and the permits that carry its shares to the main loop.
#include <utility>

#include "transport/loops.h"

namespace transport {

bool Budget::acquire(std::size_t permits, std::function<void()> granted) {
    std::lock_guard lock(mutex_);
    if (!waiter_ && available_ >= permits) {
        available_ -= permits;
        return true;
    }
    wanted_ = permits;
    waiter_ = std::move(granted);
    return false;
}

void Budget::release(std::size_t permits) {
    std::function<void()> granted;
    {
        std::lock_guard lock(mutex_);
        available_ += permits;
        if (waiter_ && available_ >= wanted_) {
            available_ -= wanted_;
            granted = std::exchange(waiter_, nullptr);
        }
    }
    if (granted) granted();
}

void Budget::cancel() {
    std::function<void()> dropped;
    std::lock_guard lock(mutex_);
    dropped = std::exchange(waiter_, nullptr);
}

std::size_t Budget::available() const {
    std::lock_guard lock(mutex_);
    return available_;
}

Permit::Permit(Permit &&other) noexcept
    : budget_(std::move(other.budget_)),
      bytes_(std::exchange(other.bytes_, 0)) {}

Permit &Permit::operator=(Permit &&other) noexcept {
    if (this != &other) {
        release();
        budget_ = std::move(other.budget_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

void Permit::release() {
    if (budget_ && bytes_ > 0) budget_->release(bytes_);
    budget_.reset();
    bytes_ = 0;
}

}  // namespace transport
