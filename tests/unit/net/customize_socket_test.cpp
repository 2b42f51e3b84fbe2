// The connection class on a scripted network: the bounded connect and the failover
// after a time-out, and the send and receive contracts.
#include "net/customize_socket.h"

#include <gtest/gtest.h>

#include "net/address_table.h"
#include "support/fakes/fake_network.h"

namespace qyx {
namespace {

using test::FakeNetwork;
using test::Ip;

class CustomizeSocketTest : public ::testing::Test {
  protected:
    CustomizeSocketTest() : table(&net, u"cdn_missing.xml") {
        net.names[u"dl.example"] = {Ip(10, 0, 0, 2), Ip(10, 0, 0, 3)};
        table.SetRotate(false);
    }
    FakeNetwork net;
    AddressTable table;
};

TEST_F(CustomizeSocketTest, ConnectTimeOutForgetsTheAddressAndTheNextConnectFailsOver) {
    net.peers[Ip(10, 0, 0, 2)] = FakeNetwork::Peer::Silent;
    CCustomizeSocket s(net, table);
    EXPECT_FALSE(s.Connect(u"dl.example", 8080));
    EXPECT_FALSE(s.IsConnected());
    EXPECT_EQ(s.GetAddressText(), u"10.0.0.2");
    ASSERT_EQ(net.attempts.size(), 1u);
    // Six selects of one second each: about 6 s in all.
    EXPECT_EQ(net.attempts[0].writeWaits, std::vector<uint32_t>(6, 1000));
    EXPECT_EQ(net.attempts[0].port, 8080);
    ASSERT_EQ(table.Addresses(u"dl.example").size(), 1u);

    EXPECT_TRUE(s.Connect(u"dl.example", 8080));
    EXPECT_TRUE(s.IsConnected());
    EXPECT_EQ(s.GetAddressText(), u"10.0.0.3");
    EXPECT_EQ(net.attempts.back().address, Ip(10, 0, 0, 3));
}

TEST_F(CustomizeSocketTest, FailuresThatAreNoTimeOutKeepTheAddress) {
    net.peers[Ip(10, 0, 0, 2)] = FakeNetwork::Peer::Refuses;
    CCustomizeSocket s(net, table);
    EXPECT_FALSE(s.Connect(u"dl.example", 80));
    EXPECT_EQ(table.Addresses(u"dl.example").size(), 2u);

    EXPECT_FALSE(s.Connect(u"unknown.example", 80));
    EXPECT_EQ(s.GetAddressText(), u"0.0.0.0");
    EXPECT_EQ(net.attempts.size(), 1u);

    EXPECT_FALSE(s.Connect(static_cast<const char16_t*>(nullptr), 80));
    net.canCreate = false;
    net.peers.clear();
    EXPECT_FALSE(s.Connect(u"dl.example", 80));
    EXPECT_EQ(net.attempts.size(), 1u);
}

TEST_F(CustomizeSocketTest, ShutdownEndsConnectsWithoutForgettingTheAddress) {
    net.peers[Ip(10, 0, 0, 2)] = FakeNetwork::Peer::Silent;
    CCustomizeSocket s(net, table);
    s.Shutdown();
    EXPECT_FALSE(s.Connect(u"dl.example", 80));
    EXPECT_TRUE(net.attempts.empty());
    s.ClearShutdown();
    s.SetWaits({.connectSliceMs = 1000, .connectSlices = 2});
    EXPECT_FALSE(s.Connect(u"dl.example", 80));
    ASSERT_EQ(net.attempts.size(), 1u);
    EXPECT_EQ(net.attempts[0].writeWaits.size(), 2u);

    // A Shutdown that lands while the connect is being started, before the socket is
    // reachable from other threads, still fails a connect that completed at once;
    // otherwise nothing would wake the sends and receives that follow.
    s.ClearShutdown();
    net.peers.clear();
    net.connectsAtOnce = true;
    net.duringConnect = [&s] { s.Shutdown(); };
    const size_t known = table.Addresses(u"dl.example").size();
    EXPECT_FALSE(s.Connect(u"dl.example", 80));
    EXPECT_FALSE(s.IsConnected());
    EXPECT_EQ(table.Addresses(u"dl.example").size(), known);
}

TEST_F(CustomizeSocketTest, SendAndReceiveContracts) {
    CCustomizeSocket s(net, table);
    char buf[16];
    // Without a connection.
    EXPECT_EQ(s.Receive(buf, sizeof buf), -1);
    EXPECT_FALSE(s.Send("x", 1));
    EXPECT_TRUE(s.Send("x", 0));
    s.Close();
    s.Close();

    ASSERT_TRUE(s.Connect(u"dl.example", 80));
    EXPECT_TRUE(s.Send(nullptr, 5));
    EXPECT_TRUE(s.Send("abc", 0));
    EXPECT_TRUE(net.sent.empty());
    EXPECT_TRUE(s.SendText(u"GET / HTTP/1.1"));
    EXPECT_EQ(net.sent, "GET / HTTP/1.1");  // 14 bytes, no terminating zero
    EXPECT_EQ(s.Receive(nullptr, 4), -1);
    EXPECT_EQ(s.Receive(buf, -1), -1);
    EXPECT_TRUE(s.IsConnected());
    // A size of 0 reports 0 and closes.
    EXPECT_EQ(s.Receive(buf, 0), 0);
    EXPECT_FALSE(s.IsConnected());
    EXPECT_EQ(s.Receive(buf, sizeof buf), -1);

    net.incoming = "hello";
    ASSERT_TRUE(s.Connect(u"dl.example", 80));
    EXPECT_EQ(s.Receive(buf, 3), 3);
    EXPECT_EQ(s.Receive(buf, sizeof buf), 2);
    EXPECT_EQ(s.Receive(buf, sizeof buf), 0);  // peer closed
    EXPECT_FALSE(s.IsConnected());
}

TEST_F(CustomizeSocketTest, SendTextRefusesTextsOverTheLimit) {
    CCustomizeSocket s(net, table);
    ASSERT_TRUE(s.Connect(u"dl.example", 80));
    std::u16string longest(CCustomizeSocket::kMaxTextUnits, u'a');
    EXPECT_TRUE(s.SendText(longest));
    EXPECT_EQ(net.sent.size(), CCustomizeSocket::kMaxTextUnits);
    EXPECT_FALSE(s.SendText(longest + u"b"));
    EXPECT_EQ(net.sent.size(), CCustomizeSocket::kMaxTextUnits);
    // The conversion is the network's code page: one byte per unit here.
    net.sent.clear();
    EXPECT_TRUE(s.SendText(u"caf\u00e9"));
    EXPECT_EQ(net.sent, "caf\xe9");
}

}  // namespace
}  // namespace qyx
