#include "json_reader.h"

#include <gtest/gtest.h>
#include <time.h>

#include <string>

#include "files/files.h"
#include "runtime/discovery/announce.h"

namespace {

// n copies of the element inside one array.
std::string array_of(std::size_t n, const std::string &element) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ',';
        out += element;
    }
    return out + "]";
}

// The work a parse does, as this thread's processor time: tests running beside this one
// on busy processors do not count.
double cpu_seconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double seconds_since(double start) { return cpu_seconds() - start; }

}  // namespace

TEST(JsonReader, RepeatedMembersAreRefusedPerObject) {
    struct Case {
        const char *text;
        bool accepted;
    } cases[] = {
        {R"({"a":1,"b":2})", true},
        {R"({"a":1,"a":1})", false},
        {R"({"a":{"b":1},"a":2})", false},
        {R"({"a":{"a":{"a":1}}})", true},
        {R"([{"a":1},{"a":1}])", true},
        {R"({"x":[{"a":1,"b":1}],"y":{"a":1,"b":{"a":2,"a":3}}})", false},
        {R"({"x":{"a":1,"b":1,"c":1},"y":{"a":1}})", true},
    };
    for (const auto &c : cases) EXPECT_EQ(json_reader::parse(c.text).ok(), c.accepted) << c.text;

    auto last = json_reader::parse(R"({"a":1,"a":2})", json_reader::Duplicates::KeepLast);
    ASSERT_TRUE(last.ok());
    EXPECT_EQ((*last)["a"], 2);
    EXPECT_EQ(json_reader::parse(R"({"a":1,"a":2})").error(), "duplicate field");
}

TEST(JsonReader, OnlyWhiteSpaceMayFollowTheValue) {
    EXPECT_TRUE(json_reader::parse(" \t\r\n[1] \n").ok());
    EXPECT_EQ(json_reader::parse("[1] x").error(), "invalid JSON");
    EXPECT_EQ(json_reader::parse("[1][2]").error(), "invalid JSON");
    EXPECT_EQ(json_reader::parse("").error(), "invalid JSON");
    EXPECT_EQ(json_reader::parse(R"({"a":1,"b":[1,})").error(), "invalid JSON");
}

TEST(JsonReader, DepthAndValueCountAreCapped) {
    const json_reader::Limits limits{3, 10};
    EXPECT_TRUE(json_reader::parse("[[[1]]]", json_reader::Duplicates::Refuse, limits).ok());
    EXPECT_EQ(json_reader::parse("[[[[1]]]]", json_reader::Duplicates::Refuse, limits).error(),
              "JSON nested too deep");
    EXPECT_EQ(
        json_reader::parse(R"({"a":{"b":{"c":{}}}})", json_reader::Duplicates::KeepLast, limits).error(),
        "JSON nested too deep");
    // The array itself counts as one value.
    EXPECT_TRUE(json_reader::parse(array_of(9, "1"), json_reader::Duplicates::Refuse, limits).ok());
    EXPECT_EQ(json_reader::parse(array_of(10, "1"), json_reader::Duplicates::Refuse, limits).error(),
              "JSON has too many values");
    EXPECT_EQ(json_reader::parse(array_of(5, "{}"), json_reader::Duplicates::Refuse, {3, 5}).error(),
              "JSON has too many values");

    // A document of nothing but opening brackets is refused at the depth limit, long
    // before its end, without building anything.
    const std::string brackets(8 << 20, '[');
    const double start = cpu_seconds();
    EXPECT_EQ(json_reader::parse(brackets).error(), "JSON nested too deep");
    EXPECT_LT(seconds_since(start), 1.0);
    EXPECT_TRUE(json_reader::parse(std::string(64, '[') + std::string(64, ']')).ok());
    EXPECT_FALSE(json_reader::parse(std::string(65, '[') + std::string(65, ']')).ok());
}

// Refusing repeated names once rescanned the enclosing array at every closing object;
// 300,000 empty objects then took many minutes.
TEST(JsonReader, ManyObjectsReadInLinearTime) {
    const std::string text = array_of(300'000, R"({"a":1})");
    const double start = cpu_seconds();
    auto value = json_reader::parse(text);
    ASSERT_TRUE(value.ok()) << value.error();
    EXPECT_EQ(value->size(), 300'000u);
    EXPECT_LT(seconds_since(start), 20.0);
}

TEST(JsonReader, PeersDocumentsAreBoundedBeforeTheyAreBuilt) {
    // 640,000 empty objects as a manifest's entries, and 8 MiB of nesting.
    const std::string objects = R"({"transfer":1,"total_size":0,"entries":)" + array_of(640'000, "{}") + "}";
    double start = cpu_seconds();
    EXPECT_EQ(files::parse_manifest(objects).error(), "JSON has too many values");
    EXPECT_EQ(files::parse_manifest(std::string(8 << 20, '[')).error(), "JSON nested too deep");
    EXPECT_LT(seconds_since(start), 5.0);

    // A full manifest of 10,000 entries, each with a few members unknown here, still reads.
    std::string entries = "[";
    for (int i = 0; i < 10'000; ++i)
        entries += (i ? "," : "") + std::string(R"({"path":"f)") + std::to_string(i) +
                   R"(","size":1,"mtime":5,"tags":["x","y"]})";
    auto full = files::parse_manifest(R"({"transfer":1,"total_size":10000,"entries":)" + entries + "]}");
    ASSERT_TRUE(full.ok()) << full.error();
    EXPECT_EQ(full->entries.size(), 10'000u);
}

TEST(JsonReader, AnnouncementsThatCannotBeOneAreRefusedEarly) {
    const std::string valid = R"({"product":"mavrole","min_protocol_version":4,"max_protocol_version":4,)"
                              R"("capabilities":1,"device_id":"p","device_name":"n","control_port":1})";
    ASSERT_TRUE(announce::decode(valid).ok());
    EXPECT_TRUE(announce::decode("\n" + valid + " ").ok());
    struct Case {
        const char *name;
        std::string bytes;
        const char *error;
    } cases[] = {
        {"a string", R"("mavrole")", "not an announcement"},
        {"blank", " \n", "not an announcement"},
        {"object cut short", valid.substr(0, valid.size() - 1), "not an announcement"},
        {"object closed as an array", valid.substr(0, valid.size() - 1) + "]", "not an announcement"},
        {"longer than a datagram",
         valid.substr(0, valid.size() - 1) + R"(,"pad":")" + std::string(announce::max_datagram, 'x') + "\"}",
         "not an announcement"},
        // What a stranger sent twenty times a second to the discovery port: 63 KB of
        // empty objects.
        {"21,000 empty objects", array_of(21'000, "{}"), "JSON has too many values"},
        {"nested unknown member",
         valid.substr(0, valid.size() - 1) + R"(,"x":)" + std::string(20, '[') + std::string(20, ']') + "}",
         "JSON nested too deep"},
    };
    for (const auto &c : cases) {
        auto got = announce::decode(c.bytes);
        ASSERT_FALSE(got.ok()) << c.name;
        EXPECT_EQ(got.error(), c.error) << c.name;
    }
}
