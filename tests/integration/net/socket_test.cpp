// The connection class on the real network adapter (POSIX natively, WinSock under
// Wine), against the loopback test server: a Shutdown from another thread ends a
// blocked Receive, a refused connect fails without waiting, and a byte exchange.
#include <gtest/gtest.h>

#include <thread>

#include "http/test_http_server.h"
#include "net/address_table.h"
#include "net/customize_socket.h"

namespace qyx {
namespace {

using test::Reply;

TEST(RealSocket, ShutdownFromAnotherThreadEndsAReceive) {
    test::TestHttpServer server;
    ASSERT_TRUE(server.Start());
    Reply stalled = Reply::Status(200, "late");
    stalled.stallAfter = 0;
    server.Route("/stall", stalled);
    AddressTable table(nullptr, u"cdn_missing.xml");
    CCustomizeSocket s(SystemNetwork(), table);
    ASSERT_TRUE(s.Connect(u"127.0.0.1", server.Port()));
    EXPECT_EQ(s.GetAddressText(), u"127.0.0.1");
    ASSERT_TRUE(s.SendText(u"GET /stall HTTP/1.1\r\n\r\n"));
    ASSERT_TRUE(server.WaitForStall(10000));
    int got = 1;
    std::thread reader([&] {
        char buf[64];
        got = s.Receive(buf, sizeof buf);  // would wait 15 s without the shutdown
    });
    s.Shutdown();
    reader.join();
    EXPECT_LE(got, 0);
    s.Close();
    server.ReleaseStalls();
}

TEST(RealSocket, RefusedConnectFailsAndDropsTheAddress) {
    uint16_t closedPort;
    {
        test::TestHttpServer gone;
        ASSERT_TRUE(gone.Start());
        closedPort = gone.Port();
    }
    AddressTable table(nullptr, u"cdn_missing.xml");
    CCustomizeSocket s(SystemNetwork(), table);
    EXPECT_FALSE(s.Connect(u"127.0.0.1", closedPort));
    EXPECT_FALSE(s.IsConnected());
    EXPECT_TRUE(table.Addresses(u"127.0.0.1").empty());
}

TEST(RealSocket, ExchangesBytes) {
    test::TestHttpServer server;
    ASSERT_TRUE(server.Start());
    server.Route("/e", Reply::Status(200, "pong"));
    AddressTable table(nullptr, u"cdn_missing.xml");
    CCustomizeSocket s(SystemNetwork(), table);
    ASSERT_TRUE(s.Connect(u"127.0.0.1", server.Port()));
    ASSERT_TRUE(s.SendText(u"GET /e HTTP/1.1\r\n\r\n"));
    std::string response;
    char buf[7];
    for (int n; (n = s.Receive(buf, sizeof buf)) > 0;) response.append(buf, static_cast<size_t>(n));
    EXPECT_FALSE(s.IsConnected());  // the server closed
    EXPECT_EQ(response.substr(response.size() - 4), "pong");
    ASSERT_TRUE(server.WaitForRequests(1, 10000));
    EXPECT_EQ(server.Requests()[0].raw, "GET /e HTTP/1.1\r\n\r\n");
}

}  // namespace
}  // namespace qyx
