// Carries what the core's callbacks deliver on the core's threads to the main
// thread, in callback order: one serial worker prepares (decodes) each item and
// hands it to the main thread's event queue. Replayed input records collect in
// batches, so a burst of input costs one main-thread job, and go to the main thread
// directly while the worker is idle, so a record wakes one thread, not two.
#pragma once

#include "bridge/serial_queue.h"

#include <mavrole_core.h>

#include <QCoreApplication>
#include <QPointer>

#include <atomic>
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
    };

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
          queue_("mavrole-relay") {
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
        shared_->in_worker.fetch_add(1);
        queue_.post([shared = shared_, prepare = std::move(prepare), deliver = std::move(deliver)]() mutable {
            if (auto value = prepare())
                to_main(shared, [deliver = std::move(deliver), value = std::move(*value)](
                                    Receiver &receiver) mutable { deliver(receiver, std::move(value)); });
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
    template <typename Deliver>
    void deliver_soon(Deliver deliver) {
        if (shared_->in_worker.load() == 0)
            to_main(shared_, std::move(deliver));
        else
            enqueue(std::move(deliver));
    }

private:
    // What queued jobs still need once the relay itself is gone.
    struct Shared {
        InputBatches inputs;
        std::mutex hand_over;
        std::atomic<int> in_worker{0};  // jobs posted to the worker and not yet handed on
        QPointer<Receiver> receiver;    // read and cleared on the main thread only
    };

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
    SerialQueue queue_;  // declared last: stopped first when the relay goes
};

}  // namespace bridge
