#include "quic/stream.h"

#include <algorithm>
#include <cstring>

namespace quic::detail {

void SendBuffer::append(std::vector<std::uint8_t> bytes) {
    if (bytes.empty()) return;
    const std::size_t n = bytes.size();
    if (n > small_write) {
        pieces_.push_back(Piece{std::move(bytes), false});
    } else {
        Piece *last = pieces_.empty() ? nullptr : &pieces_.back();
        // Appending within the reserved capacity never moves the bytes already there.
        if (!last || !last->shared || last->bytes.capacity() - last->bytes.size() < n) {
            std::vector<std::uint8_t> block = std::move(spare_);
            block.clear();
            block.reserve(block_size);
            pieces_.push_back(Piece{std::move(block), true});
            last = &pieces_.back();
        }
        last->bytes.insert(last->bytes.end(), bytes.begin(), bytes.end());
    }
    written_ += n;
}

std::size_t SendBuffer::unsent(ngtcp2_vec *out, std::size_t max) const {
    std::size_t count = 0;
    std::uint64_t offset = sent_;
    std::uint64_t piece_base = cursor_base_;
    for (std::size_t i = cursor_; count < max && i < pieces_.size(); ++i) {
        const auto &bytes = pieces_[i].bytes;
        const std::size_t within = static_cast<std::size_t>(offset - piece_base);
        if (within < bytes.size()) {
            out[count++] =
                ngtcp2_vec{const_cast<std::uint8_t *>(bytes.data()) + within, bytes.size() - within};
            offset += bytes.size() - within;
        }
        piece_base += bytes.size();
    }
    return count;
}

void SendBuffer::mark_sent(std::uint64_t bytes) {
    sent_ += bytes;
    while (cursor_ < pieces_.size() && cursor_base_ + pieces_[cursor_].bytes.size() <= sent_ &&
           // The open shared block may still grow: keep the cursor on it.
           !(cursor_ + 1 == pieces_.size() && pieces_[cursor_].shared)) {
        cursor_base_ += pieces_[cursor_].bytes.size();
        ++cursor_;
    }
}

void SendBuffer::acknowledge(std::uint64_t offset, std::uint64_t length) {
    acked_ = std::max(acked_, offset + length);
    // Free whole pieces below the acknowledged prefix, except an open shared block.
    while (!pieces_.empty() && base_ + pieces_.front().bytes.size() <= acked_ && cursor_ > 0) {
        base_ += pieces_.front().bytes.size();
        if (pieces_.front().shared) spare_ = std::move(pieces_.front().bytes);
        pieces_.pop_front();
        --cursor_;
    }
    if (pieces_.size() == 1 && acked_ == written_ && cursor_ == 0 && sent_ == written_) {
        base_ = cursor_base_ = written_;
        if (pieces_.front().shared) spare_ = std::move(pieces_.front().bytes);
        pieces_.pop_front();
    }
}

void ReceiveBuffer::append(const std::uint8_t *data, std::size_t length) {
    size_ += length;
    while (length > 0) {
        if (blocks_.empty() || tail_ == block_size) {
            blocks_.push_back(spare_ ? std::move(spare_)
                                     : std::make_unique_for_overwrite<std::uint8_t[]>(block_size));
            tail_ = 0;
        }
        std::size_t n = std::min(block_size - tail_, length);
        std::memcpy(blocks_.back().get() + tail_, data, n);
        tail_ += n;
        data += n;
        length -= n;
    }
}

std::vector<std::uint8_t> ReceiveBuffer::take(std::size_t max, std::vector<std::uint8_t> out) {
    out.clear();
    std::size_t want = std::min(max, size_);
    out.reserve(want);
    while (out.size() < want) {
        const bool last = blocks_.size() == 1;
        std::size_t end = last ? tail_ : block_size;
        std::size_t n = std::min(want - out.size(), end - head_);
        const std::uint8_t *from = blocks_.front().get() + head_;
        out.insert(out.end(), from, from + n);
        head_ += n;
        if (head_ == end) {
            spare_ = std::move(blocks_.front());
            blocks_.pop_front();
            head_ = 0;
            if (last) tail_ = 0;
        }
    }
    size_ -= want;
    return out;
}

}  // namespace quic::detail
