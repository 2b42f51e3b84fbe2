// Resume shortcut: its name and contents, and the answers when COM, the desktop or the
// shortcut itself is missing.
#include "install/resume_shortcut.h"

#include <gtest/gtest.h>

#include "support/fakes/fake_links.h"

namespace qyx {
namespace {

TEST(ResumeShortcut, PointsAtTheRunningInstallerAndIsRemovedAgain) {
    FakeLinks links;
    EXPECT_TRUE(createResumeShortcut(links, u"SampleSetup.exe", u"C:\\Downloads"));
    const std::u16string link = u"C:\\Users\\me\\Desktop\\SampleSetup.exe.lnk";
    ASSERT_EQ(links.links.count(link), 1u);
    EXPECT_EQ(links.links[link].target, u"C:\\Downloads\\SampleSetup.exe");
    EXPECT_EQ(links.links[link].folder, u"C:\\Downloads");

    EXPECT_TRUE(deleteResumeShortcut(links, u"C:\\Downloads\\SampleSetup.exe"));
    EXPECT_TRUE(links.links.empty());
    EXPECT_TRUE(links.removed.empty());
}

TEST(ResumeShortcut, MissingPiecesAreSilent) {
    FakeLinks links;
    // Missing shortcut: the shell operation fails, a plain delete is tried, false.
    EXPECT_FALSE(deleteResumeShortcut(links, u"C:\\Downloads\\SampleSetup.exe"));
    EXPECT_EQ(links.removed,
              std::vector<std::u16string>{u"C:\\Users\\me\\Desktop\\SampleSetup.exe.lnk"});
    // A renamed installer looks for its own name only.
    createResumeShortcut(links, u"SampleSetup.exe", u"C:\\Downloads");
    EXPECT_FALSE(deleteResumeShortcut(links, u"C:\\Downloads\\Renamed.exe"));
    EXPECT_EQ(links.links.size(), 1u);

    links.desktop.reset();
    EXPECT_TRUE(createResumeShortcut(links, u"SampleSetup.exe", u"C:\\Downloads"));
    EXPECT_TRUE(deleteResumeShortcut(links, u"C:\\Downloads\\SampleSetup.exe"));

    links.comReady = false;
    links.desktop = u"C:\\Desktop";
    EXPECT_FALSE(createResumeShortcut(links, u"SampleSetup.exe", u"C:\\Downloads"));
}

}  // namespace
}  // namespace qyx
