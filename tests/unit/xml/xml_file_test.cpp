// LoadFile and WriteTextFile: UTF-8 on disk, the byte-order mark left in as text,
// result messages, failures with the C runtime's error text, and UTF-16 paths.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "xml/xml_document.h"

namespace qyx {
namespace {

namespace fs = std::filesystem;

// Each test writes raw bytes into its own scratch directory, lets XmlDocument load them or write
// them back, and compares text, result message and bytes on disk. Expected strings are kept in
// UTF-8, so this helper converts the document's UTF-16 before each such comparison. The fixture
// supplies the paths and the binary file access, which keeps line ends and marks exactly as given.
std::string U8(std::u16string_view s) {
    return Utf16ToUtf8(s);
}

class XmlFiles : public testing::Test {
  protected:
    void SetUp() override {
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::temp_directory_path() / (std::string("qyx_xml_") + info->name());
        // Clears what a run that ended before TearDown may have left, so no test sees old files.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        // The error_code overload reports failure through ec, so a file that can't be removed does
        // not throw out of the teardown.
        fs::remove_all(dir_, ec);
    }
    std::u16string Path(std::u16string_view name) const {
        return (dir_ / fs::path(std::u16string(name))).u16string();
    }
    static void Write(const std::u16string& path, const std::string& bytes) {
        // The temporary stream is closed at the end of this statement, so the bytes are on disk
        // before a test loads the file.
        std::ofstream(fs::path(path), std::ios::binary) << bytes;
    }
    static std::string Read(const std::u16string& path) {
        std::ifstream in(fs::path(path), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static std::string Cut(const char* error) {
        std::string s = error;
        // Without a line break find_first_of gives npos and the whole text is kept.
        return s.substr(0, s.find_first_of("\r\n"));
    }
    fs::path dir_;
};

TEST_F(XmlFiles, LoadsUtf8WithAndWithoutMark) {
    struct Case {
        const char* bytes;
        const char* message;
    } cases[] = {
        {"<a>\xC3\xA9</a>", "9 bytes to 8 wide chars"},
        {"\xEF\xBB\xBF<a>\xC3\xA9</a>", "12 bytes to 9 wide chars"},
        {"\xEF\xBB\xBF<a/><b/>", "11 bytes to 9 wide chars, Root element has sibling"},
        // Offsets in messages count UTF-16 units, not file bytes.
        {"<a>\xC3\xA9</b></a>",
         "13 bytes to 12 wide chars, No start tag for end tag 'b' at offset 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::u16string path = Path(u"in.xml");
        Write(path, c.bytes);
        XmlDocument doc;
        // A comma appears in a message only when a parse error follows the two counts, so it
        // decides the expected result.
        EXPECT_EQ(doc.LoadFile(path), std::strchr(c.message, ',') == nullptr);
        EXPECT_EQ(U8(doc.ResultText()), c.message);
        EXPECT_EQ(U8(doc.GetText()), c.bytes);
        ASSERT_TRUE(doc.FindElement(u"a"));
    }
}

TEST_F(XmlFiles, MarkIsTextAheadOfRoot) {
    const std::u16string path = Path(u"bom.xml");
    Write(path, "\xEF\xBB\xBF<r><x>1</x></r>");
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(path));
    EXPECT_EQ(doc.GetText()[0], u'\uFEFF');
    ASSERT_TRUE(doc.FindElement(u"r"));
    doc.EnterElement();
    ASSERT_TRUE(doc.FindElement(u"x"));
    EXPECT_EQ(U8(doc.GetElementText()), "1");
}

TEST_F(XmlFiles, EmptyFileParsesAsEmptyDocument) {
    const std::u16string path = Path(u"empty.xml");
    Write(path, "");
    XmlDocument doc;
    EXPECT_FALSE(doc.LoadFile(path));
    EXPECT_EQ(U8(doc.ResultText()), "0 bytes to 0 wide chars, Empty document");
}

TEST_F(XmlFiles, MissingFileKeepsDocument) {
    // The text loaded before must survive a failed open; only the result message changes.
    XmlDocument doc(u"<keep/>");
    EXPECT_FALSE(doc.LoadFile(Path(u"missing.xml")));
    EXPECT_EQ(U8(doc.ResultText()), Cut(std::strerror(ENOENT)));
    EXPECT_EQ(U8(doc.GetText()), "<keep/>");
}

TEST_F(XmlFiles, WritesUtf8WithoutMark) {
    const std::u16string path = Path(u"out.xml");
    // These 43 bytes exceed the 40 written next, so a write that did not truncate would leave a
    // tail.
    Write(path, "a much longer previous content that must go");
    std::u16string result;
    // The text has 31 ASCII characters. The other three take 1 + 1 + 2 = 4 UTF-16 units, making
    // 35, and 2 + 3 + 4 = 9 bytes, making 40.
    const std::u16string text = u"<?xml version=\"1.0\"?>\n<a>é中\U0001F600</a>\r\n";
    ASSERT_TRUE(XmlDocument::WriteTextFile(path, text, &result));
    EXPECT_EQ(Read(path), U8(text));
    EXPECT_EQ(U8(result), "35 wide chars to 40 bytes");

    ASSERT_TRUE(XmlDocument::WriteTextFile(path, u"", &result));
    EXPECT_TRUE(fs::exists(fs::path(path)));
    EXPECT_EQ(fs::file_size(fs::path(path)), 0u);
    EXPECT_EQ(U8(result), "0 wide chars to 0 bytes");
    EXPECT_TRUE(XmlDocument::WriteTextFile(path, u"<x/>"));  // no result wanted
}

TEST_F(XmlFiles, UncreatableFileFails) {
    // The initial value shows that a failed write replaces the result too.
    std::u16string result = u"untouched";
    EXPECT_FALSE(XmlDocument::WriteTextFile(Path(u"no/such/dir.xml"), u"<a/>", &result));
    EXPECT_EQ(U8(result), Cut(std::strerror(ENOENT)));
}

TEST_F(XmlFiles, NonAsciiPathRoundTrip) {
    const std::u16string path = Path(u"设置_é.xml");
    ASSERT_TRUE(XmlDocument::WriteTextFile(path, u"<设置 v=\"1\"/>"));
    XmlDocument doc;
    ASSERT_TRUE(doc.LoadFile(path));
    ASSERT_TRUE(doc.FindElement(u"设置"));
    EXPECT_EQ(U8(doc.GetAttribute(u"v")), "1");
}

}  // namespace
}  // namespace qyx
