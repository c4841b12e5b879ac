#include "file_stream.h"

#include <algorithm>
#include <chrono>

#include "core_thread.h"
#include "protocol/protocol.h"
#include "reason_texts.h"

namespace file_stream {

std::uint64_t next_id() {
    static std::atomic<std::uint64_t> counter{1};
    return counter.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace file_stream

namespace {

constexpr auto answer_wait = std::chrono::seconds(15);

Command stream(StreamCommand::Close close) {
    return Command{Command::FileStream{StreamCommand{std::move(close)}}};
}

}  // namespace

Result<RemoteFileLease> RemoteFileLease::open(CoreThread &core, std::string peer_id, std::uint32_t transfer) {
    std::uint64_t lease_id = file_stream::next_id();
    auto [reply, wait] = chan::reply<Status>();
    auto sent = core.send(Command{Command::FileStream{
        StreamCommand{StreamCommand::Open{std::move(reply), std::move(peer_id), lease_id, transfer}}}});
    if (!sent) return fail(sent.error());
    Status answer;
    auto outcome = wait.wait_for(answer_wait, answer);
    if (outcome == chan::WaitStatus::Answered && answer) return RemoteFileLease(lease_id, core.sender());
    (void)core.sender().send(stream(StreamCommand::Close{"open failed", lease_id}));
    if (outcome == chan::WaitStatus::Answered) return fail(answer.error());
    // No answer in time, or the core dropped the request unanswered.
    return fail("remote file open timed out");
}

Result<Bytes> RemoteFileLease::read(std::uint32_t entry, std::uint64_t offset, std::size_t capacity) const {
    if (capacity == 0) return Bytes{};
    std::uint64_t read_id = file_stream::next_id();
    auto [reply, wait] = chan::reply<Result<Bytes>>();
    auto length = static_cast<std::uint32_t>(std::min<std::size_t>(capacity, protocol::max_file_read));
    if (!sender_.send(Command{Command::FileStream{StreamCommand{
            StreamCommand::Read{std::move(reply), lease_id_, read_id, offset, entry, length}}}}))
        return fail(reason::text::core_stopped);
    Result<Bytes> answer = Bytes{};
    switch (wait.wait_for(answer_wait, answer)) {
    case chan::WaitStatus::Answered: return answer;
    case chan::WaitStatus::Dropped: return fail(reason::text::core_stopped);
    case chan::WaitStatus::TimedOut: break;
    }
    (void)sender_.send(Command{Command::FileStream{StreamCommand{StreamCommand::Cancel{read_id}}}});
    return fail(reason::text::file_read_timed_out);
}

void RemoteFileLease::close(std::string reason) const {
    (void)sender_.send(stream(StreamCommand::Close{std::move(reason), lease_id_}));
}

RemoteFileLease::~RemoteFileLease() {
    if (lease_id_ != 0) (void)sender_.send(stream(StreamCommand::Close{"released", lease_id_}));
}
