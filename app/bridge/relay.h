// Carries what the core's callbacks deliver on the core's threads to the main
// thread, in callback order: one serial worker prepares (decodes) each item and
// hands it to the main thread's event queue. Replayed input records collect in
// batches, so a burst of input costs one main-thread job.
#pragma once

#include "bridge/serial_queue.h"

#include <mavrole_core.h>

#include <QCoreApplication>
#include <QPointer>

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
    explicit CallbackRelay(Receiver *receiver) : shared_(std::make_shared<Shared>()), queue_("mavrole-relay")
    {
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
    void enqueue(Prepare prepare, Deliver deliver)
    {
        queue_.post([shared = shared_, prepare = std::move(prepare), deliver = std::move(deliver)]() mutable {
            auto value = prepare();
            if (!value)
                return;
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [shared, deliver, value = std::move(*value)]() mutable {
                    if (Receiver *receiver = shared->receiver.data())
                        deliver(*receiver, std::move(value));
                },
                Qt::QueuedConnection);
        });
    }

    // A delivery with nothing to prepare.
    template <typename Deliver>
    void enqueue(Deliver deliver)
    {
        enqueue([] { return std::optional<std::monostate>(std::monostate{}); },
                [deliver = std::move(deliver)](Receiver &receiver, std::monostate) mutable { deliver(receiver); });
    }

private:
    // What queued jobs still need once the relay itself is gone.
    struct Shared {
        InputBatches inputs;
        std::mutex hand_over;
        QPointer<Receiver> receiver; // read and cleared on the main thread only
    };

    std::shared_ptr<Shared> shared_;
    SerialQueue queue_; // declared last: stopped first when the relay goes
};

} // namespace bridge
