// The core's own thread and the host's handle of it.
#pragma once

#include <memory>
#include <thread>

#include "command.h"
#include "events.h"
#include "input.h"
#include "model.h"
#include "result.h"

class CoreThread {
public:
    // Validates the configuration and starts the thread "mavrole-core".
    static Result<std::unique_ptr<CoreThread>> spawn(model::CoreConfig config, EventSink sink);
    ~CoreThread();
    CoreThread(const CoreThread &) = delete;
    CoreThread &operator=(const CoreThread &) = delete;

    // Routes input-family commands through the input queue, everything else to the channel.
    Status send(Command command);
    Status send_command(Command command);
    // Queues Stop and waits for the thread; a second call does nothing.
    void stop_and_join();

    const CommandSender &sender() const { return sender_; }
    const std::shared_ptr<input::PlatformInputQueue> &input_queue() const { return queue_; }

private:
    CoreThread() = default;
    Status wake_if_due(bool due);

    CommandSender sender_;
    std::shared_ptr<input::PlatformInputQueue> queue_;
    std::thread thread_;
};
