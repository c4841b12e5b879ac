// Copied files become an offer, built off the main loop and shared with peers as a
// manifest inside the clipboard; a peer's manifest is checked before anything of it is
// used, then read on demand or downloaded.
#include "files/names.h"
#include "reason_texts.h"
#include "runtime/data/transfer_events.h"
#include "runtime/state.h"
#include "text.h"

namespace runtime {

void Runtime::blocking(std::function<void()> job) {
    if (run_blocking)
        run_blocking(std::move(job));
    else
        job();
}

void Runtime::offer_files(std::string uri_list, clipboard::Clipboard rest) {
    auto paths = files::parse_uri_list(text::to_valid_utf8(uri_list));
    if (paths.empty()) {
        store_clipboard(std::move(rest));
        return;
    }
    const std::uint32_t transfer = transfers_.next_offer();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    clipboard_sync_.offer_build_started(cancel);
    const std::uint64_t generation = clipboard_sync_.generation();
    auto formats = std::make_shared<std::vector<clipboard::ClipboardFormat>>(std::move(rest.formats));
    blocking([transfer, cancel, generation, formats, paths = std::move(paths), tx = connection_events] {
        auto built = files::Offer::build_cancellable(transfer, paths, *cancel);
        ConnectionEvent::OfferBuilt done{generation, fail(reason::text::cancelled), std::move(*formats)};
        if (built)
            done.offer = std::make_shared<const files::Offer>(std::move(*built));
        else
            done.offer = fail(built.error());
        (void)tx.send(ConnectionEvent{std::move(done)});
    });
}

void Runtime::offer_built(ConnectionEvent::OfferBuilt built) {
    if (!clipboard_sync_.is_current(built.job)) return;
    clipboard_sync_.offer_build_ended();
    clipboard::Clipboard clip{std::move(built.formats)};
    if (!built.offer) {
        const std::string &error = built.offer.error();
        if (error == reason::text::too_many_files)
            events.emit_value(Json{{"event", "files_not_shared"},
                                   {"reason", reason::text::too_many_files_code},
                                   {"limit", files::max_entries}});
        else if (error == reason::text::too_deep)
            events.emit_value(Json{{"event", "files_not_shared"},
                                   {"reason", reason::text::too_deep_code},
                                   {"limit", files::max_depth}});
        else
            events.emit_error(reason::error::files_not_shared + error);
        store_clipboard(std::move(clip));
        return;
    }
    std::string manifest = (*built.offer)->manifest.encode();
    clip.formats.insert(
        clip.formats.begin(),
        clipboard::ClipboardFormat{files::manifest_mime, Bytes(manifest.begin(), manifest.end())});
    transfers_.set_local_offer(std::move(*built.offer));
    store_clipboard(std::move(clip));
}

data::ReceivedOffer Runtime::prepare_offer(const model::CoreConfig &config,
                                           const clipboard::ClipboardFormat &format, bool on_demand,
                                           const std::string &peer_id, const clipboard::Clipboard &rest) {
    data::ReceivedOffer out;
    out.manifest = files::parse_manifest(
        std::string_view(reinterpret_cast<const char *>(format.data.data()), format.data.size()));
    if (!out.manifest) {
        if (!rest.formats.empty())
            out.rest_event = events::render(
                Json{{"event", "clipboard"}, {"peer_id", peer_id}, {"formats", rest.to_json()}});
        return out;
    }
    if (on_demand)
        out.available = events::render(transfer_events::available(peer_id, *out.manifest));
    else
        out.plan = data::plan_download(config, *out.manifest);
    return out;
}

void Runtime::received_files(std::uint64_t session_id, const std::string &peer_id, data::ReceivedOffer offer,
                             clipboard::Clipboard rest) {
    if (!offer.manifest) {
        events.emit_error(reason::error::files_not_received + offer.manifest.error());
        if (!offer.rest_event.empty()) events.on_event(offer.rest_event);
        return;
    }
    if (publish_stream_offer(session_id, peer_id, *offer.manifest, std::move(offer.available))) return;
    if (offer.plan)
        start_download(session_id, peer_id, std::move(*offer.manifest), std::move(rest.formats),
                       std::move(*offer.plan));
    else
        start_download(session_id, peer_id, std::move(*offer.manifest), std::move(rest.formats));
}

}  // namespace runtime
