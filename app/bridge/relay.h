// Carries what the core's callbacks deliver on the core's threads to the main
// thread, in callback order: one serial worker prepares (decodes) each item and
// hands it to the main thread's event queue. Replayed input records collect in
// batches, so a burst of input costs one main-thread job, and go to the main thread
// directly while the worker is idle, so a record wakes one thread, not two.
//
// A bulky item (a peer's clipboard of megabytes takes a quarter of a second to decode)
// is prepared on a second worker instead, so that input never waits behind it: the
// events after it are held back in order until it is ready, while input records go on
// to the main thread as they come.
#pragma once

#include "bridge/serial_queue.h"

#include <mavrole_core.h>

#include <QCoreApplication>
#include <QPointer>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>
#include <vector>

namespace bridge {

class InputBatches {
public:
    struct Batch {
        std::vector<QxInputEvent> events;
        std::size_t motion = 0;  // moves and scrolls among them
    };

    // A batch holds about this many moves and scrolls (the main thread is behind when it
    // has so many to take): a later relative move or scroll is dropped, or merged into the
    // relative move before it, as the sending core drops motion that crowds its queue. An
    // absolute move replaces an absolute move right before it, else it is kept, so the
    // pointer still ends where the sender put it. Keys and buttons are always kept.
    static constexpr std::size_t crowded = 1024;

    // Appends to the open batch; answers the new batch when this record opened one.
    std::shared_ptr<Batch> add(const QxInputEvent &event);
    // Closes `batch` if it is still open, empties it and answers its records merged.
    std::vector<QxInputEvent> take(const std::shared_ptr<Batch> &batch);
    // Closes the open batch; its queued delivery still takes it.
    void close_batch();

    // Runs of relative pointer moves with equal buttons and modifiers become one
    // move carrying the summed deltas and the last move's other fields.
    static std::vector<QxInputEvent> merged(std::vector<QxInputEvent> events);

private:
    std::mutex mutex_;
    std::shared_ptr<Batch> current_;
};

// `Receiver` is a QObject living on the main thread; it is held weakly.
template <typename Receiver>
class CallbackRelay {
public:
    explicit CallbackRelay(Receiver *receiver)
        : shared_(std::make_shared<Shared>()),
          queue_("mavrole-relay"),
          bulky_queue_("mavrole-relay-b", SerialQueue::Priority::background) {
        shared_->receiver = receiver;
    }

    InputBatches &inputs() { return shared_->inputs; }
    // The same batches, kept alive by a delivery that outlives the relay.
    std::shared_ptr<InputBatches> inputs_handle() { return {shared_, &shared_->inputs}; }

    // Held by a callback from its change of the batches until its job is queued.
    // Without it, a record could join a batch whose opener has not yet queued the
    // batch's job while another thread's event queues its own job first; that
    // record would then arrive after an event its thread handed over later.
    std::unique_lock<std::mutex> hand_over() { return std::unique_lock(shared_->hand_over); }

    // Main thread only: nothing queued is delivered after this.
    void clear_receiver() { shared_->receiver.clear(); }

    // `prepare` runs on the relay's worker and answers std::optional<T>; when it
    // yields a value, `deliver(Receiver &, T)` runs on the main thread, if the
    // receiver still exists then. Callable from any thread.
    template <typename Prepare, typename Deliver>
    void enqueue(Prepare prepare, Deliver deliver) {
        post_ordered(std::move(prepare), std::move(deliver), true);
    }

    // The same for a bulky item: prepared on the second worker, delivered in its place
    // among the items queued with enqueue(). Input delivered meanwhile does not wait.
    template <typename Prepare, typename Deliver>
    void enqueue_bulky(Prepare prepare, Deliver deliver) {
        shared_->in_worker.fetch_add(1);
        queue_.post(
            [this, shared = shared_, prepare = std::move(prepare), deliver = std::move(deliver)]() mutable {
                auto place = std::make_shared<Held>();
                shared->held.push_back(place);
                bulky_queue_.post([this, shared, place, prepare = std::move(prepare),
                                   deliver = std::move(deliver)]() mutable {
                    std::function<void(Receiver &)> delivery;
                    if (auto value = prepare()) delivery = bound(std::move(deliver), std::move(*value));
                    // Back on the first worker, which alone touches the held items.
                    queue_.post([shared, place, delivery = std::move(delivery)]() mutable {
                        place->ready = true;
                        place->deliver = std::move(delivery);
                        while (!shared->held.empty() && shared->held.front()->ready) {
                            if (shared->held.front()->deliver)
                                to_main(shared, std::move(shared->held.front()->deliver));
                            shared->held.pop_front();
                        }
                    });
                });
                shared->in_worker.fetch_sub(1);
            });
    }

    // A delivery with nothing to prepare.
    template <typename Deliver>
    void enqueue(Deliver deliver) {
        enqueue([] { return std::optional<std::monostate>(std::monostate{}); },
                [deliver = std::move(deliver)](Receiver &receiver, std::monostate) mutable {
                    deliver(receiver);
                });
    }

    // A delivery with nothing to prepare, handed straight to the main thread when the
    // worker has no job queued or running, through the worker otherwise. Call with
    // hand_over() held: then every job posted before has already handed its delivery
    // to the main thread, and none can be posted meanwhile, so the order holds.
    //
    // Input is never held behind a bulky item: it overtakes that item and the events
    // waiting behind it, never another input delivery.
    template <typename Deliver>
    void deliver_soon(Deliver deliver) {
        if (shared_->in_worker.load() == 0)
            to_main(shared_, std::move(deliver));
        else
            post_ordered([] { return std::optional<std::monostate>(std::monostate{}); },
                         [deliver = std::move(deliver)](Receiver &receiver, std::monostate) mutable {
                             deliver(receiver);
                         },
                         false);
    }

    ~CallbackRelay() {
        // The first worker posts to the bulky one and back: the first stops taking jobs
        // (and drops what it holds) before the bulky one is joined.
        queue_.stop();
        bulky_queue_.stop();
    }
    CallbackRelay(const CallbackRelay &) = delete;
    CallbackRelay &operator=(const CallbackRelay &) = delete;

private:
    // A delivery held back on the first worker: a bulky item's place until it is ready,
    // or an item queued behind one.
    struct Held {
        bool ready = false;
        std::function<void(Receiver &)> deliver;  // empty when preparing yielded nothing
    };

    // What queued jobs still need once the relay itself is gone.
    struct Shared {
        InputBatches inputs;
        std::mutex hand_over;
        std::atomic<int> in_worker{0};           // jobs posted to the worker and not yet handed on
        QPointer<Receiver> receiver;             // read and cleared on the main thread only
        std::deque<std::shared_ptr<Held>> held;  // the first worker's only
    };

    template <typename Prepare, typename Deliver>
    void post_ordered(Prepare prepare, Deliver deliver, bool behind_bulky) {
        shared_->in_worker.fetch_add(1);
        queue_.post([shared = shared_, prepare = std::move(prepare), deliver = std::move(deliver),
                     behind_bulky]() mutable {
            if (auto value = prepare()) {
                auto delivery = bound(std::move(deliver), std::move(*value));
                if (!behind_bulky || shared->held.empty())
                    to_main(shared, std::move(delivery));
                else
                    shared->held.push_back(std::make_shared<Held>(Held{true, std::move(delivery)}));
            }
            shared->in_worker.fetch_sub(1);
        });
    }

    // A delivery with its value, copyable so that it can wait in a std::function.
    template <typename Deliver, typename T>
    static std::function<void(Receiver &)> bound(Deliver deliver, T value) {
        auto state = std::make_shared<std::pair<Deliver, T>>(std::move(deliver), std::move(value));
        return [state](Receiver &receiver) { state->first(receiver, std::move(state->second)); };
    }

    template <typename Deliver>
    static void to_main(const std::shared_ptr<Shared> &shared, Deliver deliver) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [shared, deliver = std::move(deliver)]() mutable {
                if (Receiver *receiver = shared->receiver.data()) deliver(*receiver);
            },
            Qt::QueuedConnection);
    }

    std::shared_ptr<Shared> shared_;
    // Both stopped by the destructor, the first worker first: a bulky job that ends after
    // that posts into a stopped queue, which drops it.
    SerialQueue queue_;
    SerialQueue bulky_queue_;
};

}  // namespace bridge
