#include <gtest/gtest.h>

#include "json_reader.h"
#include "model.h"

namespace {

// Reads and validates a configuration text: "" on success, "read" when it does not
// read, else the validation message.
std::string check(const std::string &text) {
    auto config = model::read_config_text(text);
    if (!config) return "read";
    auto valid = config->validate();
    return valid ? "" : valid.error();
}

std::string doc(const std::string &members) { return R"({"device_id":"d1")" + members + "}"; }

std::string fingerprint(char c, int n) { return std::string(n, c); }

}  // namespace

TEST(Model, ConfigDocuments) {
    std::string addresses32 = "[", addresses33;
    for (int i = 0; i < 32; ++i) addresses32 += std::string(i ? "," : "") + "\"h\"";
    addresses33 = addresses32 + ",\" \"]";
    addresses32 += "]";
    std::string unpaired1025 = "[";
    for (int i = 0; i < 1025; ++i)
        unpaired1025 += std::string(i ? "," : "") + "\"u" + std::to_string(i) + "\"";
    unpaired1025 += "]";
    struct Case {
        std::string text;
        std::string want;
    } cases[] = {
        {"{}", "device_id must not be empty"},
        {doc(""), ""},
        {doc("") + " \t\r\n", ""},
        {doc("") + "x", "read"},
        {R"({"device_id":"d1")", "read"},
        {"\"d1\"", "read"},
        {R"({"device_id":"   "})", "device_id must not be empty"},
        {"{\"device_id\":\"\xe3\x80\x80\"}", "device_id must not be empty"},
        {R"({"device_id":" x "})", ""},
        {doc(R"(,"device_name":"")"), "device_name must not be empty"},
        {doc(",\"device_name\":\"" + std::string(1024, 'n') + "\""), ""},
        {doc(",\"device_name\":\"" + std::string(1024, ' ') + "n\""),
         "device identity fields must not exceed 1024 bytes"},
        {doc(R"(,"platform":"macOS")"), "platform must be android, macos, windows, linux, or unknown"},
        {doc(R"(,"platform":"linux")"), ""},
        {doc(R"(,"control_port":0)"), "ports must be non-zero"},
        {doc(R"(,"discovery_port":0)"), "ports must be non-zero"},
        {doc(R"(,"control_port":65536)"), "read"},
        {doc(R"(,"control_port":-1)"), "read"},
        {doc(R"(,"control_port":42421.0)"), "read"},
        {doc(R"(,"control_port":"42421")"), "read"},
        {doc(R"(,"capabilities":18446744073709551615)"), ""},
        {doc(R"(,"capabilities":18446744073709551616)"), "read"},
        {doc(R"(,"capabilities":1e3)"), "read"},
        {doc(R"(,"files":true,"clipboard":true)"), "files needs clipboard and download_directory"},
        {doc(R"(,"files":true,"clipboard":false,"download_directory":"/d")"),
         "files needs clipboard and download_directory"},
        {doc(R"(,"files":true,"clipboard":true,"download_directory":"")"), ""},
        {doc(R"(,"files":true,"clipboard":true,"download_directory":null)"),
         "files needs clipboard and download_directory"},
        {R"({"on_demand_files":true,"control_port":0})", "on_demand_files needs files"},
        {doc(R"(,"displays":[[0,0,10,10]])"), "display must have a positive size and scale"},
        {doc(R"(,"displays":[[0,0,1440,900],{"x":1440,"y":0,"width":1920,"height":1080,"scale":2}])"), ""},
        {doc(R"(,"placements":[{"peer_id":"p","offset":null,"updated_ms":1}])"), ""},
        {doc(R"(,"placements":[{"peer_id":"p","updated_ms":1}])"), ""},
        {doc(R"(,"placements":[{"peer_id":"p","offset":[9999999.5,0],"updated_ms":1}])"), ""},
        {doc(R"(,"placements":[{"peer_id":"p","offset":[10000000,0],"updated_ms":1}])"),
         "placement offsets must be finite"},
        {doc(R"(,"placements":[{"peer_id":"p","offset":[0,-10000000],"updated_ms":1}])"),
         "placement offsets must be finite"},
        {doc(R"(,"placements":[["p",null,5]])"), ""},
        {doc(R"(,"placements":[["p",null]])"), "read"},
        {doc(R"(,"placements":[{"peer_id":"p"}])"), "read"},
        {doc(",\"trusted_peers\":[[\"p\",\"" + fingerprint('A', 64) + "\"]]"), ""},
        {doc(",\"trusted_peers\":[{\"peer_id\":\"p\",\"fingerprint\":\"" + fingerprint('a', 63) + "\"}]"),
         "trusted peer fingerprints must be 64 hex digits"},
        {doc(",\"trusted_peers\":[[\"p\",\"" + fingerprint('g', 64) + "\"]]"),
         "trusted peer fingerprints must be 64 hex digits"},
        {doc(",\"manual_addresses\":" + addresses32), ""},
        {doc(",\"manual_addresses\":" + addresses33), "at most 32 manual addresses are allowed"},
        {doc(R"(,"manual_addresses":[1])"), "read"},
        {R"({"device_id":"a","device_id":"b"})", "read"},
        {doc(R"(,"extra":[1,{"a":null}])"), ""},
        {doc(R"(,"extra":{"a":1,"a":2})"), "read"},
        {doc(R"(,"extra":[1,)"), "read"},
        {doc(R"(,"require_pairing":"true")"), "read"},
        {doc(R"(,"modifier_map":{"super":"control"})"), ""},
        {doc(R"(,"modifier_map":{"super":"Control"})"), "read"},
        {doc(R"(,"identity_path":null)"), ""},
        {doc(R"(,"Device_id":"x")"), ""},
        {R"(["id","name","macos"])", ""},
        {R"([])", "device_id must not be empty"},
        {R"(["id","n","macos",1,2,3,{},false,false,false,null,0,[],[],null,[],true,true,[]])", ""},
        {R"(["id","n","macos",1,2,3,{},false,false,false,null,0,[],[],null,[],true,true,[],["u"]])", ""},
        {R"(["id","n","macos",1,2,3,{},false,false,false,null,0,[],[],null,[],true,true,[],[],1])", "read"},
        {doc(R"(,"unpaired_peers":["a","b"])"), ""},
        {doc(R"(,"unpaired_peers":[1])"), "read"},
        {doc(",\"unpaired_peers\":" + unpaired1025), "at most 1024 unpaired peers are allowed"},
    };
    for (const auto &c : cases) EXPECT_EQ(check(c.text), c.want) << c.text.substr(0, 200);
}

TEST(Model, ConfigDefaultsAndValues) {
    auto c = model::read_config_text(R"(["id","name","macos"])");
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->device_name, "name");
    EXPECT_EQ(c->control_port, 42421);
    EXPECT_EQ(c->discovery_port, 42420);
    EXPECT_EQ(c->capabilities, 0x2F1Bu);
    EXPECT_EQ(c->max_auto_receive_bytes, 536870912u);
    EXPECT_TRUE(c->require_pairing);  // safe default: unpaired devices wait for pairing
    EXPECT_TRUE(c->auto_connect);
    EXPECT_FALSE(c->identity_path.has_value());

    auto d = model::read_config_text(R"({"device_id":"x","download_directory":"","require_pairing":false})");
    ASSERT_TRUE(d.ok());
    EXPECT_EQ(d->download_directory, std::optional<std::string>(""));
    EXPECT_FALSE(d->require_pairing);
    EXPECT_EQ(d->platform, "unknown");
}

TEST(Model, SharedRecordForms) {
    auto parse = [](const char *text) { return *json_reader::parse(text); };
    auto display = [&](const char *text) { return model::read_display(parse(text)); };
    EXPECT_EQ(*display("[0,0,1440,900]"), (arrangement::Display{0, 0, 1440, 900, 1.0}));
    EXPECT_EQ(*display(R"({"x":0,"y":0,"width":1440,"height":900,"id":3})"),
              (arrangement::Display{0, 0, 1440, 900, 1.0}));
    EXPECT_EQ(*display("[0,0,1440,900,2]"), (arrangement::Display{0, 0, 1440, 900, 2.0}));
    EXPECT_FALSE(display("[0,0,1440]").ok());
    EXPECT_FALSE(display("[0,0,1440,900,2,7]").ok());
    EXPECT_FALSE(display(R"({"x":0,"y":0,"width":1440})").ok());
    EXPECT_FALSE(display(R"({"x":"0","y":0,"width":1440,"height":900})").ok());
    EXPECT_TRUE(display("[0,0,10,10]").ok());

    EXPECT_FALSE(model::read_offset(parse("[1,2,3]")).ok());
    EXPECT_FALSE(model::read_offset(parse(R"({"x":1})")).ok());
    EXPECT_EQ(*model::read_offset(parse(R"({"y":2,"x":1.5,"z":0})")), (arrangement::Offset{1.5, 2}));

    auto map = [&](const char *text) { return model::read_modifier_map(parse(text)); };
    using remap::Modifier;
    EXPECT_EQ(*map("{}"), remap::ModifierMap{});
    EXPECT_EQ(*map("[]"), remap::ModifierMap{});
    EXPECT_EQ(*map(R"(["alt"])"), (remap::ModifierMap{Modifier::Alt, Modifier::Control, Modifier::Alt}));
    EXPECT_EQ(*map(R"({"super":{"shift":null}})"),
              (remap::ModifierMap{Modifier::Shift, Modifier::Control, Modifier::Alt}));
    EXPECT_EQ(*map(R"({"alt":"none"})"),
              (remap::ModifierMap{Modifier::Super, Modifier::Control, Modifier::None}));
    EXPECT_FALSE(map(R"({"super":"Control"})").ok());
    EXPECT_FALSE(map(R"({"super":{"shift":1}})").ok());
    EXPECT_FALSE(map(R"(["alt","alt","alt","alt"])").ok());
    EXPECT_FALSE(json_reader::parse(R"({"super":"alt","super":"alt"})").ok());

    EXPECT_EQ(*model::read_side("bottom"), arrangement::Side::bottom);
    EXPECT_FALSE(model::read_side("Left").ok());
    EXPECT_FALSE(model::read_side("middle").ok());
}

TEST(Model, PeerObject) {
    model::Peer peer{"id1",       "Desk", "linux", "10.77.0.2", 42421, 0x2F1B, {{0, 0, 1440, 900, 1}},
                     std::nullopt};
    EXPECT_EQ(
        events::render(model::peer_json(peer)),
        R"({"address":"10.77.0.2","capabilities":12059,"displays":[{"height":900.0,"scale":1.0,"width":1440.0,"x":0.0,"y":0.0}],"id":"id1","name":"Desk","platform":"linux","port":42421})");
    peer.fingerprint = "ab";
    EXPECT_EQ(model::peer_json(peer)["fingerprint"], "ab");
}
