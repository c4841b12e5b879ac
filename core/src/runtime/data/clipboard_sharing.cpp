// The Runtime's clipboard steps. The shared clipboard follows control: a snapshot goes to
// the peer this device drives, to the peers driving it and to peers still owed one, never
// twice in a row to one peer.
#include "reason_texts.h"
#include "runtime/state.h"
#include "spare_text.h"

namespace runtime {
namespace {

bool is_type(const clipboard::ClipboardFormat &format, const char *essence) {
    return clipboard::mime_essence(format.mime) == essence;
}

}  // namespace

void Runtime::begin_local_clipboard() {
    if (auto owed = clipboard_sync_.take_driver_owed(now()))
        if (Session *s = find_session(*owed)) s->clipboard_pending = true;
    clipboard_sync_.local_change();
    replace_clipboard_snapshot();
    clipboard_sync_.begin_build();
}

void Runtime::set_clipboard_json(std::string json) {
    // The change takes effect in command order: a peer's clipboard or an older local one
    // still being read loses to it, and of several in a row the newest is shared.
    begin_local_clipboard();
    const std::uint64_t generation = clipboard_sync_.generation();
    auto text = std::make_shared<std::string>(std::move(json));
    clipboard_job([text, generation]() -> std::function<void(Runtime &)> {
        auto clip =
            std::make_shared<Result<clipboard::Clipboard>>(clipboard::Clipboard::from_json_text(*text));
        // Megabytes not kept while the main loop takes its turn: the next host text goes there.
        spare::clipboard_text().keep(std::move(*text));
        return [clip, generation](Runtime &rt) {
            if (!rt.clipboard_sync_.is_current(generation)) return;
            if (!*clip) {
                rt.clipboard_sync_.clear();
                rt.events.emit_error(reason::error::clipboard_not_shared + clip->error());
                return;
            }
            rt.share_local_clipboard(std::move(**clip));
        };
    });
}

void Runtime::set_clipboard(clipboard::Clipboard clip) {
    begin_local_clipboard();
    share_local_clipboard(std::move(clip));
}

void Runtime::share_local_clipboard(clipboard::Clipboard clip) {
    // Types are compared without case or parameters. Paths never reach a peer as part of
    // a snapshot: the first uri-list may become a files offer, every list of files goes.
    std::optional<std::string> uris;
    clipboard::Clipboard rest;
    for (auto &format : clip.formats) {
        if (!cliptypes::names_files(format.mime))
            rest.formats.push_back(std::move(format));
        else if (!uris && is_type(format, files::uri_list_mime))
            uris = std::string(format.data.begin(), format.data.end());
    }
    if (uris && config->files)
        offer_files(std::move(*uris), std::move(rest));
    else
        store_clipboard(std::move(rest));
}

void Runtime::clipboard_job(std::function<std::function<void(Runtime &)>()> work) {
    if (!run_clipboard) {
        work()(*this);
        return;
    }
    run_clipboard([work = std::move(work), tx = connection_events] {
        auto done = work();
        (void)tx.send(ConnectionEvent{ConnectionEvent::Finished{[done = std::move(done)](Runtime &rt) {
            rt.large_work_done();
            done(rt);
        }}});
    });
}

void Runtime::store_clipboard(clipboard::Clipboard clip) {
    if (clip.formats.empty()) {
        clipboard_sync_.clear();
        return;
    }
    // Checking, encoding and hashing megabytes happen off the main loop; a newer
    // clipboard meanwhile makes the result stale.
    const std::uint64_t generation = clipboard_sync_.generation();
    clipboard_sync_.begin_build();
    auto shared = std::make_shared<clipboard::Clipboard>(std::move(clip));
    clipboard_job([shared, generation]() -> std::function<void(Runtime &)> {
        Result<std::shared_ptr<const std::vector<std::uint8_t>>> bytes = fail("");
        std::uint64_t hash = 0;
        if (auto valid = shared->validate(); !valid) {
            bytes = fail(valid.error());
        } else {
            auto encoded = std::make_shared<const std::vector<std::uint8_t>>(shared->encode());
            hash = clipboard::snapshot_hash(*encoded);
            bytes = std::move(encoded);
        }
        return [generation, bytes = std::move(bytes), hash](Runtime &rt) mutable {
            rt.snapshot_built(generation, std::move(bytes), hash);
        };
    });
}

void Runtime::snapshot_built(std::uint64_t generation,
                             Result<std::shared_ptr<const std::vector<std::uint8_t>>> bytes,
                             std::uint64_t hash) {
    if (!clipboard_sync_.is_current(generation)) return;
    if (!bytes) {
        clipboard_sync_.clear();
        events.emit_error(reason::error::clipboard_not_shared + bytes.error());
        return;
    }
    clipboard_sync_.set_snapshot(std::move(*bytes), hash);

    // The peer driven now, not the input target: the target outlives a return of control
    // and is preset on admission, and a clipboard copied at home stays home until control
    // moves to a peer (which then syncs it).
    std::vector<std::uint64_t> selected;
    for (const auto &[id, s] : sessions_)
        if (s.clipboard_pending || s.remote_input.active ||
            (remote_control_.driven_peer() && s.peer_id() == remote_control_.driven_peer()))
            selected.push_back(id);
    for (auto id : selected) sync_clipboard(id);
}

void Runtime::sync_clipboard(std::uint64_t id) {
    Session *s = find_session(id);
    if (!s || !s->is_admitted()) return;
    const auto &snapshot = clipboard_sync_.snapshot();
    if (!snapshot) {
        if (clipboard_sync_.building()) s->clipboard_pending = true;
        return;
    }
    if (!config->clipboard || !(s->connection.capabilities & caps::clipboard) ||
        s->last_clipboard_hash == clipboard_sync_.hash())
        return;
    const DataLink *link = data_link(id);
    if (!link) {
        s->clipboard_pending = true;
        return;
    }
    s->last_clipboard_hash = clipboard_sync_.hash();
    s->clipboard_pending = false;
    transfers_.offered_to(id);

    // An older snapshot still queued for this peer is abandoned in the same step; the
    // write loop cuts the chunks as it goes.
    link->connection.bulk->replace_with_chunks(snapshot, clipboard_sync_.next_transfer());

    const auto &peer_id = s->peer_id();
    events.emit_value(
        Json{{"event", "clipboard_sent"}, {"peer_id", json_or_null(peer_id)}, {"size", snapshot->size()}});
}

void Runtime::replace_clipboard_snapshot() {
    if (const auto &offer = transfers_.local_offer()) {
        // Peers that may read the offer on demand learn that new opens will fail.
        for (auto id : transfers_.offer_sessions()) {
            Session *s = find_session(id);
            if (s && (s->connection.capabilities & caps::on_demand))
                stream_send(id, protocol::OfferWithdrawn{offer->manifest.transfer});
        }
    }
    clipboard_sync_.replace();
    // Files of the old offer are no longer answered ahead; uploads already running go on.
    transfers_.withdraw_offer();
    streams_.forget_offers();
}

void Runtime::clipboard_chunk(std::uint64_t session_id, protocol::ClipboardChunk chunk) {
    Session *s = find_session(session_id);
    if (!s) return;
    auto &incoming = s->incoming_clipboard;
    const auto fault = [&](const char *text) {
        events.emit_error(std::string(reason::error::clipboard_not_received) + text);
    };

    if (!incoming || incoming->transfer != chunk.transfer) {
        if (chunk.offset != 0) {
            fault("clipboard transfer does not start at offset 0");
            return;
        }
        incoming = IncomingClipboard{chunk.transfer, chunk.total, 0, {}};
    }
    if (incoming->total != chunk.total || incoming->received != chunk.offset) {
        incoming.reset();
        fault("clipboard chunk out of order");
        return;
    }
    if (chunk.data.size() > incoming->total - incoming->received) {
        incoming.reset();
        fault("clipboard chunk past the announced size");
        return;
    }
    incoming->received += static_cast<std::uint32_t>(chunk.data.size());
    if (!chunk.data.empty()) incoming->chunks.push_back(std::move(chunk.data));
    if (incoming->received != incoming->total) return;

    auto chunks = std::make_shared<std::vector<std::vector<std::uint8_t>>>(std::move(incoming->chunks));
    const std::uint32_t total = incoming->total;
    incoming.reset();
    const std::uint64_t generation = clipboard_sync_.local_changes();
    const std::string peer_id = s->peer_id().value_or("");
    const bool files = config->files;
    const bool on_demand = reads_on_demand(session_id);
    // Decoding, hashing, reading a files manifest and rendering the events happen off the
    // main loop; a local copy meanwhile is newer and wins.
    clipboard_job([chunks, total, generation, peer_id, files, on_demand, session_id,
                   config = config]() -> std::function<void(Runtime &)> {
        auto received = std::make_shared<std::vector<std::uint8_t>>();
        received->reserve(total);
        for (auto &part : *chunks) received->insert(received->end(), part.begin(), part.end());
        chunks->clear();
        auto clip = clipboard::Clipboard::decode(*received);
        if (!clip) {
            return [error = clip.error()](Runtime &rt) {
                rt.events.emit_error(reason::error::clipboard_not_received + error);
            };
        }
        // A peer's lists of files name the peer's paths, never this device's files: they
        // are dropped, whatever the case or parameters of their types.
        auto manifests = std::make_shared<std::vector<clipboard::ClipboardFormat>>();
        auto rest = std::make_shared<clipboard::Clipboard>();
        bool dropped = false;
        for (auto &format : clip->formats) {
            if (is_type(format, files::manifest_mime))
                manifests->push_back(std::move(format));
            else if (cliptypes::names_files(format.mime))
                dropped = true;
            else
                rest->formats.push_back(std::move(format));
        }
        // The snapshot is what the host will be given, so that its unchanged copy is
        // recognised and not sent back to this peer.
        auto bytes = std::make_shared<const std::vector<std::uint8_t>>(
            manifests->empty() && !dropped ? std::move(*received) : rest->encode());
        const std::uint64_t hash = clipboard::snapshot_hash(*bytes);
        std::string rendered;
        if ((manifests->empty() || !files) && !rest->formats.empty())
            rendered = clipboard::clipboard_event_text(peer_id, *rest);
        auto offer = std::make_shared<data::ReceivedOffer>();
        if (!manifests->empty() && files)
            *offer = prepare_offer(*config, manifests->front(), on_demand, peer_id, *rest);
        return [=, rendered = std::move(rendered)](Runtime &rt) mutable {
            if (rt.clipboard_sync_.local_changes() != generation) return;
            rt.replace_clipboard_snapshot();
            Session *s = rt.find_session(session_id);
            if (!s) return;
            rt.clipboard_sync_.set_snapshot(bytes, hash);
            s->last_clipboard_hash = hash;
            if (!manifests->empty() && files) {
                rt.received_files(session_id, peer_id, std::move(*offer), std::move(*rest));
                return;
            }
            // The host copies the megabytes of text during the call: off the main loop,
            // where the next input batch would wait meanwhile.
            if (!rendered.empty()) rt.events.hand_off(std::move(rendered));
        };
    });
}

}  // namespace runtime
