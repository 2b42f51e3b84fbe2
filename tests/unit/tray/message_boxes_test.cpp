// The message-box catalogue: each box's English text, caption, buttons and icon; the
// text chosen for a download result code; and the boxes shown through the port.
#include "ui/message_boxes.h"

#include <gtest/gtest.h>

#include "english_texts.h"
#include "platform/platform.h"
#include "support/fakes/fake_dialogs.h"
#include "tasks/product_manager.h"

namespace qyx {
namespace {

// These tests cover the path from a message-box kind to the answer the user gives. ComposeBox
// builds caption, flags and text from the string table, DownloadErrorBox picks a kind for a result
// code, and MessageBoxes shows the result through a dialog port. The catalogue tests compare the
// composed content directly, while the later ones use a fake port that notes each box and plays
// back scripted answers. The string table must be loaded before any text is composed.
constexpr uint32_t kQuestion = msgbox::kOkCancel | msgbox::kIconInformation;
// All boxes that offer another try share these flags, so one change here shifts the expectation of
// each of them.
constexpr uint32_t kFailure = msgbox::kRetryCancel | msgbox::kIconWarning;

TEST(MessageBoxCatalogue, EveryBoxReadsAsTheUserSeesIt) {
    EnglishTexts en;
    ASSERT_TRUE(en.loaded);
    // The code shows up in the text of DownFailed alone, padded to eight hexadecimal digits: 0x20
    // becomes 0x00000020. The other rows with a code, such as Disk with 10, read the same whatever
    // the number is.
    struct Case {
        Box box;
        int32_t code;
        const char16_t* caption;
        uint32_t flags;
        const char16_t* text;
    } cases[] = {
        {Box::Close, 0, u"Information", kQuestion,
         u"Are you sure to cancel the process? If so, the installation will be stopped."},
        {Box::Close2, 0, u"Information", kQuestion,
         u"Brandname Sample Tool installed successfully. Are you sure to close the Checkup "
         u"feature?"},
        {Box::LicenseAccept, 0, u"Information", kQuestion,
         u"Are you sure to refuse Brandname License Agreement? If so, the installation will be "
         u"stopped."},
        {Box::PathNoExist, 0, u"Error", msgbox::kOk | msgbox::kIconError,
         u"Invalid path, please re-select."},
        {Box::Installed, 0, u"Information", kQuestion,
         u"You have installed Brandname Sample Tool on your computer, do you want to overwrite "
         u"it?"},
        {Box::InstallFailed, 0, u"Warning", kFailure,
         u"Brandname Sample Tool install failed, please retry."},
        {Box::Md5, 11, u"Warning", kFailure,
         u"File download or verify failed, please download the setup file again!"},
        {Box::Disk, 10, u"Warning", kFailure,
         u"Do not have enough space. Brandname Sample Tool installed failed. Please release "
         u"more space and retry."},
        {Box::Connect, 3, u"Warning", kFailure, u"Network error, please check and retry."},
        {Box::DownFailed, 0x20, u"Warning", kFailure,
         u"Sorry! Failed to download Brandname Sample Tool. Please make sure that the network "
         u"connection is normal and download again.\r\nError Code : 0x00000020."},
        // A negative code still shows eight digits.
        {Box::DownFailed, -1, u"Warning", kFailure,
         u"Sorry! Failed to download Brandname Sample Tool. Please make sure that the network "
         u"connection is normal and download again.\r\nError Code : 0xffffffff."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.box));
        // Brand and product name are passed separately and the table's texts place them, which is
        // why the licence text can name the brand alone.
        BoxContent got = ComposeBox(c.box, en.lang, u"Brandname", u"Sample Tool", c.code);
        EXPECT_EQ(got.caption, c.caption);
        EXPECT_EQ(got.flags, c.flags);
        EXPECT_EQ(got.text, c.text);
    }
}

TEST(MessageBoxCatalogue, DownloadResultChoosesTheText) {
    // Codes 2 to 5 all count as connection trouble, while 10 and 11 have a box each. The rows on
    // either side, such as 1, 6, 9 and 12, pin the edges of those ranges; they and negative codes
    // get the general box that prints the number.
    struct Case {
        int32_t code;
        Box box;
    } cases[] = {
        {11, Box::Md5},        {10, Box::Disk},       {2, Box::Connect},
        {3, Box::Connect},     {4, Box::Connect},     {5, Box::Connect},
        {1, Box::DownFailed},  {6, Box::DownFailed},  {9, Box::DownFailed},
        {12, Box::DownFailed}, {13, Box::DownFailed}, {0x20, Box::DownFailed},
        {-1, Box::DownFailed},
    };
    for (const Case& c : cases) EXPECT_EQ(DownloadErrorBox(c.code), c.box) << c.code;
}

// A table whose fill-less text holds a literal percent sign: it must reach the box as is.
class PercentResource : public Resources {
  public:
    // Type and id are ignored, so whatever the loader asks for, it gets this one-entry table.
    std::optional<std::string> Load(std::u16string_view, int) override {
        return std::string(
            "<?xml version=\"1.0\" encoding=\"utf-8\"?><Lang>"
            "<item name=\"errmsg_connect\">100% of %s retries used</item></Lang>");
    }
};

TEST(MessageBoxCatalogue, TextWithoutFillsIsNotFormatted) {
    PercentResource res;
    CLang lang(res, 0x0409);
    // Loading must have worked first, or the comparison below would say nothing about formatting.
    ASSERT_EQ(lang.loadLangXML(u"B"), 1);
    // If this text went through a formatter, the %s would look for an argument that nobody passed.
    // Texts without fills must therefore skip that step.
    EXPECT_EQ(ComposeBox(Box::Connect, lang, u"B", u"N").text, u"100% of %s retries used");
}

struct BoxesFixture : ::testing::Test {
    EnglishTexts en;
    FakeDialogs dialogs;
    // Holds pointers to the two members above, so it has to stay below them: they are built before
    // it and destroyed after it.
    MessageBoxes boxes{&dialogs, &en.lang};
    // Only the address matters. It stands in for a window handle, and the tests just compare it.
    int window = 0;
    void* owner = &window;
    BoxesFixture() { boxes.SetOwner(owner); }
};

TEST_F(BoxesFixture, AskShowsTheBoxOwnedByTheWindowAndReturnsTheAnswer) {
    dialogs.Answer(msgbox::kIdRetry);
    // The answer scripted above is used up by this call, which is why the next one gets the fake's
    // default.
    EXPECT_EQ(boxes.Ask(Box::InstallFailed, u"Brandname", u"Sample Tool"), msgbox::kIdRetry);
    // Unscripted: the fake answers Cancel.
    EXPECT_EQ(boxes.Ask(Box::Close), msgbox::kIdCancel);
    auto shown = dialogs.Boxes();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].owner, owner);
    EXPECT_EQ(shown[0].caption, u"Warning");
    EXPECT_EQ(shown[0].flags, kFailure);
    EXPECT_EQ(shown[0].text, u"Brandname Sample Tool install failed, please retry.");
    EXPECT_EQ(shown[1].caption, u"Information");
}

TEST_F(BoxesFixture, DownloadErrorUsesTheProductOfTheManager) {
    Platform platform;
    QyxDownMgr mgr(platform);
    mgr.productBrand = u"Brandname";
    mgr.productName = u"Sample Tool";
    dialogs.Answer(msgbox::kIdOk);
    // Code 10 selects the disk-space box, and the manager supplies brand and name. The answer is
    // passed on unfiltered: OK comes back although the box offers Retry and Cancel.
    EXPECT_EQ(boxes.AskDownloadError(mgr, 10), msgbox::kIdOk);
    auto shown = dialogs.Boxes();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text,
              u"Do not have enough space. Brandname Sample Tool installed failed. Please "
              u"release more space and retry.");
}

TEST_F(BoxesFixture, ClosesOnlyAnOpenWarningOfItsWindow) {
    int other = 0;
    // Each of these two boxes matches in one respect only: the first has the right caption but
    // another owner, the second the right owner but another caption. Neither may be closed.
    dialogs.openBoxes.push_back({&other, u"", u"Warning", 0});
    dialogs.openBoxes.push_back({owner, u"", u"Information", 0});
    EXPECT_FALSE(boxes.CloseOpenWarning());
    dialogs.openBoxes.push_back({owner, u"", u"Warning", 0});
    EXPECT_TRUE(boxes.CloseOpenWarning());
    // Exactly the matching box is gone and the two others remain, so a further call again finds
    // nothing to close.
    EXPECT_EQ(dialogs.openBoxes.size(), 2u);
    EXPECT_FALSE(boxes.CloseOpenWarning());
}

TEST_F(BoxesFixture, FolderChooserIsTitledAndOwned) {
    // Just one folder is scripted, so the second call below finds the list empty, which the fake
    // treats as a cancelled dialog. The caller sees that as an empty path.
    dialogs.folders.push_back(u"C:\\Games");
    EXPECT_EQ(boxes.ChooseFolder(), u"C:\\Games");
    EXPECT_EQ(boxes.ChooseFolder(), u"");  // cancelled
    ASSERT_EQ(dialogs.folderAsks.size(), 2u);
    EXPECT_EQ(dialogs.folderAsks[0].owner, owner);
    EXPECT_EQ(dialogs.folderAsks[0].title, u"Please select the save path.");
    EXPECT_EQ(dialogs.folderAsks[0].flags, 0x51u);
}

// With no dialog port nothing can be shown, and Ask returns kIdNone instead of kIdCancel, so a
// caller can tell a missing box from a user who declined.
TEST(MessageBoxesWithoutPort, AnswerNothing) {
    EnglishTexts en;
    MessageBoxes boxes(nullptr, &en.lang);
    EXPECT_EQ(boxes.Ask(Box::Close), msgbox::kIdNone);
    EXPECT_FALSE(boxes.CloseOpenWarning());
}

}  // namespace
}  // namespace qyx
