// The SSPI logon adapter's first leg under Wine. No domain, no Kerberos ticket and no
// NTLM helper here, so no handshake can complete; what can be shown is that the first
// leg gives the token its package's format asks for, or a clear refusal (no context, or
// Next false), and returns.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "platform/proxy_settings.h"

namespace qyx {
namespace {

TEST(ProxyLogonWine, FirstLegGivesATokenOrAClearRefusal) {
    struct Case {
        const char16_t* package;
        std::string tokenStart;  // how a first token of the package begins
    } cases[] = {
        {u"NTLM", std::string("NTLMSSP\0\x01\0\0\0", 12)},  // a negotiate message
        {u"Negotiate", "\x60"},                             // an SPNEGO token
    };
    for (const auto& c : cases) {
        const std::string name(c.package,
                               c.package + std::char_traits<char16_t>::length(c.package));
        SCOPED_TRACE(name);
        std::unique_ptr<ProxyLogon> logon = SystemProxySettings().Logon(c.package, u"proxy.test");
        if (!logon) {
            RecordProperty(name, "no context");
            continue;
        }
        std::string token;
        const DWORD start = GetTickCount();
        const bool first = logon->Next("", token);
        EXPECT_LT(GetTickCount() - start, 30000u);
        RecordProperty(name, first ? "token of " + std::to_string(token.size()) + " bytes"
                                   : "first leg refused");
        if (!first) continue;
        ASSERT_FALSE(token.empty());
        EXPECT_EQ(token.substr(0, c.tokenStart.size()), c.tokenStart);
        // With no challenge, a context under way cannot go on.
        EXPECT_FALSE(logon->Next("", token));
    }
}

}  // namespace
}  // namespace qyx
