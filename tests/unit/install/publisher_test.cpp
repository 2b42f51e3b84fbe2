// Matching the signer against the expected publisher setting.
#include "install/publisher.h"

#include <gtest/gtest.h>

#include "base/text.h"

namespace qyx {
namespace {

// Runs one signer against a table of publisher settings. A blank setting accepts the signer;
// otherwise the whole subject, the whole common name or the key digest must agree, so "Qyx Test"
// alone fails. Letter case is ignored, and the digest may be written with colons.
TEST(PublisherMatches, SubjectCommonNameOrKeyDigest) {
    const SignerIdentity signer{u"C=DE, O=Qyx Test, CN=Qyx Test Publisher", u"Qyx Test Publisher",
                                "bc96b44efefd3e26274986a7b66b0e7cc970e6b43c3a6ec34a37132829ec89bb"};
    // The digest must be complete: one digit short fails, and so does the bare prefix.
    struct Case {
        std::u16string expected;
        bool matches;
    } cases[] = {
        {u"", true},
        {u"   ", true},
        {u"C=DE, O=Qyx Test, CN=Qyx Test Publisher", true},
        {u"c=de, o=qyx test, cn=qyx test publisher", true},
        {u"Qyx Test Publisher", true},
        {u"Qyx Test", false},
        {u"Other Test Publisher", false},
        {u"sha256:bc96b44efefd3e26274986a7b66b0e7cc970e6b43c3a6ec34a37132829ec89bb", true},
        {u"SHA256:BC:96:B4:4E:FE:FD:3E:26:27:49:86:A7:B6:6B:0E:7C:C9:70:E6:B4:3C:3A:6E:C3:4A:37:13:"
         u"28:29:EC:89:BB",
         true},
        {u"sha256:bc96b44efefd3e26274986a7b66b0e7cc970e6b43c3a6ec34a37132829ec89b", false},
        {u"sha256:", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PublisherMatches(c.expected, signer), c.matches) << ToAscii(c.expected);
    }
    // A signer without identity never matches a named publisher.
    EXPECT_FALSE(PublisherMatches(u"sha256:", SignerIdentity{}));
    // An empty common name must not count as agreement with a name that was set.
    EXPECT_FALSE(PublisherMatches(u"Qyx Test Publisher", SignerIdentity{}));
}

}  // namespace
}  // namespace qyx
