// The HTTP header and URL text helpers.
#include "net/http_text.h"

#include <gtest/gtest.h>

namespace qyx {
namespace {

// Turns UTF-16 text into a narrow string that gtest can print, so a failed check in a loop names
// its table row.
std::string N(std::u16string_view s) {
    return ToAscii(s);
}

// TakeFirstLine edits the caller's string: it returns the text before the first CRLF and leaves
// what follows that CRLF.
TEST(HeaderHelpers, TakeFirstLine) {
    std::u16string text = u"HTTP/1.1 200 OK\r\nA: b\r\n";
    EXPECT_EQ(TakeFirstLine(text), u"HTTP/1.1 200 OK");
    EXPECT_EQ(text, u"A: b\r\n");
    // With no CRLF the line is incomplete, so the result is empty and the text stays whole; a
    // partial line is not lost.
    std::u16string noEnd = u"HTTP/1.1 206 Partial";
    EXPECT_EQ(TakeFirstLine(noEnd), u"");
    EXPECT_EQ(noEnd, u"HTTP/1.1 206 Partial");
}

TEST(HeaderHelpers, FindHeaderValue) {
    struct Case {
        // The name carries its colon and is matched without regard to case. The value comes back
        // trimmed but in its own case, and an empty value stands for a field that was not found.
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
    struct Case {
        std::u16string_view value;
        bool ok;
        // Both ends are inclusive, so 0-100/100 is refused: the last byte of 100 is number 99. A
        // total of * reads as -1, and one too large for 64 bits is held at INT64_MAX.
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
        // ASSERT ends the test here on a mismatch, because the fields of r mean nothing unless the
        // parse went as expected.
        ASSERT_EQ(ParseContentRange(c.value, r), c.ok) << N(c.value);
        if (!c.ok) continue;
        EXPECT_EQ(r.first, c.first);
        EXPECT_EQ(r.last, c.last);
        EXPECT_EQ(r.total, c.total);
    }
    // ParseSize takes a number with spaces around it, but the whole text must be digits: trailing
    // letters, a sign or an empty string fail.
    int64_t v = 0;
    EXPECT_TRUE(ParseSize(u" 9223372036854775807 ", v));
    EXPECT_EQ(v, INT64_MAX);
    EXPECT_FALSE(ParseSize(u"12abc", v));
    EXPECT_FALSE(ParseSize(u"-1", v));
    EXPECT_FALSE(ParseSize(u"", v));
}

TEST(HeaderHelpers, StatusCode) {
    struct Case {
        std::u16string_view header;
        // The code is the run of digits after the spaces that follow the version, and 0 means none
        // was found on the first line. Reading stops at the first other character, so 2x0 gives 2.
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
    struct Case {
        std::u16string_view in;
        bool ok;
        // An escape becomes one UTF-16 unit and UTF-8 is not decoded: %e4%b8 gives U+00E4 U+00B8.
        // A % with no hex digit after it stays as text, and %00 fails the whole call.
        std::u16string_view out;
    } cases[] = {
        {u"%41bc", true, u"Abc"},  {u"100%", true, u"100%"}, {u"%zz", true, u"%zz"},
        {u"%4G", true, u"\u0004"}, {u"a%2fb", true, u"a/b"}, {u"%e4%b8", true, u"\u00e4\u00b8"},
        {u"a%00b", false, u""},
    };
    for (const auto& c : cases) {
        // Starting from junk shows that the output is replaced even on failure: the %00 row
        // expects it empty.
        std::u16string out = u"junk";
        EXPECT_EQ(PercentDecode(c.in, out), c.ok) << N(c.in);
        EXPECT_EQ(out, c.out) << N(c.in);
    }
    std::u16string out;
    // The limit is inclusive: kMaxDecodedUnits units pass and one more is refused.
    EXPECT_TRUE(PercentDecode(std::u16string(kMaxDecodedUnits, u'a'), out));
    EXPECT_FALSE(PercentDecode(std::u16string(kMaxDecodedUnits + 1, u'a'), out));
}

TEST(UrlHelpers, SplitUrl) {
    struct Case {
        std::u16string_view url;
        bool ok;
        std::u16string_view scheme, host;
        uint16_t port;
        // The path keeps its query, and a URL without any path is refused. Backslashes become
        // slashes, and in the path a space becomes %20 and a plus %2B. Control characters are
        // refused because a CRLF would end the request line and start a header.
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
    // The cut is at the last slash before the query, so the slash in x=/y does not count. A
    // question mark in first place does not start a query, as the next check shows.
    EXPECT_EQ(RefererOf(u"http://h/a/b.xml?x=/y"), u"http://h/a");
    EXPECT_EQ(RefererOf(u"?http://h/a"), u"?http://h");
    EXPECT_EQ(RefererOf(u"nohost"), u"");

    // The file name of the current URL goes first, then one folder for each "../". For ../../x,
    // /a/b/c/d becomes /a/b/c/, then /a/b/, then /a/, and the result is /a/x.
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

}  // namespace
}  // namespace qyx
