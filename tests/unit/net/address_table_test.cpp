// Address table: table order, cdn.xml reading and its fallbacks to the name service,
// forgetting addresses, the least-used choice while rotating, and concurrent use.
#include "net/address_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "base/text.h"
#include "support/fakes/fake_network.h"

namespace qyx {
namespace {

using test::FakeNetwork;
using test::Ip;

// Judges an AddressTable by the addresses it hands out and by the lookups a scripted FakeNetwork
// records, so a test can tell a cdn.xml answer from a name-service one. The fixture writes the
// XML, passes its path to a table and removes the files afterwards. ResolveHost fills the table
// and counts uses, while Addresses and Order only report what is stored, so a resolve has to come
// before them. HostN names the hosts of the threaded test and takes a single digit, 0 to 9.
std::u16string HostN(int n) {
    return u"host" + std::u16string(1, static_cast<char16_t>(u'0' + n));
}

class AddressTableTest : public ::testing::Test {
  protected:
    // A cdn.xml of this test's own in the current folder.
    std::u16string WriteCdn(const std::string& xml) {
        // The count of files written so far keeps names apart within one test: the fallback test's
        // first file is cdn_FallsBackToTheNameService0.xml and its next ends in 1.
        std::string name = std::string("cdn_") +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() +
                           std::to_string(files_.size()) + ".xml";
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before a table can open the path.
        std::ofstream(name, std::ios::binary) << xml;
        files_.push_back(name);
        return FromAscii(name);
    }
    void TearDown() override {
        for (auto& f : files_) std::remove(f.c_str());
    }
    // Drops the use counts and keeps the stored order; a host that was not resolved yet gives an
    // empty list.
    static std::vector<uint32_t> Order(AddressTable& table, std::u16string_view host) {
        std::vector<uint32_t> out;
        for (auto& e : table.Addresses(host)) out.push_back(e.address);
        return out;
    }

    FakeNetwork net;
    std::vector<std::string> files_;
};

TEST(AddressText, DottedParsing) {
    struct Case {
        std::u16string_view text;
        bool ok;
        uint32_t address;
    } cases[] = {
        {u"10.0.0.2", true, Ip(10, 0, 0, 2)},
        {u"255.1.0.9", true, Ip(255, 1, 0, 9)},
        {u"300.1.1.1", false, 0},
        {u"1.2.3", false, 0},
        {u"1.2.3.4.5", false, 0},
        {u"1.2.3.x", false, 0},
        {u"", false, 0},
        {u"0.0.0.0", false, 0},
        {u"255.255.255.255", false, 0},
        {u"1..2.3", false, 0},
        {u"1234.1.1.1", false, 0},
    };
    for (const auto& c : cases) {
        // Compared only when parsing succeeds, so the test does not fix what a refused text leaves
        // here.
        uint32_t a = 0;
        EXPECT_EQ(ParseDottedAddress(c.text, a), c.ok) << ToAscii(c.text);
        if (c.ok) {
            EXPECT_EQ(a, c.address);
        }
    }
    EXPECT_EQ(DottedAddress(Ip(192, 168, 1, 20)), u"192.168.1.20");
    EXPECT_EQ(DottedAddress(0), u"0.0.0.0");
}

TEST_F(AddressTableTest, CdnFileListInTableOrderFirstOneFirst) {
    AddressTable table(&net, WriteCdn("<iplist><dl.example>"
                                      "<item>10.0.0.3</item><item> 9.0.0.3 </item>"
                                      "<item>300.1.1.1</item><item>10.0.0.2</item>"
                                      "<item>10.0.0.3</item></dl.example></iplist>"));
    EXPECT_EQ(table.ResolveHost(u"dl.example"), Ip(10, 0, 0, 2));
    // Last octet most significant; the invalid item is skipped, the duplicate kept once.
    EXPECT_EQ(Order(table, u"dl.example"),
              (std::vector<uint32_t>{Ip(10, 0, 0, 2), Ip(9, 0, 0, 3), Ip(10, 0, 0, 3)}));
    EXPECT_TRUE(net.lookups.empty());
}

TEST_F(AddressTableTest, ForgettingEveryAddressStartsOverFromTheFile) {
    AddressTable table(&net, WriteCdn("<iplist><h><item>10.0.0.2</item><item>10.0.0.3</item>"
                                      "</h></iplist>"));
    // Without rotation the first stored address is the answer, so the results below depend on what
    // was forgotten and not on use counts.
    table.SetRotate(false);
    EXPECT_EQ(table.ResolveHost(u"h"), Ip(10, 0, 0, 2));
    table.ForgetAddress(u"h", Ip(10, 0, 0, 2));
    EXPECT_EQ(table.ResolveHost(u"h"), Ip(10, 0, 0, 3));
    table.ForgetAddress(u"h", Ip(10, 0, 0, 3));
    EXPECT_TRUE(table.Addresses(u"h").empty());
    // The forgotten addresses are not remembered as bad: once the list is empty, the next resolve
    // reads both items again.
    EXPECT_EQ(table.ResolveHost(u"h"), Ip(10, 0, 0, 2));
    EXPECT_EQ(table.Addresses(u"h").size(), 2u);
    // Forgetting an unknown address or host changes nothing.
    table.ForgetAddress(u"h", Ip(1, 1, 1, 1));
    table.ForgetAddress(u"other", Ip(10, 0, 0, 2));
    EXPECT_EQ(table.Addresses(u"h").size(), 2u);
}

TEST_F(AddressTableTest, FallsBackToTheNameService) {
    struct Case {
        const char* what;
        std::string xml;  // empty: no file at all
    } cases[] = {
        {"no file", ""},
        {"not well formed", "<iplist><h><item>10.0.0.2</item></iplist"},
        {"no host element", "<iplist><other><item>10.0.0.2</item></other></iplist>"},
        {"host without items", "<iplist><h></h></iplist>"},
        {"only invalid items", "<iplist><h><item>300.1.1.1</item></h></iplist>"},
        {"other root", "<list><h><item>10.0.0.2</item></h></list>"},
    };
    for (const auto& c : cases) {
        // A network of its own per case keeps the lookup list at exactly one entry, whatever
        // earlier cases asked.
        FakeNetwork names;
        names.names[u"h"] = {Ip(10, 0, 0, 9), Ip(10, 0, 0, 8)};
        AddressTable table(&names, c.xml.empty() ? u"cdn_missing.xml" : WriteCdn(c.xml));
        EXPECT_EQ(table.ResolveHost(u"h"), Ip(10, 0, 0, 8)) << c.what;
        EXPECT_EQ(names.lookups, std::vector<std::u16string>{u"h"}) << c.what;
    }
}

TEST_F(AddressTableTest, NameServiceFailureStoresNothing) {
    // An empty host name matches no element of cdn.xml (an empty element name would
    // otherwise stand for any element, handing out another host's servers).
    AddressTable listed(&net, WriteCdn("<iplist><h><item>10.0.0.2</item></h></iplist>"));
    EXPECT_EQ(listed.ResolveHost(u""), 0u);
    EXPECT_TRUE(listed.Addresses(u"").empty());
    // Drops whatever the empty host name left in the record, so the counts below start from zero.
    net.lookups.clear();

    AddressTable table(&net, u"cdn_missing.xml");
    EXPECT_EQ(table.ResolveHost(u"nowhere"), 0u);
    EXPECT_EQ(table.ResolveHost(u"nowhere"), 0u);
    // A failure is not cached: both calls reached the name service.
    EXPECT_EQ(net.lookups.size(), 2u);
    net.names[u"nowhere"] = {Ip(127, 0, 0, 1)};
    EXPECT_EQ(table.ResolveHost(u"nowhere"), Ip(127, 0, 0, 1));
    table.Clear();
    EXPECT_TRUE(table.Addresses(u"nowhere").empty());
    EXPECT_EQ(table.ResolveHost(u"nowhere"), Ip(127, 0, 0, 1));
    // Two failed lookups, one that succeeded and one more after Clear make four.
    EXPECT_EQ(net.lookups.size(), 4u);
}

TEST_F(AddressTableTest, RotationHandsOutTheLeastUsedAddress) {
    net.names[u"h"] = {Ip(10, 0, 0, 3), Ip(10, 0, 0, 1), Ip(10, 0, 0, 2)};
    AddressTable table(&net, u"cdn_missing.xml");
    std::vector<uint32_t> got;
    // Rotation is on by default. The counts go from 0,0,0 to 1,0,0 and 1,1,0 and so on, ending at
    // 2,2,2.
    for (int i = 0; i < 6; ++i) got.push_back(table.ResolveHost(u"h"));
    const uint32_t a = Ip(10, 0, 0, 1), b = Ip(10, 0, 0, 2), c = Ip(10, 0, 0, 3);
    EXPECT_EQ(got, (std::vector<uint32_t>{a, b, c, a, b, c}));
    // After a drop the remaining counts tie and the earlier address wins.
    table.ForgetAddress(u"h", a);
    EXPECT_EQ(table.ResolveHost(u"h"), b);
    table.SetRotate(false);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(table.ResolveHost(u"h"), b);
    auto entries = table.Addresses(u"h");
    ASSERT_EQ(entries.size(), 2u);
    // Uses are counted with rotation off as well: b had 2 from the loop, 1 after the drop and 3
    // more here, while c stays at 2.
    EXPECT_EQ(entries[0].uses, 6u);
    EXPECT_EQ(entries[1].uses, 2u);
}

TEST_F(AddressTableTest, ConcurrentUseKeepsTheTableConsistent) {
    for (int h = 0; h < 4; ++h)
        net.names[HostN(h)] = {Ip(10, 0, 0, 1), Ip(10, 0, 0, 2), Ip(10, 0, 0, 3)};
    AddressTable table(&net, u"cdn_missing.xml");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop changes t while the threads run;
        // the table is shared by reference.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                std::u16string host = HostN(i % 4);
                uint32_t a = table.ResolveHost(host);
                // Threads 0 to 6 each forget on about every seventh round; thread 7 never matches
                // and only resolves, reads and switches rotation.
                if (i % 7 == t) table.ForgetAddress(host, a);
                // Thread 0 alone clears, at rounds 499, 999, 1499 and 1999, while the others may
                // be resolving the same hosts.
                if (i % 500 == 499 && t == 0) table.Clear();
                if (i % 300 == 0) table.SetRotate(t % 2 == 0);
                (void)table.Addresses(host);
            }
        });
    }
    // The checks below need every thread finished, or the lists could still change between them.
    for (auto& th : threads) th.join();
    for (int h = 0; h < 4; ++h) {
        auto entries = table.Addresses(HostN(h));
        // How many addresses survive depends on timing, and none is allowed too, so only the upper
        // bound is fixed.
        EXPECT_LE(entries.size(), 3u);
        // Strictly rising keys prove both the order and the absence of duplicates. Starting at 1
        // keeps i - 1 valid and skips empty lists.
        for (size_t i = 1; i < entries.size(); ++i)
            EXPECT_LT(AddressOrderKey(entries[i - 1].address), AddressOrderKey(entries[i].address));
    }
}

}  // namespace
}  // namespace qyx
