// Data links: invitation, registration of the peer's DataHello, closing, and what may
// arrive on them.
#include "runtime_fixture.h"

namespace {

using runtime_test::of_type;

class DataLinks : public runtime_test::RuntimeFixture {
protected:
    void SetUp() override {
        config.clipboard = true;
        make_runtime();
    }
};

TEST_F(DataLinks, InvitedOnlyByTheAcceptingSideWhenBothShare) {
    struct Case {
        bool clipboard;
        bool files;
        std::uint64_t peer;
        bool outgoing;
        bool invited;
    } cases[] = {
        {true, false, with_clipboard, false, true},
        {false, true, 0x2F1B | runtime::caps::files, false, true},
        {true, false, with_clipboard, true, false},   // we dialled: the peer invites
        {false, true, with_clipboard, false, false},  // files here, clipboard there
        {true, false, 0x2F1B, false, false},          // the peer shares nothing
    };
    for (const auto &c : cases) {
        config.clipboard = c.clipboard;
        config.files = c.files;
        make_runtime();
        std::vector<protocol::WireMessage> greeting;
        auto p = admitted("p-peer", c.peer, c.outgoing, &greeting);
        auto got = of_type<protocol::DataInvite>(greeting);
        ASSERT_EQ(got.size(), c.invited ? 1u : 0u) << c.clipboard << c.files << c.outgoing;
        if (c.invited) {
            EXPECT_EQ(rt->sessions().find(p.id)->invite_token, got[0].token);
        }
    }
}

TEST_F(DataLinks, ReinvitedWithANewTokenAfterFiveSeconds) {
    std::vector<protocol::WireMessage> greeting;
    auto p = admitted("p-peer", with_clipboard, false, &greeting);
    auto first = of_type<protocol::DataInvite>(greeting);
    ASSERT_EQ(first.size(), 1u);
    advance(std::chrono::milliseconds(4'900));
    rt->maintenance();
    EXPECT_TRUE(of_type<protocol::DataInvite>(sent(p)).empty());
    advance(std::chrono::milliseconds(200));
    rt->maintenance();
    auto second = of_type<protocol::DataInvite>(sent(p));
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NE(second[0].token, first[0].token);

    // The peer answers with the old token: refused; with the current one: linked.
    auto late = add_session(std::nullopt, "fp-p-peer", false, runtime_test::on_data_endpoint());
    rt->message(late.id, protocol::DataHello{"p-peer", first[0].token}, transport::Permit{});
    EXPECT_FALSE(rt->sessions().find(late.id));
    EXPECT_TRUE(rt->data_links().empty());

    auto forged = add_session(std::nullopt, "fp-other", false, runtime_test::on_data_endpoint());
    rt->message(forged.id, protocol::DataHello{"p-peer", second[0].token}, transport::Permit{});
    EXPECT_FALSE(rt->sessions().find(forged.id));
    EXPECT_TRUE(rt->data_links().empty());

    auto good = add_session(std::nullopt, "fp-p-peer", false, runtime_test::on_data_endpoint());
    rt->message(good.id, protocol::DataHello{"p-peer", second[0].token}, transport::Permit{});
    ASSERT_TRUE(rt->data_links().contains(good.id));
    EXPECT_EQ(rt->sessions().find(p.id)->data_link, good.id);
    EXPECT_FALSE(rt->sessions().find(p.id)->invite_token);
    // The host hears of the link only now: nothing told it of the unanswered invitations.
    auto up = events_named("data_link");
    ASSERT_EQ(up.size(), 1u);
    EXPECT_EQ(up[0]["peer_id"], "p-peer");
    EXPECT_EQ(up[0]["up"], true);

    // Linked: no more invitations.
    advance(std::chrono::seconds(10));
    rt->maintenance();
    EXPECT_TRUE(of_type<protocol::DataInvite>(sent(p)).empty());
}

TEST_F(DataLinks, DispatchTable) {
    auto p = admitted("p-peer", with_clipboard);
    using M = protocol::WireMessage;
    struct Case {
        const char *name;
        M message;
        bool closes;
    } cases[] = {
        {"hello", protocol::hello(1, with_clipboard, "p-peer", "P"), false},
        {"file request", protocol::FileRequest{1, 0, 0}, false},
        {"ping", protocol::Ping{1}, true},
        {"input batch", protocol::InputBatch{1, {}}, true},
        {"input reset", protocol::InputReset{1}, true},
        {"data hello", protocol::DataHello{"p-peer", 1}, true},
        {"data invite", protocol::DataInvite{1, 2}, true},
        {"pair request", protocol::PairRequest{}, true},
        {"displays", protocol::Displays{}, true},
    };
    for (auto &c : cases) {
        clear_events();
        rt->sync_clipboard(p.id);
        auto link = add_data_link(p.id);
        rt->message(link.id, std::move(c.message), transport::Permit{});
        auto unavailable = events_named("files_unavailable");
        EXPECT_EQ(rt->data_links().contains(link.id), !c.closes) << c.name;
        // Told even though nothing was offered on the link.
        ASSERT_EQ(unavailable.size(), c.closes ? 1u : 0u) << c.name;
        ASSERT_TRUE(rt->sessions().find(p.id)) << c.name;  // the session stays up
        if (c.closes) {
            EXPECT_EQ(unavailable[0]["peer_id"], "p-peer");
            EXPECT_FALSE(rt->sessions().find(p.id)->data_link) << c.name;
        } else {
            rt->close_data_link(link.id, "test");
        }
    }
}

// A link that carried only the clipboard's text still tells that its files are gone: the
// host decides whether that means anything to it.
TEST_F(DataLinks, ClosingTheSessionClosesItsLink) {
    auto p = admitted("p-peer", with_clipboard);
    auto link = add_data_link(p.id);
    rt->close_session(p.id, "local request", true);
    EXPECT_TRUE(rt->data_links().empty());
    auto unavailable = events_named("files_unavailable");
    ASSERT_EQ(unavailable.size(), 1u);
    EXPECT_EQ(unavailable[0]["peer_id"], "p-peer");
    auto links = events_named("data_link");
    ASSERT_EQ(links.size(), 2u);
    EXPECT_EQ(links[0]["up"], true);
    EXPECT_EQ(links[1]["peer_id"], "p-peer");
    EXPECT_EQ(links[1]["up"], false);
    (void)link;
}

}  // namespace
