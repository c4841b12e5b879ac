#include "runtime/discovery/announce.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::chrono_literals;
using announce::Clock;
using asio::ip::make_address;
using asio::ip::udp;

namespace {

const std::string own_id = "11111111-1111-4111-8111-111111111111";
const std::string peer_id = "22222222-2222-4222-8222-222222222222";

std::string text(const announce::Bytes &bytes) { return std::string(announce::as_text(bytes)); }

// A valid announcement of the peer as an ordered object, for tests to change.
nlohmann::ordered_json peer_doc() {
    return {{"product", "mavrole"},
            {"min_protocol_version", 4},
            {"max_protocol_version", 4},
            {"capabilities", 0x2F1B},
            {"device_id", peer_id},
            {"device_name", "Studio"},
            {"platform", "linux"},
            {"control_port", 42421},
            {"displays", {{{"x", 0.0}, {"y", 0.0}, {"width", 1920.0}, {"height", 1080.0}, {"scale", 1.0}}}},
            {"fingerprint", std::string(64, 'a')}};
}

template <class F>
std::string with(F change) {
    auto doc = peer_doc();
    change(doc);
    return doc.dump();
}

nlohmann::ordered_json display(double x, double width, double height, double scale) {
    return {{"x", x}, {"y", 0.0}, {"width", width}, {"height", height}, {"scale", scale}};
}

nlohmann::ordered_json displays(int n) {
    auto list = nlohmann::ordered_json::array();
    for (int i = 0; i < n; ++i) list.push_back(display(i * 2000.0, 1920, 1080, 1));
    return list;
}

const udp::endpoint sender{make_address("10.77.0.2"), 50000};

}  // namespace

TEST(Announce, EncodesMembersInFixedOrder) {
    model::CoreConfig config;
    config.device_id = own_id;
    config.device_name = "Desk \"one\"";
    config.platform = "macos";
    config.control_port = 42421;
    std::string fp(64, 'f');
    auto own = announce::own(config, 0x2F9B, {{-1440, 0, 1440, 900, 2}, {0, 0, 1920, 1080, 1.5}}, fp);
    auto both = announce::datagrams(own);
    ASSERT_TRUE(both) << both.error();
    const std::string expected =
        R"({"product":"mavrole","min_protocol_version":4,"max_protocol_version":4,"capabilities":12187,)"
        R"("device_id":"11111111-1111-4111-8111-111111111111","device_name":"Desk \"one\"","platform":"macos",)"
        R"("control_port":42421,"displays":[{"x":-1440.0,"y":0.0,"width":1440.0,"height":900.0,"scale":2.0},)"
        R"({"x":0.0,"y":0.0,"width":1920.0,"height":1080.0,"scale":1.5}],"fingerprint":")" +
        fp + "\"";
    EXPECT_EQ(text(both->announce), expected + "}");
    EXPECT_EQ(text(both->probe), expected + R"(,"reply":true})");

    // Both copies read back as what was encoded.
    auto back = announce::decode(announce::as_text(both->probe));
    ASSERT_TRUE(back) << back.error();
    own.reply = true;
    EXPECT_EQ(*back, own);

    // No displays and no fingerprint are still written, as [] and null.
    auto bare = announce::encode(announce::own(config, 1, {}, fp));
    ASSERT_TRUE(bare);
    EXPECT_NE(text(*bare).find(R"("displays":[],"fingerprint":")"), std::string::npos);
    announce::Announcement none = own;
    none.fingerprint.reset();
    none.reply = false;
    EXPECT_NE(text(*announce::encode(none)).find(R"("fingerprint":null})"), std::string::npos);
}

TEST(Announce, EncodeFailsInsteadOfWritingABrokenDatagram) {
    model::CoreConfig config;
    config.device_id = own_id;
    config.device_name = "bad \xff name";
    auto broken_text = announce::datagrams(announce::own(config, 1, {}, std::string(64, 'a')));
    EXPECT_FALSE(broken_text);
    config.device_name = "ok";
    auto nan =
        announce::datagrams(announce::own(config, 1, {{0, 0, 1920, std::nan(""), 1}}, std::string(64, 'a')));
    EXPECT_FALSE(nan);
}

TEST(Announce, AcceptsOnlyUsableDatagrams) {
    using J = nlohmann::ordered_json;
    std::string base = peer_doc().dump();
    struct Case {
        const char *name;
        std::string bytes;
        bool accepted;
    } cases[] = {
        {"valid", base, true},
        {"white space around", " \t\r\n" + base + "\n ", true},
        {"trailing characters", base + "x", false},
        {"second value", base + "{}", false},
        {"not JSON", "mavrole", false},
        {"a number", "4", false},
        {"repeated device_id", base.substr(0, base.size() - 1) + R"(,"device_id":"other"})", false},
        {"repeated member inside a display",
         R"({"product":"mavrole","min_protocol_version":4,"max_protocol_version":4,"capabilities":1,)"
         R"("device_id":"p","device_name":"n","control_port":1,)"
         R"("displays":[{"x":0,"x":0,"y":0,"width":16,"height":16}]})",
         false},
        {"unknown member ignored", with([](J &d) {
             d["version"] = {1, 2};
         }),
         true},
        {"own announcement", with([](J &d) { d["device_id"] = own_id; }), false},
        {"another product", with([](J &d) { d["product"] = "Mavrole"; }), false},
        {"protocol 1 to 9", with([](J &d) { d["min_protocol_version"] = 1, d["max_protocol_version"] = 9; }),
         true},
        {"protocol 5 to 9", with([](J &d) { d["min_protocol_version"] = 5, d["max_protocol_version"] = 9; }),
         false},
        {"protocol 4 to 3", with([](J &d) { d["max_protocol_version"] = 3; }), false},
        {"protocol above 16 bits", with([](J &d) { d["max_protocol_version"] = 65540; }), false},
        {"capabilities 0", with([](J &d) { d["capabilities"] = 0; }), false},
        {"capabilities negative", with([](J &d) { d["capabilities"] = -1; }), false},
        {"capabilities as float", with([](J &d) { d["capabilities"] = 1.0; }), false},
        {"capabilities as text", with([](J &d) { d["capabilities"] = "1"; }), false},
        {"control port 65535", with([](J &d) { d["control_port"] = 65535; }), true},
        {"control port 65536", with([](J &d) { d["control_port"] = 65536; }), false},
        {"missing device_name", with([](J &d) { d.erase("device_name"); }), false},
        {"missing control_port", with([](J &d) { d.erase("control_port"); }), false},
        {"platform null", with([](J &d) { d["platform"] = nullptr; }), false},
        {"displays null", with([](J &d) { d["displays"] = nullptr; }), false},
        {"reply as text", with([](J &d) { d["reply"] = "yes"; }), false},
        {"fingerprint as number", with([](J &d) { d["fingerprint"] = 5; }), false},
        {"16 displays", with([](J &d) { d["displays"] = displays(16); }), true},
        {"17 displays", with([](J &d) { d["displays"] = displays(17); }), false},
        {"16x16 at scale 0.5", with([](J &d) { d["displays"] = {display(0, 16, 16, 0.5)}; }), true},
        {"width 15.5", with([](J &d) { d["displays"] = {display(0, 15.5, 16, 1)}; }), false},
        {"scale 0", with([](J &d) { d["displays"] = {display(0, 1920, 1080, 0)}; }), false},
        {"x 10000001", with([](J &d) { d["displays"] = {display(10000001, 1920, 1080, 1)}; }), false},
        {"x 10000000", with([](J &d) { d["displays"] = {display(10000000, 1920, 1080, 1)}; }), true},
        {"one bad display of two", with([](J &d) {
             d["displays"] = {display(0, 1920, 1080, 1), display(0, 1920, 1080, -1)};
         }),
         false},
        {"display in array form", with([](J &d) {
             d["displays"] = {{0, 0, 1920, 1080}};
         }),
         true},
        {"name not UTF-8",
         base.substr(0, base.find("Studio")) + "Stu\xff" + base.substr(base.find("Studio") + 6), false},
        {"device id of 1024 bytes", with([](J &d) { d["device_id"] = std::string(1024, 'i'); }), true},
        {"device id of 1025 bytes", with([](J &d) { d["device_id"] = std::string(1025, 'i'); }), false},
        {"array form", R"(["mavrole",4,4,1,"p","n","linux",42421])", true},
        {"array form with everything", R"(["mavrole",1,9,1,"p","n","linux",42421,[],null,true])", true},
        {"array form too short", R"(["mavrole",4,4,1,"p","n","linux"])", false},
        {"array form too long", R"(["mavrole",4,4,1,"p","n","linux",42421,[],null,true,1])", false},
    };
    for (const auto &c : cases) {
        auto got = announce::accept(c.bytes, own_id);
        EXPECT_EQ(got.ok(), c.accepted) << c.name << (got ? "" : ": " + got.error());
    }
}

// A name or platform of any length fits a datagram; the record keeps as much of it as a
// hello could carry, cut before a character that would not fit whole.
TEST(Announce, LongTextsAreCutToWhatAHelloCarries) {
    using J = nlohmann::ordered_json;
    const std::string kana = "\xE3\x81\x82";  // three bytes
    struct Case {
        const char *name;
        std::string text;
        std::string kept;
    } cases[] = {
        {"short", "Studio", "Studio"},
        {"exactly the limit", std::string(1024, 'n'), std::string(1024, 'n')},
        {"30 KB", std::string(30'000, 'n'), std::string(1024, 'n')},
        // 341 characters are 1023 bytes; the 342nd would end at byte 1026.
        {"multi-byte across the limit",
         [&] {
             std::string s;
             for (int i = 0; i < 400; ++i) s += kana;
             return s;
         }(),
         [&] {
             std::string s;
             for (int i = 0; i < 341; ++i) s += kana;
             return s;
         }()},
    };
    for (const auto &c : cases) {
        auto a = announce::accept(with([&](J &d) {
                                      d["device_name"] = c.text;
                                      d["platform"] = c.text;
                                  }),
                                  own_id);
        ASSERT_TRUE(a) << c.name << ": " << a.error();
        auto entry = announce::peer_entry(*a, sender, Clock::now());
        EXPECT_EQ(entry.peer.name, c.kept) << c.name;
        EXPECT_EQ(entry.peer.platform, c.kept) << c.name;
    }
}

TEST(Announce, OptionalMembersAndPeerRecord) {
    auto minimal = announce::accept(
        R"({"product":"mavrole","min_protocol_version":4,"max_protocol_version":4,"capabilities":1,)"
        R"("device_id":"p","device_name":"n","control_port":7})",
        own_id);
    ASSERT_TRUE(minimal) << minimal.error();
    EXPECT_EQ(minimal->platform, "unknown");
    EXPECT_TRUE(minimal->displays.empty());
    EXPECT_FALSE(minimal->fingerprint);
    EXPECT_FALSE(minimal->reply);

    auto now = Clock::now();
    struct Case {
        std::string fingerprint;
        std::optional<std::string> stored;
    } cases[] = {
        {std::string(64, 'A'), std::string(64, 'a')},
        {std::string(63, 'a'), std::nullopt},
        {std::string(65, 'a'), std::nullopt},
        // 64 characters of which some take two bytes: no other check of the characters.
        {std::string(62, 'B') + "\xc3\x89\xc3\x89", std::string(62, 'b') + "\xc3\x89\xc3\x89"},
    };
    for (const auto &c : cases) {
        auto a = announce::accept(with([&](auto &d) { d["fingerprint"] = c.fingerprint; }), own_id);
        ASSERT_TRUE(a) << a.error();
        auto entry = announce::peer_entry(*a, sender, now);
        EXPECT_EQ(entry.peer.fingerprint, c.stored) << c.fingerprint;
    }

    auto a = announce::accept(with([](auto &d) { d["fingerprint"] = nullptr; }), own_id);
    ASSERT_TRUE(a);
    auto entry = announce::peer_entry(*a, sender, now);
    EXPECT_EQ(entry.peer.id, peer_id);
    EXPECT_EQ(entry.peer.name, "Studio");
    EXPECT_EQ(entry.peer.platform, "linux");
    EXPECT_EQ(entry.peer.address, "10.77.0.2");
    EXPECT_EQ(entry.peer.port, 42421);
    EXPECT_EQ(entry.peer.capabilities, 0x2F1Bu);
    EXPECT_EQ(entry.peer.displays, (std::vector<arrangement::Display>{{0, 0, 1920, 1080, 1}}));
    EXPECT_FALSE(entry.peer.fingerprint);
    EXPECT_EQ(entry.last_seen, now);
    EXPECT_EQ(entry.dial_address, udp::endpoint(make_address("10.77.0.2"), 42421));

    EXPECT_EQ(
        events::render(announce::peer_up_event(entry.peer)),
        R"({"event":"peer_up","peer":{"address":"10.77.0.2","capabilities":12059,)"
        R"("displays":[{"height":1080.0,"scale":1.0,"width":1920.0,"x":0.0,"y":0.0}],)"
        R"("id":"22222222-2222-4222-8222-222222222222","name":"Studio","platform":"linux","port":42421}})");
}

TEST(Announce, PeerTableUpdates) {
    announce::PeerMap peers;
    announce::Replied replied;
    const announce::Bytes own_datagram{'o', 'w', 'n'};
    auto t0 = Clock::now();
    auto handle = [&](const std::string &bytes, Clock::time_point now, udp::endpoint from = sender) {
        return announce::handle(peers, replied, bytes, from, own_id, own_datagram, now);
    };

    auto first = handle(peer_doc().dump(), t0);
    ASSERT_TRUE(first) << first.error();
    EXPECT_EQ(first->peer_id, peer_id);
    EXPECT_TRUE(first->is_new);
    EXPECT_EQ(first->displays.size(), 1u);
    EXPECT_FALSE(first->answer);

    // A known peer with a new name, address and no displays: the record is replaced whole,
    // but it is not new and has no displays for the arrangement.
    udp::endpoint moved{make_address("10.77.0.9"), 40000};
    auto again = handle(with([](auto &d) {
                            d["device_name"] = "Renamed";
                            d.erase("displays");
                            d.erase("fingerprint");
                        }),
                        t0 + 2s, moved);
    ASSERT_TRUE(again);
    EXPECT_FALSE(again->is_new);
    EXPECT_TRUE(again->displays.empty());
    ASSERT_EQ(peers.size(), 1u);
    const auto &entry = peers.at(peer_id);
    EXPECT_EQ(entry.peer.name, "Renamed");
    EXPECT_EQ(entry.peer.address, "10.77.0.9");
    EXPECT_TRUE(entry.peer.displays.empty());
    EXPECT_FALSE(entry.peer.fingerprint);
    EXPECT_EQ(entry.last_seen, t0 + 2s);
    EXPECT_EQ(entry.dial_address, udp::endpoint(make_address("10.77.0.9"), 42421));

    // A rejected datagram changes nothing, not even the answer table.
    auto before = peers.at(peer_id).peer;
    for (const std::string &bad : {with([](auto &d) {
                                       d["device_id"] = own_id;
                                       d["reply"] = true;
                                   }),
                                   with([](auto &d) {
                                       d["device_name"] = "Changed";
                                       d["capabilities"] = 0;
                                       d["reply"] = true;
                                   })}) {
        EXPECT_FALSE(handle(bad, t0 + 3s));
    }
    EXPECT_EQ(peers.size(), 1u);
    EXPECT_EQ(peers.at(peer_id).peer.name, before.name);
    EXPECT_TRUE(replied.empty());

    // Heard again after the record was expired elsewhere: new again.
    peers.clear();
    auto back = handle(peer_doc().dump(), t0 + 20s);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->is_new);
}

TEST(Announce, ProbesAreAnsweredAtMostOncePerSecondPerAddress) {
    announce::PeerMap peers;
    announce::Replied replied;
    const announce::Bytes own_datagram{'o', 'w', 'n'};
    auto t0 = Clock::now();
    std::string probe = with([](auto &d) { d["reply"] = true; });
    udp::endpoint a{make_address("10.77.0.2"), 50000};
    udp::endpoint a_other_port{make_address("10.77.0.2"), 50001};
    udp::endpoint b{make_address("10.77.0.3"), 50000};
    auto answered = [&](Clock::time_point now, udp::endpoint from) {
        auto handled = announce::handle(peers, replied, probe, from, own_id, own_datagram, now);
        EXPECT_TRUE(handled) << handled.error();
        if (handled && handled->answer) {
            // The answer is the plain announcement, to the sender's address and port.
            EXPECT_EQ(*handled->answer, (announce::Outgoing{own_datagram, from}));
            return true;
        }
        return false;
    };
    EXPECT_TRUE(answered(t0, a));
    EXPECT_FALSE(answered(t0 + 400ms, a));
    EXPECT_FALSE(answered(t0 + 900ms, a_other_port));  // the limit is per IP, not per port
    EXPECT_TRUE(answered(t0, b));                      // another address at the same moment
    EXPECT_TRUE(answered(t0 + 1s, a));                 // a full second after the first answer
    EXPECT_FALSE(answered(t0 + 1900ms, a));
    EXPECT_TRUE(answered(t0 + 2s, a));
    // The peer is known by now, and its probes were still answered and its record kept fresh.
    EXPECT_EQ(peers.at(peer_id).last_seen, t0 + 2s);

    announce::prune_replied(replied, t0 + 10s);
    EXPECT_EQ(replied.count(b.address()), 0u);  // 10 s old: forgotten
    EXPECT_EQ(replied.count(a.address()), 1u);  // answered at t0 + 2 s: kept
    announce::prune_replied(replied, t0 + 12s);
    EXPECT_TRUE(replied.empty());
}
