#include "bridge/arrangement_json.h"

#include <cmath>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace bridge;
using arrangement::Display;
using arrangement::Offset;
using arrangement::PlacementRecord;

TEST(PlacementJson, OffsetIsOptionalUpdatedIsRequired) {
    const PlacementRecord unplaced{"peer", std::nullopt, 42};
    const auto written = to_json_value(unplaced);
    ASSERT_TRUE(written.has_value());
    EXPECT_FALSE(written->contains("offset"));
    EXPECT_EQ(placement_from_json(*written), unplaced);

    const PlacementRecord placed{"peer", Offset{-1440.5, 20}, 18446744073709551615ull};
    EXPECT_EQ(placement_from_json(*to_json_value(placed)), placed);

    using nlohmann::json;
    EXPECT_EQ(placement_from_json(json::parse(R"({"peer_id":"a","offset":null,"updated_ms":1})")),
              (PlacementRecord{"a", std::nullopt, 1}));
    for (const char *bad :
         {R"({"peer_id":"a"})", R"({"peer_id":"a","updated_ms":-1})", R"({"peer_id":"a","updated_ms":1.5})",
          R"({"peer_id":1,"updated_ms":1})", R"({"peer_id":"a","updated_ms":1,"offset":{"x":1}})", R"([])"})
        EXPECT_EQ(placement_from_json(json::parse(bad)), std::nullopt) << bad;

    EXPECT_EQ(to_json_value(PlacementRecord{"a", Offset{std::nan(""), 0}, 1}), std::nullopt);
    EXPECT_EQ(to_json_value(Display{0, 0, INFINITY, 10, 1}), std::nullopt);
}

TEST(DisplayJson, AllFiveNumbersRequired) {
    using nlohmann::json;
    EXPECT_EQ(display_from_json(json::parse(R"({"x":-1,"y":2.5,"width":3,"height":4,"scale":2,"id":7})")),
              (Display{-1, 2.5, 3, 4, 2}));
    EXPECT_EQ(display_from_json(json::parse(R"({"x":0,"y":0,"width":3,"height":4})")), std::nullopt);
    EXPECT_EQ(display_from_json(json::parse(R"({"x":"0","y":0,"width":3,"height":4,"scale":1})")),
              std::nullopt);
}
