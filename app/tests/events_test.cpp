#include "bridge/events.h"
#include "bridge/json_read.h"

#include <gtest/gtest.h>

using namespace bridge;
using arrangement::Display;
using arrangement::Offset;
using nlohmann::json;

TEST(Envelope, DecodesEveryMember) {
    const auto e = decode_envelope(std::string_view(R"({
        "event": "everything", "extra": {"ignored": true},
        "peer": {"id": "p1", "name": "Desk", "platform": "linux", "address": "10.0.0.2", "port": 42421,
                 "displays": [{"x": 0, "y": 0, "width": 1920, "height": 1080, "scale": 1}], "fingerprint": "ab"},
        "peer_id": "p2", "reason": "why", "message": "msg", "reason_code": "heartbeat_timeout",
        "displays": [{"x": -10, "y": 5, "width": 800, "height": 600, "scale": 2}],
        "offset": {"x": 1.5, "y": -2}, "updated_ms": 18446744073709551615,
        "formats": [{"mime": "text/plain", "data": "aGVsbG8="}],
        "transfer": 4294967295, "count": -3, "items": 4, "total_size": 5, "received": 6, "sent": 7, "total": 8,
        "paths": ["/a", "/b"],
        "manifest": {"transfer": 9, "entries": [{"path": "d", "size": 0, "dir": true}], "other": 1},
        "addresses": [{"address": "host", "status": "no_response", "peer_id": null, "error": "e"}],
        "locked": true, "code": "123456", "name": "n", "fingerprint": "f",
        "ms": 1.5, "worst_ms": 2, "samples": 3, "sent_packets": 4, "lost_packets": 5, "input_batches": 6,
        "input_late": 7, "input_worst_ms": 8, "stale_repeats": 9, "round_trip_worst_ms": 10, "paced": false})"));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->event, "everything");
    EXPECT_EQ(e->peer,
              (Peer{"p1", "Desk", "linux", "10.0.0.2", 42421, std::vector<Display>{{0, 0, 1920, 1080, 1}}}));
    EXPECT_EQ(e->peer_id, "p2");
    EXPECT_EQ(e->reason, "why");
    EXPECT_EQ(e->message, "msg");
    EXPECT_EQ(e->reason_code, CoreReason::heartbeatTimeout);
    EXPECT_EQ(e->displays, (std::vector<Display>{{-10, 5, 800, 600, 2}}));
    EXPECT_EQ(e->offset, (Offset{1.5, -2}));
    EXPECT_EQ(e->updated_ms, 18446744073709551615ull);
    ASSERT_TRUE(e->formats.has_value());
    EXPECT_EQ(*e->formats, (std::vector<ClipboardFormat>{{"text/plain", QByteArray("hello")}}));
    EXPECT_EQ(e->transfer, 4294967295u);
    EXPECT_EQ(e->count, -3);
    EXPECT_EQ(e->items, 4);
    EXPECT_EQ(e->total_size, 5u);
    EXPECT_EQ(e->received, 6u);
    EXPECT_EQ(e->sent, 7u);
    EXPECT_EQ(e->total, 8u);
    EXPECT_EQ(e->paths, (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(e->manifest, (Manifest{9, {{"d", 0, true}}}));
    ASSERT_TRUE(e->addresses.has_value());
    EXPECT_EQ(*e->addresses,
              (std::vector<ManualAddressStatus>{
                  {"host", ManualAddressStatus::Status::noResponse, std::nullopt, std::nullopt, "e"}}));
    EXPECT_EQ(e->locked, true);
    EXPECT_EQ(e->code, "123456");
    EXPECT_EQ(e->name, "n");
    EXPECT_EQ(e->fingerprint, "f");
    EXPECT_EQ(e->ms, 1.5);
    EXPECT_EQ(e->worst_ms, 2);
    EXPECT_EQ(e->samples, 3);
    EXPECT_EQ(e->sent_packets, 4);
    EXPECT_EQ(e->lost_packets, 5);
    EXPECT_EQ(e->input_batches, 6);
    EXPECT_EQ(e->input_late, 7);
    EXPECT_EQ(e->input_worst_ms, 8);
    EXPECT_EQ(e->stale_repeats, 9);
    EXPECT_EQ(e->round_trip_worst_ms, 10);
    EXPECT_EQ(e->paced, false);
}

TEST(Envelope, UnknownEventAndMembersDecodeEmpty) {
    const auto e = decode_envelope(std::string_view(R"({"event":"from_the_future","shiny":[1,2]})"));
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->event, "from_the_future");
    EXPECT_FALSE(e->peer || e->peer_id || e->reason_code || e->transfer || e->formats || e->paced);

    const auto nulls = decode_envelope(std::string_view(R"({"event":"x","peer_id":null,"transfer":null})"));
    ASSERT_TRUE(nulls.has_value());
    EXPECT_FALSE(nulls->peer_id.has_value());
    EXPECT_FALSE(nulls->transfer.has_value());

    const auto unknown_code =
        decode_envelope(std::string_view(R"({"event":"disconnected","reason_code":"new_thing"})"));
    ASSERT_TRUE(unknown_code.has_value());
    EXPECT_EQ(unknown_code->reason_code, CoreReason::other);

    const auto bare_peer = decode_envelope(std::string_view(
        R"({"event":"peer_up","peer":{"id":"a","name":"b","address":"incoming","port":1}})"));
    ASSERT_TRUE(bare_peer.has_value());
    EXPECT_FALSE(bare_peer->peer->platform.has_value());
    EXPECT_FALSE(bare_peer->peer->displays.has_value());
}

TEST(Envelope, EventNamesReadIntoKinds) {
    // Every kind's name reads back as that kind, and the names are the core's words.
    for (int i = 0; i < static_cast<int>(EventKind::other); ++i) {
        const auto kind = static_cast<EventKind>(i);
        const std::string name(event_name(kind));
        const auto e = decode_envelope(json{{"event", name}});
        ASSERT_TRUE(e.has_value()) << name;
        EXPECT_EQ(e->kind, kind) << name;
    }
    EXPECT_EQ(event_name(EventKind::files_send_ended), "files_send_ended");
    EXPECT_EQ(event_name(EventKind::remote_control_started), "remote_control_started");
    for (const char *name : {"from_the_future", "", "Connected", "connected "})
        EXPECT_EQ(event_kind(name), EventKind::other) << name;
    EXPECT_EQ(event_name(EventKind::other), "");
}

TEST(Envelope, WrongTypesDropTheWholeEvent) {
    const char *cases[] = {
        "not json",
        "[]",
        R"({"peer_id":"a"})",
        R"({"event":1})",
        R"({"event":"disconnected","reason_code":3})",
        R"({"event":"x","transfer":4294967296})",
        R"({"event":"x","transfer":-1})",
        R"({"event":"x","transfer":1.5})",
        R"({"event":"x","updated_ms":18446744073709551616})",
        R"({"event":"x","count":"3"})",
        R"({"event":"x","count":9223372036854775808})",
        R"({"event":"x","locked":1})",
        R"({"event":"x","ms":"1"})",
        R"({"event":"x","peer_id":5})",
        R"({"event":"x","paths":["a",1]})",
        R"({"event":"x","peer":{"id":"a","name":"b","address":"c"}})",
        R"({"event":"x","peer":{"id":"a","name":"b","address":"c","port":70000}})",
        R"({"event":"x","displays":[{"x":0,"y":0,"width":1,"height":1,"scale":1},{"x":0}]})",
        R"({"event":"x","offset":{"x":1}})",
        R"({"event":"x","formats":[{"mime":"a","data":"!!!"}]})",
        R"({"event":"x","formats":[{"mime":"a"}]})",
        R"({"event":"x","manifest":{"transfer":1}})",
        R"({"event":"x","manifest":{"transfer":1,"entries":[{"path":"a","size":-1,"dir":false}]}})",
        R"({"event":"x","manifest":{"transfer":1,"entries":[{"size":1}]}})",
        R"({"event":"x","manifest":{"transfer":1,"entries":[{"path":"a","dir":1}]}})",
        R"({"event":"manual_addresses","addresses":[{"address":"a","status":"found"},{"address":"b","status":"lost"}]})",
    };
    for (const char *text : cases) EXPECT_FALSE(decode_envelope(std::string_view(text)).has_value()) << text;
}

TEST(Peer, MergingKnown) {
    const Peer known{"a", "Old", "macos", "10.0.0.5", 1, std::vector<Display>{{0, 0, 10, 10, 1}}};
    const Peer fresh{"a", "New", std::nullopt, "incoming", 2, std::vector<Display>{}};
    EXPECT_EQ(fresh.merging_known(known),
              (Peer{"a", "New", "macos", "10.0.0.5", 2, std::vector<Display>{{0, 0, 10, 10, 1}}}));
    Peer other = known;
    other.id = "b";
    EXPECT_EQ(fresh.merging_known(other), fresh);
    EXPECT_EQ(fresh.merging_known(std::nullopt), fresh);
    const Peer complete{"a", "New", "linux", "10.0.0.9", 2, std::vector<Display>{{1, 1, 5, 5, 2}}};
    EXPECT_EQ(complete.merging_known(known), complete);
}

TEST(Peer, JsonRoundTripWritesOptionalMembersOnlyWhenPresent) {
    const Peer bare{"a", "b", std::nullopt, "incoming", 5, std::nullopt};
    const auto written = to_json_value(bare);
    ASSERT_TRUE(written.has_value());
    EXPECT_FALSE(written->contains("platform"));
    EXPECT_FALSE(written->contains("displays"));
    EXPECT_EQ(peer_from_json(*written), bare);
    const Peer full{"a", "b", "linux", "h", 5, std::vector<Display>{{1, 2, 3, 4, 5}}};
    EXPECT_EQ(peer_from_json(*to_json_value(full)), full);

    const TrustedPeer trusted{"a", std::string(64, 'f')};
    EXPECT_EQ(trusted_peer_from_json(to_json_value(trusted)), trusted);
    EXPECT_EQ(trusted_peer_from_json(json{{"peer_id", "a"}}), std::nullopt);
}

TEST(LossyArray, SkipsWhatDoesNotDecode) {
    const auto list = lossy_array(json::parse(R"([{"peer_id":"a","fingerprint":"1"},{"peer_id":2},
                                                  {"peer_id":"c","fingerprint":"3"}])"),
                                  trusted_peer_from_json);
    ASSERT_TRUE(list.has_value());
    EXPECT_EQ(*list, (std::vector<TrustedPeer>{{"a", "1"}, {"c", "3"}}));
    EXPECT_FALSE(lossy_array(json::parse(R"({"a":1})"), trusted_peer_from_json).has_value());
    EXPECT_EQ(lossy_array(json::parse(R"(["x", 1, null, "y"])"), json_read::text)->size(), 2u);
}

TEST(SmallTypes, TransferIdsAndPlacements) {
    FileTransfer t;
    t.transfer = 7;
    EXPECT_EQ(t.id(), "in-7");
    t.direction = FileTransfer::Direction::sending;
    EXPECT_EQ(t.id(), "out-7");
    for (auto p : {PeerPlacement::disabled, PeerPlacement::left, PeerPlacement::right, PeerPlacement::top,
                   PeerPlacement::bottom, PeerPlacement::chained})
        EXPECT_EQ(peer_placement_from_text(peer_placement_text(p)), p);
    EXPECT_EQ(peer_placement_from_text("Left"), std::nullopt);
    EXPECT_TRUE(edge_description(PeerPlacement::disabled).isEmpty());
    EXPECT_EQ(edge_description(PeerPlacement::left), QStringLiteral("left edge of the screen"));
}

TEST(Envelope, ManifestInTheCoresOwnForm) {
    // The core writes "dir" only for folders and "total_size" beside the entries.
    const auto e = decode_envelope(std::string_view(
        R"({"event":"files_available","peer_id":"p","manifest":{"transfer":3,"total_size":5,"entries":[
            {"path":"docs","size":0,"dir":true},{"path":"docs/a","size":5},{"path":"empty"}]}})"));
    ASSERT_TRUE(e.has_value());
    ASSERT_TRUE(e->manifest.has_value());
    EXPECT_EQ(e->manifest->transfer, 3u);
    EXPECT_EQ(e->manifest->entries,
              (std::vector<ManifestEntry>{{"docs", 0, true}, {"docs/a", 5, false}, {"empty", 0, false}}));
}

TEST(Envelope, AClipboardOfMegabytesDecodesAsASmallOne) {
    // The core's own form (members sorted), as the parser reads it whole, and with its long
    // base64 decoded in place: the same formats, and a broken one still fails.
    std::string big(3'000'000, 'A');
    for (std::size_t i = 0; i < big.size(); i += 7) big[i] = "Zz9+/"[i % 5];
    const QByteArray bytes = QByteArray::fromBase64(QByteArray::fromStdString(big));
    const std::string text = R"({"event":"clipboard","formats":[{"data":")" + big +
                             R"(","mime":"text/plain"},{"data":"aGk=","mime":"x"},{"data":")" + big +
                             R"(","mime":"\u0001 \"data\":\""}],"peer_id":"p1"})";
    const auto e = decode_envelope(std::string_view(text));
    ASSERT_TRUE(e && e->formats);
    ASSERT_EQ(e->formats->size(), 3u);
    EXPECT_EQ((*e->formats)[0].data, bytes);
    EXPECT_EQ((*e->formats)[1].data, QByteArray("hi"));
    EXPECT_EQ((*e->formats)[2].data, bytes);
    EXPECT_EQ((*e->formats)[2].mime, "\x01 \"data\":\"");
    EXPECT_EQ(e->peer_id, "p1");
    // The same through the whole parse.
    const auto whole = decode_envelope(json::parse(text));
    ASSERT_TRUE(whole && whole->formats);
    EXPECT_EQ((*whole->formats)[2].data, bytes);
    std::string broken = text;
    broken[100] = '!';
    EXPECT_FALSE(decode_envelope(std::string_view(broken)).has_value());
}
