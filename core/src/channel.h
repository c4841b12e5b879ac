// Channels between threads: an unbounded many-to-one channel and a one-answer reply.
//
// Waking another thread costs far more than the lock (on a virtual machine a sleeping
// processor takes tens of microseconds to run again), so a channel wakes as rarely as
// its promises allow:
// - the receiver only when the queue goes from empty to not empty: a receiver drains
//   the queue before it waits, so a burst of sends costs one wake-up, and a receiver that
//   is busy anyway is never signalled;
// - senders waiting for room on a bounded channel only once the queue has drained to
//   half its capacity (or the receiver has gone): each wake-up then carries several
//   slots instead of one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace chan {

template <class T>
struct State {
    std::mutex mutex;
    std::condition_variable ready;
    std::condition_variable space;  // bounded channels: a slot came free
    std::deque<T> items;
    std::size_t capacity = 0;  // 0: unbounded
    std::size_t senders = 0;
    bool receiver_alive = true;
    bool receiver_waiting = false;    // in recv or recv_for
    std::size_t senders_waiting = 0;  // in send_wait or send_wait_for
    // Called outside the lock after a send that found the queue empty, and when a sender
    // goes away.
    std::function<void()> notify;
    // Bounded channels: senders waiting without a thread, each called once (outside the
    // lock) when the queue has drained to half, the receiver goes or they are woken.
    std::vector<std::function<void()>> room_waiters;

    // Under the lock: queues the item. A send that finds the queue empty hands out the
    // notify callback and answers whether a waiting receiver needs its condition signalled.
    bool add(T item, std::function<void()> &notify_out) {
        const bool was_empty = items.empty();
        items.push_back(std::move(item));
        if (!was_empty) return false;
        notify_out = notify;
        return receiver_waiting;
    }

    // Under the lock, after a take: once a bounded queue is down to half its capacity the
    // thread-less waiters are handed out (to be called after the lock) and the answer says
    // whether threads wait for room.
    bool room_due(std::vector<std::function<void()>> &woken) {
        if (!capacity || items.size() > capacity / 2) return false;
        if (woken.empty())
            woken.swap(room_waiters);
        else
            for (auto &f : room_waiters) woken.push_back(std::move(f));
        room_waiters.clear();
        return senders_waiting > 0;
    }
};

enum class SendError { Closed };

// Cloneable sending end. Sending fails once the receiver is gone.
template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<State<T>> state) : state_(std::move(state)) { attach(); }
    Sender(const Sender &other) : state_(other.state_) { attach(); }
    Sender(Sender &&other) noexcept : state_(std::move(other.state_)) {}
    Sender &operator=(Sender other) {
        std::swap(state_, other.state_);
        return *this;
    }
    ~Sender() { detach(); }

    enum class Timed { Sent, Full, Closed };

    // Never waits: false when the receiver is gone or a bounded channel is full.
    bool send(T item) const {
        return push(item, [](auto &, const auto &room) { return room(); }) == Timed::Sent;
    }

    // Queues the item even when a bounded channel is full: for the rare item that must not
    // be lost, such as the one that says its producer has ended. False once the receiver is gone.
    bool send_beyond_capacity(T item) const {
        return push(item, [](auto &, const auto &) { return true; }) == Timed::Sent;
    }

    // Bounded channels: waits for a free slot; false once the receiver is gone.
    bool send_wait(T item) const {
        return push(item, [&](auto &lock, const auto &room) {
                   if (room()) return true;
                   ++state_->senders_waiting;
                   state_->space.wait(lock, room);
                   --state_->senders_waiting;
                   return true;
               }) == Timed::Sent;
    }

    // Bounded channels: waits at most `timeout` for a free slot, so that a sender can
    // look at its own stop condition between tries. The item stays with the caller
    // unless it was sent.
    template <class Rep, class Period>
    Timed send_wait_for(T &item, std::chrono::duration<Rep, Period> timeout) const {
        return push(item, [&](auto &lock, const auto &room) {
            if (room()) return true;
            ++state_->senders_waiting;
            const bool ready = state_->space.wait_for(lock, timeout, room);
            --state_->senders_waiting;
            return ready;
        });
    }

    enum class Queued { Sent, Waiting, Closed, Stopped };

    // Bounded channels, for a sender that must not hold a thread while it waits: queues the
    // item when there is room. Otherwise the item stays with the caller and `on_room` is
    // called once when the queue has drained to half its capacity, the receiver goes or
    // `wake_waiting` is called, unless
    // `stop` holds; it is tested under the channel's lock, so a stop set before
    // `wake_waiting` is never missed.
    Queued send_or_notify(T &item, const std::function<bool()> &stop, std::function<void()> on_room) const {
        if (!state_) return Queued::Closed;
        std::function<void()> notify;
        bool wake = false;
        {
            std::lock_guard lock(state_->mutex);
            if (!state_->receiver_alive) return Queued::Closed;
            if (state_->capacity && state_->items.size() >= state_->capacity) {
                if (stop && stop()) return Queued::Stopped;
                state_->room_waiters.push_back(std::move(on_room));
                return Queued::Waiting;
            }
            wake = state_->add(std::move(item), notify);
        }
        if (wake) state_->ready.notify_one();
        if (notify) notify();
        return Queued::Sent;
    }

    // Calls every waiting sender's `on_room`, so that each looks at its stop condition again.
    void wake_waiting() const {
        if (!state_) return;
        std::vector<std::function<void()>> woken;
        {
            std::lock_guard lock(state_->mutex);
            woken.swap(state_->room_waiters);
        }
        for (auto &f : woken) f();
    }

    bool is_closed() const {
        if (!state_) return true;
        std::lock_guard lock(state_->mutex);
        return !state_->receiver_alive;
    }

private:
    // Queues the item once `wait` (given the lock and the has-room test) says there is
    // room, then wakes the receiver outside the lock.
    template <class Wait>
    Timed push(T &item, Wait &&wait) const {
        if (!state_) return Timed::Closed;
        std::function<void()> notify;
        bool wake = false;
        {
            std::unique_lock lock(state_->mutex);
            const auto room = [&] {
                return !state_->receiver_alive || !state_->capacity ||
                       state_->items.size() < state_->capacity;
            };
            const bool ready = wait(lock, room);
            if (!state_->receiver_alive) return Timed::Closed;
            if (!ready) return Timed::Full;
            wake = state_->add(std::move(item), notify);
        }
        if (wake) state_->ready.notify_one();
        if (notify) notify();
        return Timed::Sent;
    }

    void attach() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        ++state_->senders;
    }
    void detach() {
        if (!state_) return;
        std::function<void()> notify;
        {
            std::lock_guard lock(state_->mutex);
            --state_->senders;
            notify = state_->notify;
        }
        state_->ready.notify_all();
        if (notify) notify();
        state_.reset();
    }
    std::shared_ptr<State<T>> state_;
};

enum class RecvStatus { Item, Empty, Closed };

// The one receiving end. Dropping it makes every later send fail.
template <class T>
class Receiver {
public:
    explicit Receiver(std::shared_ptr<State<T>> state) : state_(std::move(state)) {}
    Receiver(Receiver &&) noexcept = default;
    Receiver &operator=(Receiver &&) noexcept = default;
    Receiver(const Receiver &) = delete;
    ~Receiver() { close(); }

    void close() {
        if (!state_) return;
        std::deque<T> dropped;
        std::vector<std::function<void()>> woken;
        {
            std::lock_guard lock(state_->mutex);
            state_->receiver_alive = false;
            dropped.swap(state_->items);
            woken.swap(state_->room_waiters);
        }
        state_->space.notify_all();
        for (auto &f : woken) f();
    }

    // An item, or nothing: Empty while senders remain, Closed once all are gone.
    RecvStatus try_recv(T &out) {
        std::vector<std::function<void()>> woken;
        RecvStatus status;
        {
            std::lock_guard lock(state_->mutex);
            status = take(out, woken);
        }
        for (auto &f : woken) f();
        return status;
    }

    RecvStatus recv(T &out) {
        std::vector<std::function<void()>> woken;
        RecvStatus status;
        {
            std::unique_lock lock(state_->mutex);
            if (!ready_now()) {
                state_->receiver_waiting = true;
                state_->ready.wait(lock, [&] { return ready_now(); });
                state_->receiver_waiting = false;
            }
            status = take(out, woken);
        }
        for (auto &f : woken) f();
        return status;
    }

    template <class Rep, class Period>
    RecvStatus recv_for(T &out, std::chrono::duration<Rep, Period> timeout) {
        std::vector<std::function<void()>> woken;
        RecvStatus status;
        {
            std::unique_lock lock(state_->mutex);
            if (!ready_now()) {
                state_->receiver_waiting = true;
                state_->ready.wait_for(lock, timeout, [&] { return ready_now(); });
                state_->receiver_waiting = false;
            }
            status = take(out, woken);
        }
        for (auto &f : woken) f();
        return status;
    }

    // Called after each send and when a sender goes away (for event-loop integration).
    void set_notify(std::function<void()> notify) {
        std::lock_guard lock(state_->mutex);
        state_->notify = std::move(notify);
    }

private:
    // Under the lock; the senders waiting for room are handed out, to be called after it.
    RecvStatus take(T &out, std::vector<std::function<void()>> &woken) {
        if (!state_->items.empty()) {
            out = std::move(state_->items.front());
            state_->items.pop_front();
            if (state_->room_due(woken)) state_->space.notify_all();
            return RecvStatus::Item;
        }
        return state_->senders == 0 ? RecvStatus::Closed : RecvStatus::Empty;
    }
    bool ready_now() const { return !state_->items.empty() || state_->senders == 0; }
    std::shared_ptr<State<T>> state_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> unbounded() {
    auto state = std::make_shared<State<T>>();
    return {Sender<T>(state), Receiver<T>(state)};
}

template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
    auto state = std::make_shared<State<T>>();
    state->capacity = capacity;
    return {Sender<T>(state), Receiver<T>(state)};
}

// One answer from one thread to a waiting one. A reply dropped unanswered wakes the waiter.
template <class T>
struct ReplyState {
    std::mutex mutex;
    std::condition_variable ready;
    std::optional<T> value;
    bool dropped = false;
    bool waiter_gone = false;
};

template <class T>
class Reply {
public:
    explicit Reply(std::shared_ptr<ReplyState<T>> state) : state_(std::move(state)) {}
    Reply(Reply &&) noexcept = default;
    Reply &operator=(Reply &&other) noexcept {
        drop();
        state_ = std::move(other.state_);
        return *this;
    }
    Reply(const Reply &) = delete;
    ~Reply() { drop(); }

    // False, without waiting, when the waiting side has already given up.
    bool answer(T value) {
        if (!state_) return false;
        bool delivered;
        {
            std::lock_guard lock(state_->mutex);
            delivered = !state_->waiter_gone;
            if (delivered) state_->value = std::move(value);
        }
        state_->ready.notify_all();
        state_.reset();
        return delivered;
    }

private:
    void drop() {
        if (!state_) return;
        {
            std::lock_guard lock(state_->mutex);
            state_->dropped = true;
        }
        state_->ready.notify_all();
        state_.reset();
    }
    std::shared_ptr<ReplyState<T>> state_;
};

enum class WaitStatus { Answered, Dropped, TimedOut };

template <class T>
class ReplyWait {
public:
    explicit ReplyWait(std::shared_ptr<ReplyState<T>> state) : state_(std::move(state)) {}
    ReplyWait(ReplyWait &&) noexcept = default;
    ReplyWait &operator=(ReplyWait &&) = delete;
    ReplyWait(const ReplyWait &) = delete;
    // A waiter that gives up makes the answer fail instead of being parked unread.
    ~ReplyWait() {
        if (!state_) return;
        std::lock_guard lock(state_->mutex);
        state_->waiter_gone = true;
    }

    template <class Rep, class Period>
    WaitStatus wait_for(std::chrono::duration<Rep, Period> timeout, T &out) {
        std::unique_lock lock(state_->mutex);
        state_->ready.wait_for(lock, timeout, [&] { return state_->value.has_value() || state_->dropped; });
        if (state_->value) {
            out = std::move(*state_->value);
            return WaitStatus::Answered;
        }
        return state_->dropped ? WaitStatus::Dropped : WaitStatus::TimedOut;
    }

private:
    std::shared_ptr<ReplyState<T>> state_;
};

template <class T>
std::pair<Reply<T>, ReplyWait<T>> reply() {
    auto state = std::make_shared<ReplyState<T>>();
    return {Reply<T>(state), ReplyWait<T>(state)};
}

}  // namespace chan
