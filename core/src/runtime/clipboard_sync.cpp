// The shared clipboard follows control: a snapshot goes to the peer this device drives,
// to the peers driving it and to peers still owed one, never twice in a row to one peer.
#include "runtime/state.h"

namespace runtime {
namespace {

constexpr std::size_t chunk_size = 65'536;
constexpr const char *uri_list = "text/uri-list";
constexpr const char *files_manifest = "application/x-mavrole-files";

bool is_type(const clipboard::ClipboardFormat &format, const char *essence) {
    return clipboard::mime_essence(format.mime) == essence;
}

}  // namespace

void Runtime::set_clipboard(clipboard::Clipboard clip) {
    replace_clipboard_snapshot();
    clipboard_snapshot.reset();
    // The type is compared without case or parameters, and every uri-list is taken out:
    // paths must never reach a peer as part of a snapshot.
    std::optional<std::string> uris;
    clipboard::Clipboard rest;
    for (auto &format : clip.formats) {
        if (!is_type(format, uri_list))
            rest.formats.push_back(std::move(format));
        else if (!uris)
            uris = std::string(format.data.begin(), format.data.end());
    }
    if (uris && config->files)
        offer_files(std::move(*uris), std::move(rest));
    else
        store_clipboard(std::move(rest));
}

void Runtime::store_clipboard(clipboard::Clipboard clip) {
    if (clip.formats.empty()) {
        clipboard_snapshot.reset();
        return;
    }
    if (auto valid = clip.validate(); !valid) {
        events.emit_error("clipboard not shared: " + valid.error());
        clipboard_snapshot.reset();
        return;
    }
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(clip.encode());
    clipboard_hash = clipboard::snapshot_hash(*bytes);
    clipboard_snapshot = std::move(bytes);

    std::vector<std::uint64_t> selected;
    for (const auto &[id, s] : sessions)
        if (s.clipboard_pending || s.remote_input.active || (input_target && s.peer_id() == input_target))
            selected.push_back(id);
    for (auto id : selected) sync_clipboard(id);
}

void Runtime::sync_clipboard(std::uint64_t id) {
    Session *s = find_session(id);
    if (!s || !s->is_admitted()) return;
    if (!clipboard_snapshot) {
        if (offer_build) s->clipboard_pending = true;
        return;
    }
    if (!config->clipboard || !(s->connection.capabilities & caps::clipboard) ||
        s->last_clipboard_hash == clipboard_hash)
        return;
    DataLink *link = data_link(id);
    if (!link) {
        s->clipboard_pending = true;
        return;
    }
    s->last_clipboard_hash = clipboard_hash;
    s->clipboard_pending = false;
    if (local_offer) offer_sessions.insert(id);

    const auto &snapshot = *clipboard_snapshot;
    const std::uint32_t transfer = ++clipboard_transfer_counter;
    const auto total = static_cast<std::uint32_t>(snapshot.size());
    std::vector<protocol::WireMessage> chunks;
    std::size_t offset = 0;
    do {
        std::size_t length = std::min(chunk_size, snapshot.size() - offset);
        chunks.push_back(protocol::ClipboardChunk{
            transfer, total, static_cast<std::uint32_t>(offset),
            protocol::Bytes(snapshot.begin() + static_cast<std::ptrdiff_t>(offset),
                            snapshot.begin() + static_cast<std::ptrdiff_t>(offset + length))});
        offset += length;
    } while (offset < snapshot.size());
    // An older snapshot still queued for this peer is abandoned in the same step.
    link->connection.bulk->replace(std::move(chunks));

    const auto &peer_id = s->peer_id();
    events.emit_value(Json{{"event", "clipboard_sent"},
                           {"peer_id", peer_id ? Json(*peer_id) : Json(nullptr)},
                           {"size", snapshot.size()}});
}

void Runtime::replace_clipboard_snapshot() {
    if (local_offer) {
        // Peers that may read the offer on demand learn that new opens will fail.
        for (auto id : offer_sessions) {
            Session *s = find_session(id);
            if (s && (s->connection.capabilities & caps::on_demand))
                stream_send(id, protocol::OfferWithdrawn{local_offer->manifest.transfer});
        }
    }
    ++clipboard_generation;
    if (offer_build) {
        offer_build->store(true);
        offer_build.reset();
    }
    offer_sessions.clear();
    local_offer.reset();
    streams.offers.clear();
}

void Runtime::emit_clipboard(const EventSink &sink, const std::string &peer_id, const clipboard::Clipboard &clip) {
    sink.emit_value(Json{{"event", "clipboard"}, {"peer_id", peer_id}, {"formats", clip.to_json()}});
}

void Runtime::clipboard_chunk(std::uint64_t session_id, protocol::ClipboardChunk chunk) {
    Session *s = find_session(session_id);
    if (!s) return;
    auto &incoming = s->incoming_clipboard;
    const auto fault = [&](const char *text) { events.emit_error(std::string("clipboard not received: ") + text); };

    if (!incoming || incoming->transfer != chunk.transfer) {
        if (chunk.offset != 0) {
            fault("clipboard transfer does not start at offset 0");
            return;
        }
        incoming = IncomingClipboard{chunk.transfer, chunk.total, {}};
        incoming->buffer.reserve(chunk.total);
    }
    if (incoming->total != chunk.total || incoming->buffer.size() != chunk.offset) {
        incoming.reset();
        fault("clipboard chunk out of order");
        return;
    }
    if (incoming->buffer.size() + chunk.data.size() > incoming->total) {
        incoming.reset();
        fault("clipboard chunk past the announced size");
        return;
    }
    incoming->buffer.insert(incoming->buffer.end(), chunk.data.begin(), chunk.data.end());
    if (incoming->buffer.size() != incoming->total) return;

    std::vector<std::uint8_t> received = std::move(incoming->buffer);
    incoming.reset();
    auto clip = clipboard::Clipboard::decode(received);
    if (!clip) {
        fault(clip.error().c_str());
        return;
    }

    replace_clipboard_snapshot();
    s = find_session(session_id);
    if (!s) return;
    // A peer's uri-list names the peer's files, never this device's: it is dropped
    // whatever the case or parameters of its type.
    std::vector<clipboard::ClipboardFormat> manifests;
    clipboard::Clipboard rest;
    bool dropped = false;
    for (auto &format : clip->formats) {
        if (is_type(format, files_manifest))
            manifests.push_back(std::move(format));
        else if (is_type(format, uri_list))
            dropped = true;
        else
            rest.formats.push_back(std::move(format));
    }
    // The snapshot is what the host will be given, so that its unchanged copy is
    // recognised and not sent back to this peer.
    auto bytes = std::make_shared<const std::vector<std::uint8_t>>(
        manifests.empty() && !dropped ? std::move(received) : rest.encode());
    clipboard_hash = clipboard::snapshot_hash(*bytes);
    clipboard_snapshot = std::move(bytes);
    s->last_clipboard_hash = clipboard_hash;

    const std::string peer_id = s->peer_id().value_or("");
    if (!manifests.empty() && config->files) {
        received_files(session_id, peer_id, std::move(manifests.front()), std::move(rest));
        return;
    }
    if (!rest.formats.empty()) emit_clipboard(events, peer_id, rest);
}

}  // namespace runtime
