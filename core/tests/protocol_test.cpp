#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "protocol/codec.h"
#include "protocol/frame.h"
#include "protocol/protocol.h"

namespace {

using protocol::Bytes;
using protocol::WireMessage;

// Hex digits with any spacing: "51 58 01" -> {0x51, 0x58, 0x01}.
Bytes hex(const std::string &text) {
    Bytes out;
    int high = -1;
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) continue;
        const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (high < 0) {
            high = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(high * 16 + v));
            high = -1;
        }
    }
    return out;
}

std::string repeat(const std::string &piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

// A message: the 8-byte header of `type` followed by the hex body.
Bytes msg(int type, const std::string &body) {
    Bytes out = {0x51, 0x58, 0x01, static_cast<std::uint8_t>(type), 0, 0, 0, 0};
    const Bytes tail = hex(body);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

QxInputEvent key_down() {
    QxInputEvent e{};
    e.kind = 5;
    e.code = 4;
    e.key_symbol = 0x61;
    e.modifiers = 0x01;
    e.timestamp_micros = 1000;
    e.x = 1.0;
    e.y = -2.5;
    return e;
}

QxInputEvent pointer_move() {
    QxInputEvent e{};
    e.kind = 1;
    e.timestamp_micros = 1001;
    e.x = 0.5;
    e.y = 100.0;
    e.delta_x = 1.0;
    e.delta_y = -1.0;
    return e;
}

// key_down() and pointer_move() on the wire.
const std::string key_record = "00000005 00000000 00000004 00000061 00000000 00000001 00000000 00000000"
                               "00000000000003E8 3FF0000000000000 C004000000000000"
                               "0000000000000000 0000000000000000 0000000000000000 0000000000000000";
const std::string move_record = "00000001 00000000 00000000 00000000 00000000 00000000 00000000 00000000"
                                "00000000000003E9 3FE0000000000000 4059000000000000"
                                "3FF0000000000000 BFF0000000000000 0000000000000000 0000000000000000";

QxInputEvent with_sequence(QxInputEvent e, std::uint64_t sequence) {
    e.sequence = sequence;
    return e;
}

protocol::Digest digest_counting() {
    protocol::Digest d{};
    for (std::size_t i = 0; i < d.size(); ++i) d[i] = static_cast<std::uint8_t>(i);
    return d;
}

protocol::Digest digest_filled(std::uint8_t value) {
    protocol::Digest d{};
    d.fill(value);
    return d;
}

struct Golden {
    const char *name;
    WireMessage message;
    Bytes bytes;
};

std::vector<Golden> goldens() {
    using namespace protocol;
    return {
        {"Hello", Hello{4, 4, 42421, 0x2F1B, "ab", "Mac"},
         msg(1, "0004 0004 A5B5 0000000000002F1B 0002 6162 0003 4D6163")},
        {"InputBatch", InputBatch{7, {with_sequence(key_down(), 7), with_sequence(pointer_move(), 8)}},
         msg(2, "0000000000000007 0002" + key_record + move_record)},
        {"InputReset", InputReset{0x0102030405060708}, msg(3, "0102030405060708")},
        {"Ping", Ping{0x1122334455667788}, msg(4, "1122334455667788")},
        {"Pong", Pong{0x1122334455667788}, msg(5, "1122334455667788")},
        {"Displays", Displays{{{0, 0, 1920, 1080, 2.0}, {-1440, 90, 1440, 900, 1.0}}},
         msg(6, "0002"
                "0000000000000000 0000000000000000 409E000000000000 4090E00000000000 4000000000000000"
                "C096800000000000 4056800000000000 4096800000000000 408C200000000000 3FF0000000000000")},
        {"Placement", Placement{arrangement::Offset{1920, -90}, 0x0000018B2C3D4E5F},
         msg(7, "01 409E000000000000 C056800000000000 0000018B2C3D4E5F")},
        {"PlacementWithoutOffset", Placement{std::nullopt, 5}, msg(7, "00 0000000000000005")},
        {"ClipboardChunk", ClipboardChunk{0xDEADBEEF, 10, 6, {'t', 'e', 'x', 't'}},
         msg(8, "DEADBEEF 0000000A 00000006 00000004 74657874")},
        {"DataInvite", DataInvite{0x0A0B0C0D0E0F1011, 42422}, msg(9, "0A0B0C0D0E0F1011 A5B6")},
        {"DataHello", DataHello{"ab", 0x0A0B0C0D0E0F1011}, msg(10, "0002 6162 0A0B0C0D0E0F1011")},
        {"FileRequest", FileRequest{3, 1, 0x100000000}, msg(11, "00000003 00000001 0000000100000000")},
        {"FileChunk", FileChunk{3, 1, 16, {1, 2, 3}},
         msg(12, "00000003 00000001 0000000000000010 00000003 010203")},
        {"TransferEnd", TransferEnd{3, "cancelled"}, msg(13, "00000003 0009 63616E63656C6C6564")},
        {"ControlRevoked", ControlRevoked{cause_taken_over}, msg(14, "01")},
        {"PairRequest", PairRequest{}, msg(15, "")},
        {"PairAccept", PairAccept{}, msg(16, "")},
        {"UserActive", UserActive{}, msg(17, "")},
        {"LockRequest", LockRequest{}, msg(18, "")},
        {"PointerLock", PointerLock{true}, msg(19, "01")},
        {"PairCommit", PairCommit{digest_counting()},
         msg(20, "000102030405060708090A0B0C0D0E0F 101112131415161718191A1B1C1D1E1F")},
        {"PairNonce", PairNonce{digest_filled(0xAA)}, msg(21, repeat("AA", 32))},
        {"PairReveal", PairReveal{digest_filled(0x5C)}, msg(22, repeat("5C", 32))},
        {"StreamOpen", StreamOpen{5, 0x77}, msg(23, "00000005 0000000000000077")},
        {"StreamOpenResult", StreamOpenResult{0x77, ""}, msg(24, "0000000000000077 0000")},
        {"StreamRead", StreamRead{0x77, 2, 0, 65536, 262144},
         msg(25, "0000000000000077 0000000000000002 00000000 0000000000010000 00040000")},
        {"StreamReadResult", StreamReadResult{2, "", {0xCA, 0xFE}},
         msg(26, "0000000000000002 0000 00000002 CAFE")},
        {"StreamClose", StreamClose{0x77, 1, "ferm\xC3\xA9"},
         msg(27, "0000000000000077 01 0006 6665726DC3A9")},
        {"OfferWithdrawn", OfferWithdrawn{5}, msg(28, "00000005")},
        {"InputEcho", InputEcho{0xDEADBEEF}, msg(29, "00000000DEADBEEF")},
    };
}

class ProtocolGolden : public testing::TestWithParam<Golden> {};

TEST_P(ProtocolGolden, DecodesEncodesAndIgnoresTrailingBytes) {
    const Golden &g = GetParam();
    auto decoded = protocol::decode_message(g.bytes);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    ASSERT_TRUE(decoded->has_value());
    EXPECT_TRUE(**decoded == g.message);

    auto encoded = protocol::encode_message(**decoded);
    ASSERT_TRUE(encoded.ok()) << encoded.error();
    EXPECT_EQ(*encoded, g.bytes);
    auto direct = protocol::encode_message(g.message);
    ASSERT_TRUE(direct.ok()) << direct.error();
    EXPECT_EQ(*direct, g.bytes);

    Bytes longer = g.bytes;
    longer.insert(longer.end(), {0xFF, 0x00, 0x13});
    auto again = protocol::decode_message(longer);
    ASSERT_TRUE(again.ok()) << again.error();
    ASSERT_TRUE(again->has_value());
    EXPECT_TRUE(**again == g.message);
}

INSTANTIATE_TEST_SUITE_P(AllTypes, ProtocolGolden, testing::ValuesIn(goldens()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ProtocolGoldenSet, CoversEveryTypeCode) {
    std::vector<bool> seen(30, false);
    for (const Golden &g : goldens()) seen[protocol::type_code(g.message)] = true;
    for (int code = 1; code <= 29; ++code) EXPECT_TRUE(seen[code]) << code;
}

struct Malformed {
    const char *name;
    Bytes bytes;
    const char *error;
};

std::vector<Malformed> malformed() {
    const std::string hello_head = "0004 0004 A5B5 0000000000002F1B 0002 6162";
    return {
        {"SevenBytes", hex("51 58 01 04 00 00 00"), "wire frame is shorter than its header"},
        {"Empty", {}, "wire frame is shorter than its header"},
        {"BadMagic", hex("51 59 01 04 00000000 0000000000000001"), "invalid wire magic"},
        {"Version2", hex("51 58 02 04 00000000 0000000000000001"), "unsupported wire format"},
        {"FlagsFirstHalf", hex("51 58 01 04 0100 0000 0000000000000001"), "unsupported wire header flags"},
        {"FlagsSecondHalf", hex("51 58 01 04 0000 0001 0000000000000001"), "unsupported wire header flags"},
        {"FlagsOnUnknownType", hex("51 58 01 2A 0000 8000"), "unsupported wire header flags"},
        {"TruncatedPing", msg(4, "00000000000001"), "truncated wire frame"},
        {"LengthPastEnd", msg(8, "00000001 0000000A 00000000 00000004 7465"), "truncated wire frame"},
        // Hello
        {"HelloVersionsReversed", msg(1, "0005 0004 A5B5 0000000000002F1B 0002 6162 0003 4D6163"),
         "invalid hello payload"},
        {"HelloPortZero", msg(1, "0004 0004 0000 0000000000002F1B 0002 6162 0003 4D6163"),
         "invalid hello payload"},
        {"HelloBlankName", msg(1, hello_head + "0003 202020"), "invalid hello payload"},
        {"HelloIdeographicSpaceName", msg(1, hello_head + "0003 E38080"), "invalid hello payload"},
        {"HelloBlankId", msg(1, "0004 0004 A5B5 0000000000002F1B 0002 0920 0003 4D6163"),
         "invalid hello payload"},
        {"HelloEmptyName", msg(1, hello_head + "0000"), "invalid identity string length"},
        {"HelloNameTooLong", msg(1, hello_head + "0401" + repeat("61", 1025)),
         "invalid identity string length"},
        {"HelloIdNotUtf8", msg(1, "0004 0004 A5B5 0000000000002F1B 0002 C328 0003 4D6163"),
         "identity string is not UTF-8"},
        {"HelloIdOverlong", msg(1, "0004 0004 A5B5 0000000000002F1B 0002 C0AF 0003 4D6163"),
         "identity string is not UTF-8"},
        {"HelloIdSurrogate", msg(1, "0004 0004 A5B5 0000000000002F1B 0003 EDA080 0003 4D6163"),
         "identity string is not UTF-8"},
        {"HelloNameMissing", msg(1, hello_head), "truncated wire frame"},
        // InputBatch
        {"BatchSequenceZero", msg(2, "0000000000000000 0001" + key_record), "invalid input batch header"},
        {"BatchCountZero", msg(2, "0000000000000001 0000"), "invalid input batch header"},
        {"BatchCount65", msg(2, "0000000000000001 0041" + key_record), "invalid input batch header"},
        {"BatchSequenceOverflow", msg(2, "FFFFFFFFFFFFFFFF 0002" + key_record + move_record),
         "input sequence overflow"},
        {"BatchMissingRecord", msg(2, "0000000000000001 0002" + key_record), "truncated wire frame"},
        {"BatchReservedSet",
         msg(2, "0000000000000001 0001"
                "00000005 00000000 00000004 00000061 00000000 00000001 00000000 00000001" +
                    repeat("00", 56)),
         "input event reserved field must be zero"},
        {"BatchUnknownKind", msg(2, "0000000000000001 0001 00000007" + repeat("00", 84)),
         "unknown input event kind"},
        {"BatchNaNCoordinate",
         msg(2, "0000000000000001 0001"
                "00000001 00000000 00000000 00000000 00000000 00000000 00000000 00000000"
                "0000000000000001 7FF8000000000000" +
                    repeat("00", 40)),
         "input event contains non-finite coordinates"},
        // InputReset
        {"ResetZero", msg(3, "0000000000000000"), "input reset sequence must be non-zero"},
        // Displays
        {"Displays17", msg(6, "0011"), "too many displays"},
        {"DisplaysTooSmall",
         msg(6, "0001 0000000000000000 0000000000000000 402E000000000000 4090E00000000000 3FF0000000000000"),
         "display must have a positive size and scale"},
        {"DisplaysNaN",
         msg(6, "0001 7FF8000000000000 0000000000000000 409E000000000000 4090E00000000000 3FF0000000000000"),
         "display geometry must be finite"},
        {"DisplaysTruncated", msg(6, "0002 0000000000000000"), "truncated wire frame"},
        // Placement
        {"PlacementFlag2", msg(7, "02 0000000000000005"), "invalid placement flag"},
        {"PlacementTenMillion", msg(7, "01 416312D000000000 0000000000000000 0000000000000005"),
         "placement offset must be finite"},
        {"PlacementNaN", msg(7, "01 0000000000000000 7FF8000000000000 0000000000000005"),
         "placement offset must be finite"},
        {"PlacementInfinity", msg(7, "01 FFF0000000000000 0000000000000000 0000000000000005"),
         "placement offset must be finite"},
        {"PlacementNoUpdated", msg(7, "00 00000005"), "truncated wire frame"},
        // ClipboardChunk: checked before its bytes are read
        {"ClipboardTotalTooLarge", msg(8, "00000001 00800001 00000000 00000000"), "invalid clipboard chunk"},
        {"ClipboardChunkTooLarge", msg(8, "00000001 00800000 00000000 00010001"), "invalid clipboard chunk"},
        {"ClipboardPastTotal", msg(8, "00000001 0000000A 00000008 00000004 74657874"),
         "invalid clipboard chunk"},
        {"ClipboardOffsetWraps", msg(8, "00000001 00800000 FFFFFFFF 00000002 0000"),
         "invalid clipboard chunk"},
        // DataInvite, FileChunk, TransferEnd
        {"DataInvitePortZero", msg(9, "0000000000000001 0000"), "data link port must not be zero"},
        {"FileChunkTooLarge", msg(12, "00000001 00000000 0000000000000000 00010001"), "file chunk too large"},
        {"TransferEndReasonTooLong", msg(13, "00000001 0101"), "cancel reason too long"},
        {"TransferEndReasonNotUtf8", msg(13, "00000001 0001 FF"), "cancel reason is not UTF-8"},
        {"TransferEndReasonTruncated", msg(13, "00000001 0004 6162"), "truncated wire frame"},
        // Flags
        {"ControlRevoked2", msg(14, "02"), "invalid control revoke flag"},
        {"PointerLock2", msg(19, "02"), "invalid pointer lock flag"},
        {"PairCommitShort", msg(20, repeat("00", 31)), "truncated wire frame"},
        // Streams
        {"StreamOpenResultReasonTooLong", msg(24, "0000000000000001 0101"), "file stream reason too long"},
        {"StreamOpenResultReasonNotUtf8", msg(24, "0000000000000001 0002 E282"),
         "invalid file stream reason"},
        {"StreamReadZero", msg(25, "0000000000000001 0000000000000001 00000000 0000000000000000 00000000"),
         "invalid file read size"},
        {"StreamReadTooLarge",
         msg(25, "0000000000000001 0000000000000001 00000000 0000000000000000 00040001"),
         "invalid file read size"},
        {"StreamReadResultTooLarge", msg(26, "0000000000000001 0000 00040001"),
         "file read response too large"},
        {"StreamReadResultReasonTooLong", msg(26, "0000000000000001 0101"), "file stream reason too long"},
        {"StreamCloseDirection2", msg(27, "0000000000000001 02 0101"), "invalid stream close direction"},
        {"StreamCloseReasonTooLong", msg(27, "0000000000000001 00 0101"), "file stream reason too long"},
        {"StreamCloseReasonNotUtf8", msg(27, "0000000000000001 00 0001 80"), "invalid file stream reason"},
    };
}

class ProtocolMalformed : public testing::TestWithParam<Malformed> {};

TEST_P(ProtocolMalformed, FailsWithItsText) {
    const Malformed &m = GetParam();
    auto decoded = protocol::decode_message(m.bytes);
    ASSERT_FALSE(decoded.ok());
    EXPECT_EQ(decoded.error(), m.error);
}

INSTANTIATE_TEST_SUITE_P(Table, ProtocolMalformed, testing::ValuesIn(malformed()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ProtocolDecode, UnknownTypesAreEmptyWhateverTheBody) {
    for (int type : {0, 30, 42, 255}) {
        for (const std::string &body : {std::string(""), std::string("FFFFFFFF"), repeat("00", 100)}) {
            auto decoded = protocol::decode_message(msg(type, body));
            ASSERT_TRUE(decoded.ok()) << type << ": " << decoded.error();
            EXPECT_FALSE(decoded->has_value()) << type;
        }
    }
}

TEST(ProtocolDecode, BoundaryValuesThatPass) {
    // 1024-byte identity, 256-byte reasons, an empty chunk at the end of the
    // clipboard, a blank DataHello id, a 256 KiB read result, no displays.
    const std::string id1024 = repeat("61", 1024);
    auto hello =
        protocol::decode_message(msg(1, "0004 0004 A5B5 0000000000000001 0400" + id1024 + "0001 61"));
    ASSERT_TRUE(hello.ok()) << hello.error();
    EXPECT_EQ(std::get<protocol::Hello>(**hello).device_id.size(), 1024u);

    auto end = protocol::decode_message(msg(13, "00000001 0100" + repeat("7A", 256)));
    ASSERT_TRUE(end.ok()) << end.error();
    EXPECT_EQ(std::get<protocol::TransferEnd>(**end).reason.size(), 256u);

    auto empty_reason = protocol::decode_message(msg(24, "0000000000000001 0000"));
    ASSERT_TRUE(empty_reason.ok());
    EXPECT_EQ(std::get<protocol::StreamOpenResult>(**empty_reason).reason, "");

    auto chunk = protocol::decode_message(msg(8, "00000001 0000000A 0000000A 00000000"));
    ASSERT_TRUE(chunk.ok()) << chunk.error();
    EXPECT_TRUE(std::get<protocol::ClipboardChunk>(**chunk).data.empty());

    auto blank = protocol::decode_message(msg(10, "0002 2020 0000000000000001"));
    ASSERT_TRUE(blank.ok()) << blank.error();
    EXPECT_EQ(std::get<protocol::DataHello>(**blank).device_id, "  ");

    Bytes result = msg(26, "0000000000000001 0000 00040000");
    result.resize(result.size() + 262144, 0x42);
    auto read = protocol::decode_message(result);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_EQ(std::get<protocol::StreamReadResult>(**read).data.size(), 262144u);

    auto none = protocol::decode_message(msg(6, "0000"));
    ASSERT_TRUE(none.ok()) << none.error();
    EXPECT_TRUE(std::get<protocol::Displays>(**none).displays.empty());

    // A NaN passes the f64 primitive; only message checks refuse it.
    const Bytes nan_bits = hex("7FF8000000000000");
    protocol::Decoder d(nan_bits);
    auto nan = d.f64();
    ASSERT_TRUE(nan.ok());
    EXPECT_TRUE(std::isnan(*nan));
}

TEST(ProtocolDecoder, OffsetOverflowAndTruncation) {
    const Bytes bytes = hex("01 02 03");
    protocol::Decoder d(bytes);
    ASSERT_TRUE(d.u8().ok());
    auto huge = d.take(std::numeric_limits<std::size_t>::max());
    ASSERT_FALSE(huge.ok());
    EXPECT_EQ(huge.error(), "wire frame offset overflow");
    auto u32 = d.u32();
    ASSERT_FALSE(u32.ok());
    EXPECT_EQ(u32.error(), "truncated wire frame");
    // A failed read leaves the cursor where it was.
    auto u16 = d.u16();
    ASSERT_TRUE(u16.ok());
    EXPECT_EQ(*u16, 0x0203);
}

struct Refused {
    const char *name;
    WireMessage message;
    const char *error;
};

// Test names carry the case's name; gtest would otherwise print the raw bytes.
void PrintTo(const Refused &r, std::ostream *os) { *os << r.name; }

std::vector<Refused> refused() {
    using namespace protocol;
    QxInputEvent bad_kind = key_down();
    bad_kind.kind = 9;
    QxInputEvent nan_scroll = pointer_move();
    nan_scroll.scroll_y = std::numeric_limits<double>::quiet_NaN();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {
        {"HelloVersionRange", Hello{5, 4, 1, 1, "a", "b"}, "invalid protocol version range"},
        {"HelloEmptyId", Hello{4, 4, 1, 1, "", "b"}, "invalid identity string length"},
        {"HelloLongName", Hello{4, 4, 1, 1, "a", std::string(1025, 'n')}, "invalid identity string length"},
        {"HelloNameNotUtf8", Hello{4, 4, 1, 1, "a", "\xFF"}, "identity string is not UTF-8"},
        {"DataHelloEmptyId", DataHello{"", 1}, "invalid identity string length"},
        {"BatchSequenceZeroFirst", InputBatch{0, {}}, "input sequence must be non-zero"},
        {"BatchEmpty", InputBatch{1, {}}, "invalid input batch size"},
        {"Batch65", InputBatch{1, std::vector<QxInputEvent>(65, key_down())}, "invalid input batch size"},
        {"BatchBadKind", InputBatch{1, {key_down(), bad_kind}}, "unknown input event kind"},
        {"BatchNaN", InputBatch{1, {nan_scroll}}, "input event contains non-finite coordinates"},
        {"ResetZero", InputReset{0}, "input reset sequence must be non-zero"},
        {"Displays17",
         Displays{std::vector<arrangement::Display>(17, arrangement::Display{0, 0, 100, 100, 1})},
         "too many displays"},
        {"DisplayZeroScale", Displays{{arrangement::Display{0, 0, 100, 100, 0}}},
         "display must have a positive size and scale"},
        {"PlacementNaN", Placement{arrangement::Offset{nan, 0}, 1}, "placement offset must be finite"},
        {"PlacementTenMillion", Placement{arrangement::Offset{0, -1e7}, 1},
         "placement offset must be finite"},
        {"ClipboardPastTotal", ClipboardChunk{1, 3, 0, {1, 2, 3, 4}}, "invalid clipboard chunk"},
        {"ClipboardChunkTooLarge", ClipboardChunk{1, 1 << 20, 0, Bytes(65537)}, "invalid clipboard chunk"},
        {"FileChunkTooLarge", FileChunk{1, 0, 0, Bytes(65537)}, "file chunk too large"},
        {"StreamReadZero", StreamRead{1, 1, 0, 0, 0}, "invalid file read size"},
        {"StreamReadTooLarge", StreamRead{1, 1, 0, 0, 262145}, "invalid file read size"},
        {"StreamReadResultTooLarge", StreamReadResult{1, "", Bytes(262145)}, "file read response too large"},
        {"ControlRevoked2", ControlRevoked{2}, "invalid control revoke flag"},
        {"StreamCloseDirection2", StreamClose{1, 2, ""}, "invalid stream close direction"},
    };
}

class ProtocolRefused : public testing::TestWithParam<Refused> {};

TEST_P(ProtocolRefused, EncoderFailsWithItsText) {
    auto encoded = protocol::encode_message(GetParam().message);
    ASSERT_FALSE(encoded.ok());
    EXPECT_EQ(encoded.error(), GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(Table, ProtocolRefused, testing::ValuesIn(refused()),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(ProtocolEncode, UncheckedFieldsAreWrittenAsGiven) {
    // The peer refuses these, but the sender's own values are not second-guessed.
    auto hello = protocol::encode_message(protocol::Hello{4, 4, 0, 1, " ", " "});
    ASSERT_TRUE(hello.ok()) << hello.error();
    auto invite = protocol::encode_message(protocol::DataInvite{1, 0});
    ASSERT_TRUE(invite.ok()) << invite.error();
    EXPECT_EQ(*invite, msg(9, "0000000000000001 0000"));
}

std::string reason_of(const Bytes &encoded) {
    auto decoded = protocol::decode_message(encoded);
    EXPECT_TRUE(decoded.ok()) << decoded.error();
    return std::get<protocol::TransferEnd>(**decoded).reason;
}

TEST(ProtocolEncode, ReasonsKeepTheirFirst64Characters) {
    const std::string hundred = repeat("abcdefghij", 10);
    auto cut = protocol::encode_message(protocol::TransferEnd{1, hundred});
    ASSERT_TRUE(cut.ok());
    EXPECT_EQ(reason_of(*cut), hundred.substr(0, 64));

    const std::string emoji = "\xF0\x9F\x98\x80";  // U+1F600, 4 bytes
    auto wide = protocol::encode_message(protocol::StreamClose{1, 0, repeat(emoji, 70)});
    ASSERT_TRUE(wide.ok());
    EXPECT_EQ(*wide, msg(27, "0000000000000001 00 0100" + repeat("F09F9880", 64)));

    // Bytes that are not UTF-8 would make the peer refuse the message; each
    // becomes U+FFFD instead.
    auto broken = protocol::encode_message(protocol::TransferEnd{1, "a\xFF"
                                                                    "b\xE2\x82"});
    ASSERT_TRUE(broken.ok());
    EXPECT_EQ(reason_of(*broken), "a\xEF\xBF\xBD"
                                  "b\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(ProtocolHello, BuildsThisDevicesHello) {
    const protocol::Hello hello = protocol::hello(42420, 0x2F1B, "id-1", "Desk");
    EXPECT_EQ(hello, (protocol::Hello{4, 4, 42420, 0x2F1B, "id-1", "Desk"}));
}

// --- Frames ---

TEST(ProtocolFrame, LengthPrefixBounds) {
    struct Case {
        const char *prefix;
        const char *error;  // nullptr: accepted
    };
    for (const Case &c : std::vector<Case>{{"00000000", "invalid frame length: 0"},
                                           {"00000001", nullptr},
                                           {"00100000", nullptr},
                                           {"00100001", "invalid frame length: 1048577"},
                                           {"FFFFFFFF", "invalid frame length: 4294967295"}}) {
        const Bytes prefix = hex(c.prefix);
        auto length = protocol::frame_length(std::span<const std::uint8_t, 4>(prefix.data(), 4));
        if (c.error) {
            ASSERT_FALSE(length.ok()) << c.prefix;
            EXPECT_EQ(length.error(), c.error);
        } else {
            EXPECT_TRUE(length.ok()) << c.prefix;
        }
    }
}

TEST(ProtocolFrame, EncodeFramePrefixesTheLength) {
    auto frame = protocol::encode_frame(protocol::Ping{0x1122334455667788});
    ASSERT_TRUE(frame.ok());
    EXPECT_EQ(*frame, hex("00000010 515801040000 0000 1122334455667788"));
    auto refused = protocol::encode_frame(protocol::InputReset{0});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "input reset sequence must be non-zero");
}

TEST(ProtocolFrame, ReaderCutsAStreamFedByteByByte) {
    const Bytes stream = hex("00000010 5158010400000000 1122334455667788"
                             "00000008 5158010F00000000"
                             "0000000C 5158012A00000000 DEADBEEF");
    protocol::FrameReader reader;
    std::vector<Bytes> frames;
    for (std::uint8_t byte : stream) {
        auto used = reader.feed({&byte, 1});
        ASSERT_TRUE(used.ok()) << used.error();
        ASSERT_EQ(*used, 1u);
        if (reader.frame_ready()) frames.push_back(reader.take_frame());
    }
    EXPECT_FALSE(reader.in_body());
    EXPECT_FALSE(reader.in_prefix());
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], msg(4, "1122334455667788"));
    EXPECT_EQ(frames[1], msg(15, ""));
    auto unknown = protocol::decode_message(frames[2]);
    ASSERT_TRUE(unknown.ok());
    EXPECT_FALSE(unknown->has_value());
}

TEST(ProtocolFrame, ReaderStopsAtTheEndOfEachFrame) {
    const Bytes stream = hex("00000008 5158011000000000 00000008 5158011100000000");
    protocol::FrameReader reader;
    auto used = reader.feed(stream);
    ASSERT_TRUE(used.ok());
    EXPECT_EQ(*used, 12u);
    ASSERT_TRUE(reader.frame_ready());
    // Nothing more is taken until the frame is collected.
    auto idle = reader.feed(std::span(stream).subspan(12));
    ASSERT_TRUE(idle.ok());
    EXPECT_EQ(*idle, 0u);
    EXPECT_EQ(reader.take_frame(), msg(16, ""));
    auto rest = reader.feed(std::span(stream).subspan(12));
    ASSERT_TRUE(rest.ok());
    EXPECT_EQ(*rest, 12u);
    EXPECT_EQ(reader.take_frame(), msg(17, ""));
}

TEST(ProtocolFrame, ReaderReportsBadLengthsAndWhereTheStreamStopped) {
    protocol::FrameReader zero;
    const Bytes zero_prefix = hex("00000000 51");
    auto failed = zero.feed(zero_prefix);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "invalid frame length: 0");
    auto still = zero.feed(zero_prefix);  // the error sticks
    ASSERT_FALSE(still.ok());
    EXPECT_EQ(still.error(), "invalid frame length: 0");

    protocol::FrameReader large;
    auto too_large = large.feed(hex("00100001"));
    ASSERT_FALSE(too_large.ok());
    EXPECT_EQ(too_large.error(), "invalid frame length: 1048577");

    protocol::FrameReader partial;
    ASSERT_TRUE(partial.feed(hex("0000")).ok());
    EXPECT_TRUE(partial.in_prefix());
    EXPECT_FALSE(partial.in_body());
    ASSERT_TRUE(partial.feed(hex("0010 5158")).ok());
    EXPECT_TRUE(partial.in_body());
    EXPECT_FALSE(partial.frame_ready());

    // The largest frame is accepted.
    protocol::FrameReader largest;
    Bytes big = hex("00100000");
    big.resize(4 + 1048576, 0);
    auto used = largest.feed(big);
    ASSERT_TRUE(used.ok()) << used.error();
    EXPECT_TRUE(largest.frame_ready());
    EXPECT_EQ(largest.take_frame().size(), 1048576u);
}

}  // namespace
