// Sending and receiving clipboard snapshots over data links.
#include <cctype>

#include "clipboard_sizes.h"
#include "runtime_fixture.h"
#include "spare_text.h"

namespace {

using clipboard::Clipboard;
using Bytes = std::vector<std::uint8_t>;
using clipboard_test::of_encoded_size;

Clipboard text(const std::string &value) {
    return Clipboard{{{"text/plain", Bytes(value.begin(), value.end())}}};
}

// Every type that names files, each as written, in capitals, with a parameter, and with
// blanks, other capitals and a parameter.
std::vector<std::string> file_list_spellings() {
    std::vector<std::string> out;
    for (std::string_view type : cliptypes::file_list_types()) {
        std::string upper(type), mixed(type);
        for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        mixed[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[0])));
        mixed[mixed.find('/') + 1] =
            static_cast<char>(std::toupper(static_cast<unsigned char>(mixed[mixed.find('/') + 1])));
        out.push_back(std::string(type));
        out.push_back(upper);
        out.push_back(std::string(type) + ";charset=utf-8");
        out.push_back(" " + mixed + " ; x=y");
    }
    return out;
}

class ClipboardSync : public runtime_test::RuntimeFixture {
protected:
    void SetUp() override {
        config.clipboard = true;
        make_runtime();
    }

    // An admitted peer session (this device accepted it) with its greeting drained.
    FakeSession admitted(const std::string &peer, std::uint64_t capabilities = with_clipboard) {
        return RuntimeFixture::admitted(peer, capabilities);
    }

    static std::vector<protocol::ClipboardChunk> drain(transport::BulkQueue &bulk) {
        std::vector<protocol::ClipboardChunk> out;
        while (auto m = bulk.pop()) out.push_back(std::get<protocol::ClipboardChunk>(*m));
        return out;
    }

    // The clipboard the chunks carry, reassembled and checked for order.
    static Clipboard reassemble(const std::vector<protocol::ClipboardChunk> &chunks) {
        Bytes all;
        for (const auto &c : chunks) {
            EXPECT_EQ(c.transfer, chunks.front().transfer);
            EXPECT_EQ(c.offset, all.size());
            all.insert(all.end(), c.data.begin(), c.data.end());
        }
        EXPECT_EQ(all.size(), chunks.front().total);
        auto clip = Clipboard::decode(all);
        EXPECT_TRUE(clip.ok());
        return clip ? *clip : Clipboard{};
    }

    // Delivers a clipboard on a data link as the peer would, cut in 64 KiB chunks.
    void deliver(std::uint64_t link, std::uint32_t transfer, const Bytes &form) {
        std::size_t offset = 0;
        do {
            std::size_t n = std::min<std::size_t>(65'536, form.size() - offset);
            rt->message(link,
                        protocol::ClipboardChunk{transfer, static_cast<std::uint32_t>(form.size()),
                                                 static_cast<std::uint32_t>(offset),
                                                 Bytes(form.begin() + offset, form.begin() + offset + n)},
                        transport::Permit{});
            offset += n;
        } while (offset < form.size());
    }

    // This device's input goes to `peer`: control has moved there.
    void drive(const std::string &peer) {
        QxInputEvent key{};
        key.kind = 5;
        key.code = 0x04;
        rt->platform_input({input::SetTarget{peer}, key});
        ASSERT_EQ(rt->remote_control().driven_peer(), peer);
    }
    // The peer of `s` takes control of this device with a key press (its batch numbered
    // `sequence`).
    void taken_over_by(FakeSession &s, std::uint64_t sequence = 1) {
        QxInputEvent key{};
        key.kind = 5;
        key.code = 0x04;
        rt->message(s.id, protocol::InputBatch{sequence, {key}}, transport::Permit{});
        ASSERT_TRUE(rt->sessions().find(s.id)->remote_input.active);
    }
    // Control comes home; the input target stays as it was.
    void come_home() { rt->platform_input({input::Reset{}}); }

    std::vector<std::string> error_messages() {
        std::vector<std::string> out;
        for (auto &e : events_named("error")) out.push_back(e["message"]);
        return out;
    }
};

TEST_F(ClipboardSync, SendsToTheDrivenPeerInChunksOnce) {
    auto p = admitted("p-peer");
    auto link = add_data_link(p.id);
    drive("p-peer");
    struct Case {
        std::size_t size;
        std::size_t chunks;
    } cases[] = {{11, 1}, {65'536, 1}, {65'537, 2}, {3 * 65'536 + 5, 4}};
    std::uint8_t fill = 1;
    for (const auto &c : cases) {
        clear_events();
        Clipboard clip = of_encoded_size(c.size, fill++);
        rt->set_clipboard(clip);
        auto chunks = drain(*link.bulk);
        ASSERT_EQ(chunks.size(), c.chunks) << c.size;
        EXPECT_EQ(chunks.back().data.size(), c.size - (c.chunks - 1) * 65'536);
        EXPECT_EQ(reassemble(chunks), clip);
        auto sent_events = events_named("clipboard_sent");
        ASSERT_EQ(sent_events.size(), 1u);
        EXPECT_EQ(sent_events[0]["peer_id"], "p-peer");
        EXPECT_EQ(sent_events[0]["size"], c.size);

        // The same clipboard again sends nothing.
        clear_events();
        rt->set_clipboard(clip);
        EXPECT_TRUE(drain(*link.bulk).empty());
        EXPECT_TRUE(events_named("clipboard_sent").empty());
    }
}

TEST_F(ClipboardSync, NewerSnapshotReplacesQueuedChunks) {
    auto p = admitted("p-peer");
    auto link = add_data_link(p.id);
    drive("p-peer");
    rt->set_clipboard(of_encoded_size(5 * 65'536, 1));
    EXPECT_EQ(link.bulk->size(), 5u);
    Clipboard newer = text("newer");
    rt->set_clipboard(newer);
    auto chunks = drain(*link.bulk);
    ASSERT_EQ(chunks.size(), 1u);
    EXPECT_EQ(chunks[0].transfer, 2u);
    EXPECT_EQ(reassemble(chunks), newer);
}

TEST_F(ClipboardSync, SelectsTargetControllersAndOwedPeers) {
    auto p = admitted("p-peer");          // driven
    auto q = admitted("q-peer");          // neither driving nor driven
    auto r = admitted("r-peer", 0x2F1B);  // without the clipboard capability
    auto pl = add_data_link(p.id);
    auto ql = add_data_link(q.id);
    auto rl = add_data_link(r.id);
    drive("p-peer");
    rt->set_clipboard(text("one"));
    EXPECT_EQ(drain(*pl.bulk).size(), 1u);
    EXPECT_TRUE(drain(*ql.bulk).empty());

    // q takes control of this device: the next change goes to q, and no longer to p, which
    // this device stopped driving.
    taken_over_by(q);
    rt->set_clipboard(text("two"));
    EXPECT_TRUE(drain(*pl.bulk).empty());
    EXPECT_EQ(reassemble(drain(*ql.bulk)), text("two"));

    // A peer without the clipboard capability gets nothing even when driven.
    drive("r-peer");
    rt->sync_clipboard(r.id);
    EXPECT_TRUE(drain(*rl.bulk).empty());
    EXPECT_FALSE(rt->sessions().find(r.id)->clipboard_pending);
}

TEST_F(ClipboardSync, ACopyToldJustAfterTheDriverLeftFollowsIt) {
    // The host tells of a copy only once it has read it: the driver may have left by then.
    auto p = admitted("p-peer");
    auto q = admitted("q-peer");
    auto pl = add_data_link(p.id);
    auto ql = add_data_link(q.id);
    std::uint64_t sequence = 100;
    const auto q_drives_then_leaves = [&] {
        taken_over_by(q, ++sequence);
        rt->message(q.id, protocol::InputReset{++sequence}, transport::Permit{});
        ASSERT_FALSE(rt->sessions().find(q.id)->remote_input.active);
        drain(*ql.bulk);
    };

    q_drives_then_leaves();
    advance(std::chrono::milliseconds(2900));
    rt->set_clipboard(text("copied as q left"));
    EXPECT_EQ(reassemble(drain(*ql.bulk)), text("copied as q left"));
    // Owed that one change only: the next stays here.
    rt->set_clipboard(text("copied here later"));
    EXPECT_TRUE(drain(*ql.bulk).empty());

    // Told after the moment: it stays here.
    q_drives_then_leaves();
    advance(std::chrono::milliseconds(3100));
    rt->set_clipboard(text("long after"));
    EXPECT_TRUE(drain(*ql.bulk).empty());

    // Control moved on since (this device drives p): it goes to p alone.
    q_drives_then_leaves();
    drive("p-peer");
    drain(*pl.bulk);
    rt->set_clipboard(text("while driving p"));
    EXPECT_EQ(reassemble(drain(*pl.bulk)), text("while driving p"));
    EXPECT_TRUE(drain(*ql.bulk).empty());
}

TEST_F(ClipboardSync, StaysHomeUntilControlMovesToThePeer) {
    // Admission presets the input target, and it stays after control comes home: neither
    // is driving.
    auto p = admitted("p-peer");
    auto link = add_data_link(p.id);
    ASSERT_EQ(rt->remote_control().input_target(), "p-peer");
    rt->set_clipboard(text("copied at home"));
    rt->set_clipboard(text("a password"));
    EXPECT_TRUE(drain(*link.bulk).empty());
    EXPECT_TRUE(events_named("clipboard_sent").empty());
    EXPECT_FALSE(rt->sessions().find(p.id)->clipboard_pending);

    // Control moves there: the newest clipboard goes along, once.
    drive("p-peer");
    EXPECT_EQ(reassemble(drain(*link.bulk)), text("a password"));
    rt->set_clipboard(text("while driving"));
    EXPECT_EQ(reassemble(drain(*link.bulk)), text("while driving"));

    // Home again, with the target still set: a new copy stays here until the next move.
    come_home();
    ASSERT_EQ(rt->remote_control().input_target(), "p-peer");
    ASSERT_FALSE(rt->remote_control().driven_peer());
    rt->set_clipboard(text("another secret"));
    EXPECT_TRUE(drain(*link.bulk).empty());
    drive("p-peer");
    EXPECT_EQ(reassemble(drain(*link.bulk)), text("another secret"));
    EXPECT_EQ(events_named("clipboard_sent").size(), 3u);
}

TEST_F(ClipboardSync, WaitsForTheDataLinkAndResendsOnTheNextOne) {
    auto p = admitted("p-peer");
    drive("p-peer");
    rt->set_clipboard(text("early"));
    EXPECT_TRUE(rt->sessions().find(p.id)->clipboard_pending);
    EXPECT_TRUE(events_named("clipboard_sent").empty());

    auto link = add_data_link(p.id);
    EXPECT_EQ(reassemble(drain(*link.bulk)), text("early"));
    EXPECT_FALSE(rt->sessions().find(p.id)->clipboard_pending);
    EXPECT_EQ(events_named("clipboard_sent").size(), 1u);

    // A closed link forgets what was sent: the next link gets the snapshot again.
    rt->close_data_link(link.id, "peer closed");
    auto again = add_data_link(p.id);
    EXPECT_TRUE(drain(*again.bulk).empty());
    rt->sync_clipboard(p.id);
    EXPECT_EQ(reassemble(drain(*again.bulk)), text("early"));
}

TEST_F(ClipboardSync, NothingSharedWhenOffOrInvalid) {
    auto p = admitted("p-peer");
    auto link = add_data_link(p.id);
    Clipboard bad{{{"", {1}}}};
    rt->set_clipboard(bad);
    EXPECT_EQ(error_messages(),
              std::vector<std::string>{"clipboard not shared: invalid clipboard MIME type"});
    EXPECT_FALSE(rt->clipboard_sync().snapshot());
    rt->set_clipboard(Clipboard{});
    EXPECT_FALSE(rt->clipboard_sync().snapshot());
    EXPECT_EQ(link.bulk->size(), 0u);

    config.clipboard = false;
    make_runtime();
    auto q = admitted("q-peer");
    auto ql = add_data_link(q.id);
    rt->set_clipboard(text("x"));
    EXPECT_EQ(ql.bulk->size(), 0u);
    // A peer's chunks are dropped while sharing is off.
    deliver(ql.id, 1, text("y").encode());
    EXPECT_TRUE(events_named("clipboard").empty());
}

TEST_F(ClipboardSync, FileListsNeverLeaveWhateverTheirSpelling) {
    const auto spellings = file_list_spellings();
    ASSERT_GE(spellings.size(), 4u * 9);
    for (bool files : {false, true}) {
        config.files = files;
        make_runtime();
        auto p = admitted("p-peer");
        auto link = add_data_link(p.id);
        drive("p-peer");
        for (const auto &mime : spellings) {
            Clipboard clip{{{"text/plain", {'a'}},
                            {mime, {'f', 'i', 'l', 'e', ':', '/', '/', '/', 'x'}},
                            {"text/html", {'b'}}}};
            rt->set_clipboard(clip);
            pump();  // with files on, the offer build for /x fails and the rest is shared
            Clipboard expected{{{"text/plain", {'a'}}, {"text/html", {'b'}}}};
            EXPECT_EQ(reassemble(drain(*link.bulk)), expected) << mime << " files " << files;
            rt->set_clipboard(text("reset"));
            drain(*link.bulk);
        }
        // Only the exact types are filtered.
        Clipboard other{{{"text/uri-listx", {'k'}}, {"x-special/gnome-copied", {'l'}}}};
        rt->set_clipboard(other);
        EXPECT_EQ(reassemble(drain(*link.bulk)), other);
    }
}

TEST_F(ClipboardSync, APeersFileListsAreDroppedWhateverTheirSpelling) {
    auto p = admitted("p-peer");
    auto link = add_data_link(p.id);
    std::uint32_t transfer = 0;
    for (const auto &mime : file_list_spellings()) {
        clear_events();
        const std::string listed = "copy\nfile:///etc/passwd";
        Clipboard clip{{{"text/plain", {'t'}}, {mime, Bytes(listed.begin(), listed.end())}}};
        deliver(link.id, ++transfer, clip.encode());
        auto got = events_named("clipboard");
        ASSERT_EQ(got.size(), 1u) << mime;
        EXPECT_EQ(got[0]["formats"], (Clipboard{{clip.formats[0]}}).to_json()) << mime;
        // Nor does the list stay in the snapshot that follows control to another peer.
        EXPECT_EQ(*rt->clipboard_sync().snapshot(), (Clipboard{{clip.formats[0]}}).encode()) << mime;
    }
}

TEST_F(ClipboardSync, ReceivesAPeerClipboardAndDoesNotEchoIt) {
    auto p = admitted("p-peer");
    auto q = admitted("q-peer");
    auto pl = add_data_link(p.id);
    auto ql = add_data_link(q.id);
    Clipboard clip = of_encoded_size(200'000, 3);
    clip.formats.push_back({"text/plain", {'h', 'i'}});
    clip.formats.push_back({"Text/URI-List; charset=utf-8", {'f', ':', '/', '/', '/', 'e', 't', 'c'}});
    deliver(pl.id, 7, clip.encode());

    Clipboard shown{{clip.formats[0], clip.formats[1]}};
    auto got = events_named("clipboard");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["peer_id"], "p-peer");
    EXPECT_EQ(got[0]["formats"], shown.to_json());

    // The host puts what it was shown on its clipboard: not sent back to p, though this
    // device drives it. q then takes control of this device, and the host puts it there
    // again: to q, which drives this device; the snapshot follows control.
    drive("p-peer");
    rt->set_clipboard(shown);
    EXPECT_EQ(pl.bulk->size(), 0u);
    taken_over_by(q);
    rt->set_clipboard(shown);
    EXPECT_EQ(pl.bulk->size(), 0u);
    EXPECT_EQ(reassemble(drain(*ql.bulk)), shown);
}

TEST_F(ClipboardSync, ReassemblyFaults) {
    auto p = admitted("p-peer");
    auto link = add_data_link(p.id);
    Bytes form = of_encoded_size(3 * 65'536, 9).encode();
    const auto total = static_cast<std::uint32_t>(form.size());
    const auto chunk_at = [&](std::uint32_t transfer, std::uint32_t offset, std::uint32_t announced = 0) {
        Bytes data(form.begin() + offset, form.begin() + offset + 65'536);
        rt->message(link.id, protocol::ClipboardChunk{transfer, announced ? announced : total, offset, data},
                    transport::Permit{});
    };
    const std::string prefix = "clipboard not received: ";

    // Not starting at 0 leaves the reception in progress alone.
    chunk_at(1, 0);
    chunk_at(2, 65'536);
    chunk_at(1, 65'536);
    chunk_at(1, 131'072);
    EXPECT_EQ(error_messages(),
              std::vector<std::string>{prefix + "clipboard transfer does not start at offset 0"});
    EXPECT_EQ(events_named("clipboard").size(), 1u);

    struct Case {
        const char *name;
        std::function<void()> feed;
        std::string error;
    } cases[] = {
        {"skipped chunk",
         [&] {
             chunk_at(3, 0);
             chunk_at(3, 131'072);
         },
         prefix + "clipboard chunk out of order"},
        {"repeated chunk",
         [&] {
             chunk_at(4, 0);
             chunk_at(4, 0);
         },
         prefix + "clipboard chunk out of order"},
        {"other total",
         [&] {
             chunk_at(5, 0);
             chunk_at(5, 65'536, total + 1);
         },
         prefix + "clipboard chunk out of order"},
        {"undecodable",
         [&] {
             rt->message(link.id, protocol::ClipboardChunk{6, 3, 0, {0, 1, 0}}, transport::Permit{});
         },
         prefix + "truncated clipboard"},
    };
    for (const auto &c : cases) {
        clear_events();
        c.feed();
        EXPECT_EQ(error_messages(), std::vector<std::string>{c.error}) << c.name;
        EXPECT_FALSE(rt->sessions().find(p.id)->incoming_clipboard) << c.name;
    }

    // After an out-of-order fault the rest of that transfer is refused; a new transfer
    // at offset 0 replaces a half-received one.
    clear_events();
    chunk_at(7, 0);
    chunk_at(8, 0);
    chunk_at(8, 65'536);
    chunk_at(8, 131'072);
    EXPECT_TRUE(error_messages().empty());
    EXPECT_EQ(events_named("clipboard").size(), 1u);
}

TEST_F(ClipboardSync, ManifestWithFilesOffShowsTheRest) {
    auto p = admitted("p-peer");
    auto link = add_data_link(p.id);
    Clipboard clip{{{"application/x-mavrole-files", {'{', '}'}}, {"text/plain", {'t'}}}};
    deliver(link.id, 1, clip.encode());
    auto got = events_named("clipboard");
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["formats"], (Clipboard{{clip.formats[1]}}).to_json());
}

}  // namespace

// Encoding and decoding run off the main loop, one job at a time; the newest clipboard wins.
TEST_F(ClipboardSync, WorkOffTheMainLoopKeepsTheNewestClipboard) {
    std::vector<std::function<void()>> queued;
    run_clipboard = [&](std::function<void()> job) { queued.push_back(std::move(job)); };
    make_runtime();
    const auto run_queued = [&] {
        for (auto &job : queued) job();
        queued.clear();
        pump();
    };
    auto p = admitted("p-peer");
    auto link = add_data_link(p.id);
    drive("p-peer");

    // Two peer clipboards in a row both reach the host, in order; the second is the snapshot.
    deliver(link.id, 1, text("first").encode());
    deliver(link.id, 2, text("second").encode());
    EXPECT_TRUE(events_named("clipboard").empty());
    run_queued();
    auto shown = events_named("clipboard");
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1]["formats"], text("second").to_json());
    EXPECT_EQ(*rt->clipboard_sync().snapshot(), text("second").encode());

    // A local copy while a peer's clipboard is still being decoded is newer: it wins.
    clear_events();
    deliver(link.id, 3, text("theirs").encode());
    rt->set_clipboard(text("mine"));
    run_queued();
    EXPECT_TRUE(events_named("clipboard").empty());
    EXPECT_EQ(*rt->clipboard_sync().snapshot(), text("mine").encode());
    EXPECT_EQ(reassemble(drain(*link.bulk)), text("mine"));

    // Of two local copies in a row only the newer one is sent.
    rt->set_clipboard(text("one"));
    rt->set_clipboard(text("two"));
    run_queued();
    EXPECT_EQ(events_named("clipboard_sent").size(), 2u);  // "mine", then "two"
    EXPECT_EQ(reassemble(drain(*link.bulk)), text("two"));
}

TEST_F(ClipboardSync, AHostTextLeavesItsStorageToTheNextUntilTheCoreIsQuiet) {
    std::vector<std::function<void()>> queued;
    run_clipboard = [&](std::function<void()> job) { queued.push_back(std::move(job)); };
    make_runtime();
    auto &kept = spare::clipboard_text();
    kept.drop();
    std::string json = Json{{"formats", of_encoded_size(2 << 20, 7).to_json()}}.dump();
    const std::size_t capacity = json.capacity();
    rt->set_clipboard_json(std::move(json));
    while (!queued.empty()) {
        auto jobs = std::move(queued);
        queued.clear();
        for (auto &job : jobs) job();
        pump();
    }
    // Read: its storage waits for the next text the host hands over, emptied.
    std::string next = kept.take();
    EXPECT_GE(next.capacity(), capacity);
    EXPECT_TRUE(next.empty());
    kept.keep(std::move(next));
    // A second of quiet: it goes back with the rest of the memory.
    advance(std::chrono::seconds(2));
    rt->return_memory_when_quiet();
    EXPECT_LT(kept.take().capacity(), spare::Text::least);
}

// The host's text is read and checked on the clipboard queue; in command order, the newest
// clipboard wins and nothing is lost to a peer that control moves to meanwhile.
TEST_F(ClipboardSync, HostTextIsReadOffTheMainLoopAndTheNewestWins) {
    std::vector<std::function<void()>> queued;
    run_clipboard = [&](std::function<void()> job) { queued.push_back(std::move(job)); };
    make_runtime();
    const auto run_queued = [&] {
        while (!queued.empty()) {
            auto jobs = std::move(queued);
            queued.clear();
            for (auto &job : jobs) job();
            pump();
        }
    };
    const auto json_of = [](const Clipboard &clip) { return Json{{"formats", clip.to_json()}}.dump(); };
    auto p = admitted("p-peer");
    auto link = add_data_link(p.id);

    // Set while the previous one is still being checked: only the newer one arrives.
    drive("p-peer");
    rt->set_clipboard_json(json_of(of_encoded_size(3 * 65'536, 4)));
    rt->set_clipboard_json(json_of(text("newer")));
    EXPECT_TRUE(drain(*link.bulk).empty());
    run_queued();
    EXPECT_EQ(reassemble(drain(*link.bulk)), text("newer"));
    EXPECT_EQ(events_named("clipboard_sent").size(), 1u);

    // Control moves to the peer while the text is read: it is owed the new clipboard.
    come_home();
    rt->set_clipboard_json(json_of(text("read while control moved")));
    drive("p-peer");
    EXPECT_TRUE(rt->sessions().find(p.id)->clipboard_pending);
    run_queued();
    EXPECT_EQ(reassemble(drain(*link.bulk)), text("read while control moved"));

    // A peer's clipboard still being decoded loses to a later local one, and the reverse.
    clear_events();
    deliver(link.id, 1, text("theirs").encode());
    rt->set_clipboard_json(json_of(text("mine")));
    run_queued();
    EXPECT_TRUE(events_named("clipboard").empty());
    EXPECT_EQ(reassemble(drain(*link.bulk)), text("mine"));
    rt->set_clipboard_json(json_of(text("mine again")));
    deliver(link.id, 2, text("theirs, later").encode());
    run_queued();
    EXPECT_EQ(events_named("clipboard").size(), 1u);
    EXPECT_EQ(*rt->clipboard_sync().snapshot(), text("theirs, later").encode());

    // Faults are error events, and no snapshot stays; a superseded text says nothing.
    struct Case {
        std::string json;
        std::string error;
    } cases[] = {
        {"{\"formats\":", "invalid JSON"},
        {"\"p\xc3\"", "clipboard JSON is not UTF-8"},
        {R"({"formats":{}})", "clipboard JSON needs a \"formats\" array"},
        {R"({"formats":[{"mime":"text/plain","data":"YQ"}]})", "clipboard data is not base64"},
        {R"({"formats":[{"mime":"","data":"YQ=="}]})", "invalid clipboard MIME type"},
    };
    for (const auto &c : cases) {
        clear_events();
        rt->set_clipboard_json(c.json);
        EXPECT_FALSE(rt->clipboard_sync().snapshot()) << c.json;
        run_queued();
        EXPECT_EQ(error_messages(), std::vector<std::string>{"clipboard not shared: " + c.error}) << c.json;
        EXPECT_FALSE(rt->clipboard_sync().snapshot()) << c.json;
        EXPECT_TRUE(drain(*link.bulk).empty()) << c.json;
    }
    clear_events();
    rt->set_clipboard_json("not JSON");
    rt->set_clipboard_json(json_of(text("fine")));
    run_queued();
    EXPECT_TRUE(error_messages().empty());
    EXPECT_EQ(reassemble(drain(*link.bulk)), text("fine"));
}

// Input records and the control that moves with the pointer never wait for a clipboard:
// while the host's 8 MiB text is read and encoded off the main loop, and while its chunks
// wait on the data link, a key and a return home leave on the session at once.
TEST_F(ClipboardSync, InputAndControlLeaveWhileAClipboardIsEncodedAndQueued) {
    std::vector<std::function<void()>> queued;
    run_clipboard = [&](std::function<void()> job) { queued.push_back(std::move(job)); };
    make_runtime();
    auto p = admitted("p-peer");
    auto link = add_data_link(p.id);
    drive("p-peer");
    const auto records = [&] {
        std::size_t n = 0;
        auto *session = rt->sessions().find(p.id);
        while (auto m = session->connection.input->pop_message())
            if (auto *b = std::get_if<input::OutboundBatch>(&*m)) n += b->events.size();
        return n;
    };
    const auto control_sent = [&] {
        std::size_t n = 0;
        for (protocol::WireMessage m; p.control->try_recv(m) == chan::RecvStatus::Item;) ++n;
        return n;
    };
    records();
    control_sent();
    QxInputEvent key{};
    key.kind = 5;
    key.code = 0x05;

    rt->set_clipboard_json(Json{{"formats", of_encoded_size(8'380'416, 3).to_json()}}.dump());
    ASSERT_FALSE(queued.empty());  // its reading waits, off the main loop
    rt->platform_input({key});
    EXPECT_EQ(records(), 1u);
    // Read and encoded: its chunks wait on the data link, the next key does not.
    while (!queued.empty()) {
        auto jobs = std::move(queued);
        queued.clear();
        for (auto &job : jobs) job();
        pump();
    }
    ASSERT_EQ(events_named("clipboard_sent").size(), 1u);
    rt->platform_input({key});
    EXPECT_EQ(records(), 1u);
    // Control comes home with the chunks still unsent: the session says so at once.
    come_home();
    const bool told =
        rt->sessions().find(p.id)->connection.input->pop_message().has_value() || control_sent() > 0;
    EXPECT_TRUE(told);
    EXPECT_FALSE(drain(*link.bulk).empty());
}
