// The shared HTTP, URL and file-name helpers.
#include "download/file_names.h"
#include "net/http_text.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "platform/file.h"

namespace qyx {
namespace {

// Runs the helpers over tables of inputs and expected results, with N turning UTF-16 text into the
// narrow form that failure messages need. The header and URL helpers work on text alone, while the
// file-name helpers that need a disk get FakeFiles, which keeps folders and file sizes in memory.
// Where a helper reports success and fills an output, the tables mostly compare that output for
// accepted input only. The ReserveFile test is the one whose steps build on each other, since they
// share one store and its failure switches.
std::string N(std::u16string_view s) {
    return ToAscii(s);
}

// Folders that exist, and a file store for ReserveFile with injectable failures.
class FakeFiles : public FileSystem {
  public:
    // Matched by exact text and kept apart from files, so "C:\\Temp" is a folder here and
    // "C:\\Temp\\" is not.
    std::set<std::u16string> folders;
    // Maps a path to its size; no contents are kept.
    std::map<std::u16string, int64_t> files;
    // failCreate makes Open return null, and failSize makes SetSize refuse after a successful
    // Open, so the two stages can fail separately.
    bool failCreate = false, failSize = false;
    // Share mode and disposition of each Open, recorded before its outcome is decided, so failed
    // attempts are listed too.
    std::vector<std::pair<unsigned, FileDisposition>> opens;

    // Holds a path and a reference to the store instead of a size, so results outlive the handle,
    // but the handle must not outlive the store.
    class FakeFile : public File {
      public:
        FakeFile(FakeFiles& fs, std::u16string p) : fs_(fs), path_(std::move(p)) {}
        bool Read(void*, size_t, size_t*) override { return false; }
        bool Write(const void*, size_t) override { return false; }
        bool Seek(int64_t) override { return true; }
        bool ReadAt(int64_t, void*, size_t, size_t*) override { return false; }
        bool WriteAt(int64_t, const void*, size_t) override { return false; }
        bool SetSize(int64_t size) override {
            // The entry made by Open stays behind with size 0, so removing it is left to the
            // caller.
            if (fs_.failSize) return false;
            fs_.files[path_] = size;
            return true;
        }
        // Indexing adds a missing entry, so asking a still open file for its size after Delete
        // would bring the path back as empty.
        int64_t Size() override { return fs_.files[path_]; }
        bool Flush() override { return true; }

      private:
        FakeFiles& fs_;
        std::u16string path_;
    };

    std::unique_ptr<File> Open(std::u16string_view path, unsigned, unsigned share,
                               FileDisposition d) override {
        opens.emplace_back(share, d);
        std::u16string p(path);
        // Only kCreateNew minds an existing file; any other disposition goes on to the next line
        // and leaves the path empty.
        if (failCreate || (d == FileDisposition::kCreateNew && files.count(p))) return nullptr;
        files[p] = 0;
        return std::make_unique<FakeFile>(*this, p);
    }
    bool Exists(std::u16string_view p) override { return files.count(std::u16string(p)) > 0; }
    bool IsDirectory(std::u16string_view p) override {
        return folders.count(std::u16string(p)) > 0;
    }
    bool Delete(std::u16string_view p) override { return files.erase(std::u16string(p)) > 0; }
    bool Rename(std::u16string_view, std::u16string_view, bool) override { return false; }
    bool SetAttributes(std::u16string_view, unsigned) override { return false; }
    int64_t FreeSpace(std::u16string_view) override { return -1; }
    std::optional<std::array<uint16_t, 4>> FileVersion(std::u16string_view) override {
        return std::nullopt;
    }
};

TEST(HeaderHelpers, TakeFirstLine) {
    std::u16string text = u"HTTP/1.1 200 OK\r\nA: b\r\n";
    EXPECT_EQ(TakeFirstLine(text), u"HTTP/1.1 200 OK");
    EXPECT_EQ(text, u"A: b\r\n");
    std::u16string noEnd = u"HTTP/1.1 206 Partial";
    // Without a line end nothing is taken and the text stays whole, so an incomplete line is not
    // mistaken for a finished one.
    EXPECT_EQ(TakeFirstLine(noEnd), u"");
    EXPECT_EQ(noEnd, u"HTTP/1.1 206 Partial");
}

TEST(HeaderHelpers, FindHeaderValue) {
    // Names are passed with their colon and matched in any letter case. Blanks before the colon
    // and around the value are dropped, the value keeps its case, and an absent field gives an
    // empty text.
    struct Case {
        std::u16string_view header, name, value;
    } cases[] = {
        {u"HTTP/1.1 200 OK\r\nServer: x\r\nContent-Length: 1234", u"content-length:", u"1234"},
        {u"HTTP/1.1 200 OK\r\nCONTENT-LENGTH: 5\r\nA: b", u"content-length:", u"5"},
        {u"HTTP/1.1 200 OK\r\nX:1\r\n", u"Content-Length:", u""},
        // Only a whole field name at the start of a line answers.
        {u"HTTP/1.1 302 Found\r\nContent-Location: /a\r\nLocation: /b\r\n", u"location:", u"/b"},
        {u"HTTP/1.1 200 OK\r\nX-Stored-Content-Length: 1000\r\nContent-Length: 7",
         u"content-length:", u"7"},
        {u"HTTP/1.1 200 OK\r\nContent-Length-Old: 9\r\nX: content-length: 3", u"content-length:",
         u""},
        {u"HTTP/1.1 200 OK\r\nContent-Length \t: 12 ", u"content-length:", u"12"},
        {u"HTTP/1.1 302 Found\r\nLocation:   /Mixed/Case \r\n", u"location:", u"/Mixed/Case"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FindHeaderValue(c.header, c.name), c.value) << N(c.header);
}

TEST(HeaderHelpers, SizesAndContentRanges) {
    // Both ends are inclusive and last must be below total: 0-99/100 is the longest range of 100
    // bytes, so 0-100/100 is refused, while 5-5 is one byte. A total of "*" becomes -1, and one
    // too large for 64 bits is held at INT64_MAX.
    struct Case {
        std::u16string_view value;
        bool ok;
        int64_t first, last, total;
    } cases[] = {
        {u"bytes 0-1048575/33554432", true, 0, 1048575, 33554432},
        {u"BYTES 5-5/*", true, 5, 5, -1},
        {u"bytes 10-9/100", false, 0, 0, 0},
        {u"bytes 0-100/100", false, 0, 0, 0},
        {u"bytes */100", false, 0, 0, 0},
        {u"bytes -1-5/100", false, 0, 0, 0},
        {u"bytes 0-5/99999999999999999999", true, 0, 5, INT64_MAX},
        {u"items 0-5/100", false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        ContentRange r;
        ASSERT_EQ(ParseContentRange(c.value, r), c.ok) << N(c.value);
        // A refused range has no fields to compare; the zeros in those rows are not looked at.
        if (!c.ok) continue;
        EXPECT_EQ(r.first, c.first);
        EXPECT_EQ(r.last, c.last);
        EXPECT_EQ(r.total, c.total);
    }
    int64_t v = 0;
    EXPECT_TRUE(ParseSize(u" 9223372036854775807 ", v));
    EXPECT_EQ(v, INT64_MAX);
    // Trailing letters refuse the whole text, unlike StatusCodeOf, which reads the leading 2 of
    // "2x0".
    EXPECT_FALSE(ParseSize(u"12abc", v));
    EXPECT_FALSE(ParseSize(u"-1", v));
    EXPECT_FALSE(ParseSize(u"", v));
}

TEST(HeaderHelpers, StatusCode) {
    // The code is the number after the first run of spaces in the first line. The 200 in "X 200"
    // is on the next line and does not count, and 0 means no code was found.
    struct Case {
        std::u16string_view header;
        int code;
    } cases[] = {
        {u"HTTP/1.1 200 OK\r\nA: b", 200},
        {u"HTTP/1.1   302   Found\r\n", 302},
        {u"HTTP/1.1 206", 206},
        {u"HTTP/1.0 404 Not Found", 404},
        {u"HTTP/1.1\r\nX 200", 0},
        {u"HTTP/1.1 OK 200\r\n", 0},
        {u"", 0},
        {u"HTTP/1.1 2x0", 2},
    };
    for (const auto& c : cases) EXPECT_EQ(StatusCodeOf(c.header), c.code) << N(c.header);
}

TEST(UrlHelpers, PercentDecode) {
    // An escape without a hex digit after the percent sign stays as it is, while in "%4G" the 4
    // alone gives the value and the G is consumed. Each escape makes one unit, so "%e4%b8" gives
    // two units and is not joined as UTF-8. A decoded zero refuses the text.
    struct Case {
        std::u16string_view in;
        bool ok;
        std::u16string_view out;
    } cases[] = {
        {u"%41bc", true, u"Abc"},  {u"100%", true, u"100%"}, {u"%zz", true, u"%zz"},
        {u"%4G", true, u"\u0004"}, {u"a%2fb", true, u"a/b"}, {u"%e4%b8", true, u"\u00e4\u00b8"},
        {u"a%00b", false, u""},
    };
    for (const auto& c : cases) {
        // Starts out filled so that the "%00" row proves a refusal also empties the output.
        std::u16string out = u"junk";
        EXPECT_EQ(PercentDecode(c.in, out), c.ok) << N(c.in);
        EXPECT_EQ(out, c.out) << N(c.in);
    }
    std::u16string out;
    // No escapes here, so input and output are equally long, and the limit itself is still
    // accepted.
    EXPECT_TRUE(PercentDecode(std::u16string(kMaxDecodedUnits, u'a'), out));
    EXPECT_FALSE(PercentDecode(std::u16string(kMaxDecodedUnits + 1, u'a'), out));
}

TEST(UrlHelpers, SplitUrl) {
    // Scheme and host are lowered and the path keeps its case. A missing scheme means http, and a
    // missing port follows the scheme, 80 for http and 21 for ftp. In the path a space becomes %20
    // and a plus %2B. Control characters are refused, since a CR LF kept in the path could end a
    // request line and begin a header.
    struct Case {
        std::u16string_view url;
        bool ok;
        std::u16string_view scheme, host;
        uint16_t port;
        std::u16string_view path;
    } cases[] = {
        {u"http://Example.COM/A b+c.exe?Q=1", true, u"http", u"example.com", 80,
         u"/A%20b%2Bc.exe?Q=1"},
        {u"  Host.Example:8080\\dir\\f.txt ", true, u"http", u"host.example", 8080, u"/dir/f.txt"},
        {u"FTP://h/x", true, u"ftp", u"h", 21, u"/x"},
        {u"https://h:443/", true, u"https", u"h", 443, u"/"},
        {u"http://h", false, u"", u"", 0, u""},
        {u"", false, u"", u"", 0, u""},
        {u"http://h/a.exe\r\nX-Injected: 1", false, u"", u"", 0, u""},
        {u"http://h/a\u0001.exe", false, u"", u"", 0, u""},
    };
    for (const auto& c : cases) {
        UrlParts p;
        ASSERT_EQ(SplitUrl(c.url, p), c.ok) << N(c.url);
        if (!c.ok) continue;
        EXPECT_EQ(p.scheme, c.scheme);
        EXPECT_EQ(p.host, c.host);
        EXPECT_EQ(p.port, c.port);
        EXPECT_EQ(p.path, c.path);
    }
}

TEST(UrlHelpers, RefererAndRelativeLocations) {
    // The query goes first, so the slash in "x=/y" does not count; the rest is then cut at its
    // last slash.
    EXPECT_EQ(RefererOf(u"http://h/a/b.xml?x=/y"), u"http://h/a");
    // A question mark at the very start does not begin a query, or nothing would be left.
    EXPECT_EQ(RefererOf(u"?http://h/a"), u"?http://h");
    EXPECT_EQ(RefererOf(u"nohost"), u"");

    // The current URL is cut after its last slash before the location is applied. For "/a/b/c/d"
    // that leaves "/a/b/c/", two steps up give "/a/", and "x" makes "/a/x". Backslashes count as
    // slashes.
    struct Case {
        std::u16string_view current, location, joined;
    } cases[] = {
        {u"http://h/dir/sub/file.exe", u"../name", u"http://h/dir/name"},
        {u"http://h/dir/sub/", u"../name", u"http://h/dir/name"},
        {u"http://h/dir/sub/file.exe", u"./name", u"http://h/dir/sub/name"},
        {u"http://h/dir/sub/file.exe", u"name", u"http://h/dir/sub/name"},
        {u"http://h/a/c/d.exe", u"..\\b\\file.exe", u"http://h/a/b/file.exe"},
        {u"http://h/a/b/c/d", u"../../x", u"http://h/a/x"},
        {u"http://h/a/b", u"", u"http://h/a/"},
        // More "../" than folders stop at the root.
        {u"http://h:81/a/b.exe", u"../../../../x.exe", u"http://h:81/x.exe"},
        {u"http://h/b.exe", u"../x.exe", u"http://h/x.exe"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(JoinRelativeLocation(c.current, c.location), c.joined) << N(c.location);
}

TEST(FileNameHelpers, SplittingPathsAndNames) {
    FakeFiles fs;
    fs.folders.insert(u"C:\\Temp");
    std::u16string dir, file, base, ext;

    // An existing folder is taken whole and gets a closing backslash; otherwise "Temp" would have
    // come back as the file name.
    ASSERT_TRUE(SplitDirFile(u"C:\\Temp", dir, file, fs));
    EXPECT_EQ(dir, u"C:\\Temp\\");
    EXPECT_EQ(file, u"");
    // The query stays in the file name at this stage; SplitNameExt and DerivedFileName are the
    // ones that cut it.
    ASSERT_TRUE(SplitDirFile(u"/files/setup.exe?lang=en", dir, file, fs));
    EXPECT_EQ(dir, u"/files/");
    EXPECT_EQ(file, u"setup.exe?lang=en");
    ASSERT_TRUE(SplitDirFile(u"plain.txt", dir, file, fs));
    EXPECT_EQ(dir, u"");
    EXPECT_EQ(file, u"plain.txt");
    EXPECT_FALSE(SplitDirFile(std::u16string(kMaxPathUnits, u'a') + u"/f", dir, file, fs));

    // The last dot decides, but only one after the last slash and with something behind it:
    // "dir.d/file" has no extension and "trailing." keeps its dot in the base.
    struct Case {
        std::u16string_view name, base, ext;
    } cases[] = {
        {u"setup.exe?lang=en", u"setup", u"exe"},
        {u"archive.tar.gz", u"archive.tar", u"gz"},
        {u"noext", u"noext", u""},
        {u"trailing.", u"trailing.", u""},
        {u"dir.d/file", u"dir.d/file", u""},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(SplitNameExt(c.name, base, ext)) << N(c.name);
        EXPECT_EQ(base, c.base) << N(c.name);
        EXPECT_EQ(ext, c.ext) << N(c.name);
    }
    EXPECT_FALSE(SplitNameExt(std::u16string(kMaxPathUnits + 1, u'a') + u".exe", base, ext));

    EXPECT_EQ(UrlFileName(u"http://h/d/Setup.exe", fs), u"Setup.exe");
    EXPECT_EQ(UrlFileName(u"", fs), u"");
    EXPECT_EQ(DerivedFileName(u"/files/setup.exe?lang=en", fs), u"setup.exe");
    // The escapes are decoded, so the name reads as it would on disk, with a space and a plus.
    EXPECT_EQ(DerivedFileName(u"/files/My%20Setup%2B1.exe", fs), u"My Setup+1.exe");
    EXPECT_EQ(DerivedFileName(u"/files/README", fs), u"README");
}

TEST(FileNameHelpers, SanitizePathPart) {
    EXPECT_EQ(SanitizePathPart(u"a\\b/c:d*e?f\"g<h>i|j", PathPartMode::Name),
              u"a_b_c_d_e_f_g_h_i_j");
    // Folder mode keeps separators and a colon in second place, as in a drive prefix.
    EXPECT_EQ(SanitizePathPart(u"C:\\Temp\\wh?at\\", PathPartMode::Folder), u"C:\\Temp\\wh_at\\");
    // This colon is the third character, so it is replaced even though the mode is Folder.
    EXPECT_EQ(SanitizePathPart(u"\\a:b/c|d/", PathPartMode::Folder), u"\\a_b/c_d/");
    EXPECT_EQ(SanitizePathPart(u"x:y", PathPartMode::Folder), u"x:y");
}

TEST(FileNameHelpers, ReserveFile) {
    FakeFiles fs;
    EXPECT_EQ(ReserveFile(u"", 10, fs), kReserveNoPath);
    fs.files[u"f.bin"] = 99;  // an old file is replaced
    EXPECT_EQ(ReserveFile(u"f.bin", 0, fs), kReserveOk);
    // Opening already emptied the old file of 99 bytes, so a size of 0 shows the replacement
    // itself.
    EXPECT_EQ(fs.files.at(u"f.bin"), 0);
    EXPECT_EQ(ReserveFile(u"f.bin", 1 << 20, fs), kReserveOk);
    EXPECT_EQ(fs.files.at(u"f.bin"), 1 << 20);
    // No sharing, so nothing else can open the file while its space is being reserved.
    EXPECT_EQ(fs.opens.back().first, static_cast<unsigned>(kShareNone));
    fs.failSize = true;
    EXPECT_EQ(ReserveFile(u"f.bin", 10, fs), kReserveNoSize);
    // The file had been created before its size was refused, so ReserveFile must remove it again
    // and leave no empty file behind.
    EXPECT_FALSE(fs.Exists(u"f.bin"));
    // failSize is still set, yet the result is the creation error because that step comes first.
    fs.failCreate = true;
    EXPECT_EQ(ReserveFile(u"f.bin", 10, fs), kReserveNotCreated);
}

}  // namespace
}  // namespace qyx
