#include "quic_stream.h"

#include <algorithm>
#include <cstring>

namespace quic::detail {

void SendBuffer::append(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        std::size_t used = static_cast<std::size_t>((written_ - base_) % chunk_size);
        if (used == 0 && written_ - base_ == chunks_.size() * chunk_size)
            chunks_.push_back(std::make_unique<std::uint8_t[]>(chunk_size));
        std::size_t n = std::min(chunk_size - used, bytes.size());
        std::memcpy(chunks_.back().get() + used, bytes.data(), n);
        written_ += n;
        bytes = bytes.subspan(n);
    }
}

std::size_t SendBuffer::unsent(ngtcp2_vec *out, std::size_t max) const {
    std::size_t count = 0;
    std::uint64_t offset = sent_;
    while (count < max && offset < written_) {
        std::size_t index = static_cast<std::size_t>((offset - base_) / chunk_size);
        std::size_t within = static_cast<std::size_t>((offset - base_) % chunk_size);
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_size - within, written_ - offset));
        out[count++] = ngtcp2_vec{chunks_[index].get() + within, n};
        offset += n;
    }
    return count;
}

void SendBuffer::acknowledge(std::uint64_t offset, std::uint64_t length) {
    acked_ = std::max(acked_, offset + length);
    // Free whole chunks below the acknowledged prefix, keeping the one being filled.
    while (chunks_.size() > 1 && base_ + chunk_size <= acked_) {
        chunks_.pop_front();
        base_ += chunk_size;
    }
    if (chunks_.size() == 1 && acked_ == written_ && written_ - base_ == chunk_size) {
        chunks_.pop_front();
        base_ += chunk_size;
    }
}

void ReceiveBuffer::append(const std::uint8_t *data, std::size_t length) {
    if (length == 0) return;
    pieces_.emplace_back(data, data + length);
    size_ += length;
}

std::vector<std::uint8_t> ReceiveBuffer::take(std::size_t max) {
    std::vector<std::uint8_t> out;
    out.reserve(std::min(max, size_));
    while (out.size() < max && !pieces_.empty()) {
        auto &front = pieces_.front();
        std::size_t n = std::min(max - out.size(), front.size() - front_used_);
        out.insert(out.end(), front.begin() + static_cast<std::ptrdiff_t>(front_used_),
                   front.begin() + static_cast<std::ptrdiff_t>(front_used_ + n));
        front_used_ += n;
        if (front_used_ == front.size()) {
            pieces_.pop_front();
            front_used_ = 0;
        }
    }
    size_ -= out.size();
    return out;
}

}  // namespace quic::detail
