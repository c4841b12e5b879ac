#include "core_thread.h"

#include <pthread.h>

#include <cstring>
#include <system_error>

#include "runtime/runtime.h"

namespace {

const char *const not_running = "Mavrole core is not running";

}  // namespace

Result<std::unique_ptr<CoreThread>> CoreThread::spawn(model::CoreConfig config, EventSink sink) {
    if (auto valid = config.validate(); !valid) return fail(valid.error());
    auto [sender, receiver] = chan::unbounded<Command>();
    auto queue = std::make_shared<input::PlatformInputQueue>();
    std::unique_ptr<CoreThread> core(new CoreThread());
    core->sender_ = std::move(sender);
    core->queue_ = queue;
    try {
        core->thread_ = std::thread([config = std::move(config), sink = std::move(sink),
                                     receiver = std::move(receiver), queue]() mutable {
            pthread_setname_np(pthread_self(), "mavrole-core");
            // An internal fault ends this thread only; the host then sees its commands refused.
            try {
                runtime::core_thread_body(std::move(config), std::move(sink), std::move(receiver), queue);
            } catch (...) {}
        });
    } catch (const std::system_error &e) {
        return fail(e.what());
    }
    return core;
}

CoreThread::~CoreThread() { stop_and_join(); }

Status CoreThread::send_command(Command command) {
    if (!sender_.send(std::move(command))) return fail(not_running);
    return {};
}

Status CoreThread::wake_if_due(bool due) {
    if (!due) return {};
    return send_command(Command{Command::InputReady{}});
}

Status CoreThread::send(Command command) {
    if (auto *connect = std::get_if<Command::Connect>(&command.value)) {
        bool due = queue_->push_control(input::SetTarget{connect->peer_id});
        if (auto woke = wake_if_due(due); !woke) return woke;
        return send_command(std::move(command));
    }
    if (auto *target = std::get_if<Command::SetInputTarget>(&command.value))
        return wake_if_due(queue_->push_control(input::SetTarget{std::move(target->peer_id)}));
    if (auto *record = std::get_if<Command::SendInput>(&command.value)) {
        auto pushed = queue_->push(record->event);
        if (!pushed) return fail(pushed.error());
        return wake_if_due(pushed->wake_due);
    }
    if (std::holds_alternative<Command::ResetInput>(command.value))
        return wake_if_due(queue_->push_control(input::Reset{}));
    return send_command(std::move(command));
}

void CoreThread::stop_and_join() {
    (void)sender_.send(Command{Command::Stop{}});
    if (!thread_.joinable()) return;
    thread_.join();
}
