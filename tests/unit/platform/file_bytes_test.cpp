// Whole-file reads and writes through this build's real File adapter: the bytes as
// written, a longer file replaced, UTF-16 paths, and failures with the C runtime's error
// number (natively and under Wine, where the system's codes are mapped).
#include "platform/file_bytes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace qyx {
namespace {

namespace fs = std::filesystem;

// Gives each test its own folder under the system's temporary directory, named after the test, so
// that tests do not see each other's files.
class FileBytes : public testing::Test {
  protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / (std::string("qyx_file_bytes_") + info->name());
        // Clears what a run that stopped before TearDown may have left behind.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // With an error code remove_all reports a failure here instead of throwing out of
        // TearDown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::u16string Path(std::u16string_view name) const {
        return (dir_ / fs::path(std::u16string(name))).u16string();
    }
    FileSystem& files = NativeFileSystem();
    fs::path dir_;
};

TEST_F(FileBytes, ReadsBackWhatWasWritten) {
    std::string large(40000, '\0');  // more than one read block
    // As 7 is odd, the bytes run through all 256 values before repeating, so zeros, carriage
    // returns and line feeds occur and any text translation would show.
    for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7);
    struct Case {
        const char* what;
        std::u16string name;
        std::string bytes;
    } cases[] = {
        {"text", u"a.xml", "<a>\xC3\xA9</a>\r\n"},
        {"empty", u"empty.xml", ""},
        {"large", u"large.bin", large},
        {"non-ASCII name", u"设置_é.xml", "<v/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::u16string path = Path(c.name);
        ASSERT_TRUE(WriteFileBytes(files, path, c.bytes));
        // The size is taken without ReadFileBytes, so a fault shared by reader and writer cannot
        // hide itself.
        EXPECT_EQ(fs::file_size(fs::path(path)), c.bytes.size());
        EXPECT_EQ(ReadFileBytes(files, path), c.bytes);
    }
}

TEST_F(FileBytes, WriteReplacesALongerFile) {
    const std::u16string path = Path(u"out.xml");
    ASSERT_TRUE(WriteFileBytes(files, path, "a much longer previous content that must go"));
    // Without truncation the file would now read "<x/>ch longer previous" and so on.
    ASSERT_TRUE(WriteFileBytes(files, path, "<x/>"));
    EXPECT_EQ(ReadFileBytes(files, path), "<x/>");
    ASSERT_TRUE(WriteFileBytes(files, path, ""));
    EXPECT_EQ(fs::file_size(fs::path(path)), 0u);
}

TEST_F(FileBytes, FailuresGiveTheErrorNumber) {
    int error = 0;
    EXPECT_EQ(ReadFileBytes(files, Path(u"missing.xml"), &error), std::nullopt);
    EXPECT_EQ(error, ENOENT);
    // Reset so that the ENOENT of the read above cannot pass for the result of the write.
    error = 0;
    // A missing folder is an error; the write does not create it.
    EXPECT_FALSE(WriteFileBytes(files, Path(u"no/such/dir.xml"), "<a/>", &error));
    EXPECT_EQ(error, ENOENT);
    EXPECT_EQ(ReadFileBytes(files, u""), std::nullopt);
    EXPECT_FALSE(WriteFileBytes(files, u"", "<a/>"));
}

#ifdef _WIN32
TEST_F(FileBytes, FileHeldWithoutSharingIsRefused) {
    const std::u16string path = Path(u"held.xml");
    // The handle has to stay open to the end of the test: with kShareNone it is what makes both
    // calls below fail with EACCES.
    auto held = files.Open(path, kAccessReadWrite, kShareNone, FileDisposition::kCreateAlways);
    ASSERT_TRUE(held);
    int error = 0;
    EXPECT_FALSE(WriteFileBytes(files, path, "<a/>", &error));
    EXPECT_EQ(error, EACCES);
    error = 0;
    EXPECT_EQ(ReadFileBytes(files, path, &error), std::nullopt);
    EXPECT_EQ(error, EACCES);
}
#endif

}  // namespace
}  // namespace qyx
