// Stored lists are read element by element: what does not decode, or what the core would
// refuse in its configuration, is skipped alone.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <string>

#include <nlohmann/json.hpp>

#include "model/stored_lists.h"

using namespace model;

TEST(StoredLists, HostileElementsAreSkippedOneByOne) {
    const std::string fp(64, 'F');
    auto trusted =
        read_stored_trusted_peers(R"([{"peer_id":"a","fingerprint":")" + fp + R"("},
        {"peer_id":"b","fingerprint":")" +
                                  fp + R"(0"},{"peer_id":"c","fingerprint":")" + std::string(64, 'g') + R"("},
        {"peer_id":["d"],"fingerprint":")" +
                                  fp + R"("},{"fingerprint":")" + fp + R"("},null,[],"x",
        {"peer_id":"e","fingerprint":")" +
                                  fp + R"(","extra":{"deep":[1]}}])");
    ASSERT_EQ(trusted.size(), 2u);
    EXPECT_EQ(trusted[0].peer_id, "a");
    EXPECT_EQ(trusted[1].peer_id, "e");

    auto placements = read_stored_placements(R"([{"peer_id":"a","offset":{"x":1,"y":2},"updated_ms":1},
        {"peer_id":"b","offset":{"x":1e7,"y":0},"updated_ms":1},{"peer_id":"c","offset":{"x":"1","y":0},"updated_ms":1},
        {"peer_id":"d","updated_ms":-1},{"peer_id":"e","updated_ms":1.5},{"peer_id":"f","offset":null,"updated_ms":18446744073709551615},
        {"peer_id":"g","offset":{"x":-9999999,"y":9999999},"updated_ms":0}])");
    std::vector<std::string> ids;
    for (const auto &p : placements) ids.push_back(p.peer_id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "f", "g"}));

    auto peers = read_stored_peers(R"([{"id":"a","name":"A","address":"x","port":1},
        {"id":"b","name":"B","address":"x","port":65536},{"id":"c","name":"C","address":"x"},
        {"id":"d","name":"D","address":"x","port":1,"displays":[{"x":0,"y":0,"width":8,"height":100,"scale":1}]},
        {"id":"e","name":"E","address":"x","port":1,"displays":[{"x":0,"y":0,"width":100,"height":100,"scale":1}],"platform":"linux"},
        {"id":"f","name":"F","address":"x","port":1,"displays":{"x":0}}])");
    ids.clear();
    for (const auto &p : peers.list) ids.push_back(p.peer.id);
    EXPECT_EQ(ids, (std::vector<std::string>{"a", "e"}));

    for (const char *bad : {"", "{}", "null", "\"[]\"", "[", "[1,2", "{\"a\":[]}"}) {
        EXPECT_TRUE(read_stored_peers(bad).list.empty()) << bad;
        EXPECT_TRUE(read_stored_placements(bad).empty()) << bad;
        EXPECT_TRUE(read_stored_trusted_peers(bad).empty()) << bad;
    }
}

TEST(StoredLists, HugeListsLoadQuickly) {
    std::string text = "[";
    for (int i = 0; i < 100000; ++i)
        text += (i ? "," : "") + std::string(R"({"peer_id":"p)") + std::to_string(i % 7) +
                R"(","offset":{"x":1,"y":1},"updated_ms":)" + std::to_string(i) + "}";
    text += "]";
    const auto started = std::chrono::steady_clock::now();
    auto list = read_stored_placements(text);
    EXPECT_EQ(list.size(), 100000u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));
    // Deeply nested garbage is refused without blowing the stack.
    EXPECT_TRUE(read_stored_peers(std::string(10000, '[') + std::string(10000, ']')).list.empty());
}

TEST(StoredLists, WritingRoundTrips) {
    std::vector<arrangement::PlacementRecord> placements{{"a", arrangement::Offset{1, 2}, 3},
                                                         {"b", std::nullopt, 4}};
    auto text = write_stored_placements(placements);
    ASSERT_TRUE(text);
    EXPECT_EQ(read_stored_placements(*text), placements);
    EXPECT_EQ(
        nlohmann::json::parse(*text),
        nlohmann::json::parse(
            R"([{"peer_id":"a","offset":{"x":1,"y":2},"updated_ms":3},{"peer_id":"b","updated_ms":4}])"));
    EXPECT_FALSE(write_stored_placements({{"c", arrangement::Offset{NAN, 0}, 1}}));
    std::vector<bridge::TrustedPeer> trusted{{"t", std::string(64, 'a')}};
    EXPECT_EQ(read_stored_trusted_peers(*write_stored_trusted_peers(trusted)), trusted);
    EXPECT_EQ(*write_stored_trusted_peers({}), "[]");

    // A known peer's connected mark is one more member, which older lists lack (and older
    // readers skip); a mark of another type leaves the peer unmarked but kept.
    std::vector<KnownPeer> known{{{"a", "A", "linux", "x", 1, std::nullopt}, true},
                                 {{"b", "B", std::nullopt, "y", 2, std::nullopt}, false}};
    text = write_stored_peers(known);
    ASSERT_TRUE(text);
    EXPECT_EQ(nlohmann::json::parse(*text),
              nlohmann::json::parse(
                  R"([{"id":"a","name":"A","platform":"linux","address":"x","port":1,"connected":true},
                                      {"id":"b","name":"B","address":"y","port":2}])"));
    EXPECT_EQ(read_stored_peers(*text).list, known);
    auto odd = read_stored_peers(R"([{"id":"c","name":"C","address":"z","port":3,"connected":"yes"}])");
    ASSERT_EQ(odd.list.size(), 1u);
    EXPECT_FALSE(odd.list[0].connected);
    EXPECT_FALSE(odd.cut);
}

// A list cut short on disk keeps the whole elements before the cut and is known as cut.
TEST(StoredLists, ListCutShortKeepsTheElementsBeforeTheCut) {
    const std::string fp(64, 'a');
    const std::string whole =
        R"([{"peer_id":"a","fingerprint":")" + fp + R"("},{"peer_id":"b","fingerprint":")" + fp + R"("}])";
    EXPECT_TRUE(stored_list_whole(whole));
    for (std::size_t cut : {whole.size() - 2, whole.size() - 20, whole.find(R"({"peer_id":"b")") + 3}) {
        const std::string text = whole.substr(0, cut);
        EXPECT_FALSE(stored_list_whole(text)) << text;
        const auto trusted = read_stored_trusted_peers(text);
        ASSERT_EQ(trusted.size(), 1u) << text;
        EXPECT_EQ(trusted[0].peer_id, "a");
    }
    EXPECT_FALSE(stored_list_whole("{}"));
}
