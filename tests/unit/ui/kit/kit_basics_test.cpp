// The kit's building blocks on their own: the ZIP reader against well-formed and
// damaged archives, the inline markup, 9-slice and blending on the canvas, and the
// attribute parsers.
#include <gtest/gtest.h>

#include <functional>

#include "ui/kit/canvas.h"
#include "ui/kit/markup.h"
#include "ui/kit/paint_manager.h"
#include "ui/kit/zip_reader.h"
#include "uikit/zip_writer.h"

namespace qyx {
namespace {

TEST(ZipReader, ReadsStoredAndDeflatedEntries) {
    testing::ZipWriter w;
    std::string big(5000, 'a');
    for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    w.Add("skin.xml", "<Window/>");
    w.Add("img/Big.png", big, true);
    w.Add("empty.txt", "", true);
    ZipReader z;
    ASSERT_TRUE(z.Open(w.Finish()));
    ASSERT_EQ(z.Entries().size(), 3u);
    EXPECT_EQ(z.Entries()[1].method, 8);
    EXPECT_EQ(z.Read("skin.xml"), "<Window/>");
    EXPECT_EQ(z.Read("img/Big.png"), big);
    // Names match case-insensitively and with either separator.
    EXPECT_EQ(z.Read("IMG\\big.PNG"), big);
    EXPECT_EQ(z.Read("empty.txt"), "");
    EXPECT_FALSE(z.Read("missing.png"));
}

TEST(ZipReader, InflatesStreamsThatEndFlushWithTheData) {
    // Deflate streams whose last code ends on the final byte of the entry (no trailer
    // follows in a ZIP, unlike zlib data in a PNG).
    std::string text;
    for (int i = 0; text.size() < 6000; ++i) {
        // Appended piece by piece: mingw's g++ -O3 warns falsely on "lit" + to_string().
        text += "line ";
        text += std::to_string(i * 7919 % 1000);
        text += " of the skin\n";
    }
    testing::ZipWriter w;
    for (size_t n = 1; n < text.size(); n += 97) w.Add(std::to_string(n), text.substr(0, n), true);
    ZipReader z;
    ASSERT_TRUE(z.Open(w.Finish()));
    for (const auto& e : z.Entries()) EXPECT_EQ(z.Read(e), text.substr(0, e.size)) << e.name;
}

TEST(ZipReader, RejectsDamagedArchives) {
    testing::ZipWriter w;
    w.Add("a.txt", "hello hello hello hello", true);
    const std::string good = w.Finish();
    // Offsets inside the single-entry archive built above.
    const size_t dataAt = 30 + 5;  // local header + name
    const size_t dirAt = good.size() - 22 - 46 - 5;
    struct Case {
        const char* what;
        std::function<void(std::string&)> damage;
        bool opens;
    };
    const Case cases[] = {
        {"cut before the end record", [](std::string& b) { b.resize(b.size() - 10); }, false},
        {"empty", [](std::string& b) { b.clear(); }, false},
        {"directory offset past the end", [](std::string& b) { b[b.size() - 3] = '\x7f'; }, false},
        {"entry count larger than the directory",
         [](std::string& b) { b[b.size() - 12] = 9, b[b.size() - 14] = 9; }, false},
        {"flipped data byte (CRC mismatch)", [&](std::string& b) { b[dataAt + 2] ^= 0x55; }, true},
        {"local header offset past the end", [&](std::string& b) { b[dirAt + 45] = '\x7f'; }, true},
        {"unsupported method", [&](std::string& b) { b[dirAt + 10] = 12; }, true},
        {"declared size larger than the data", [&](std::string& b) { b[dirAt + 26] = 0x7f; }, true},
    };
    for (const Case& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        ZipReader z;
        bool opened = z.Open(bytes);
        EXPECT_EQ(opened, c.opens) << c.what;
        if (opened) {
            EXPECT_FALSE(z.Read("a.txt")) << c.what;
        }
    }
}

TEST(Markup, SplitsRunsByStyle) {
    auto runs = ParseMarkup(u"{f 1}I agree {u}{l}{c #0098ef}Licence{/c}{/l}{/u}{/f}.");
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].text, u"I agree ");
    EXPECT_EQ(runs[0].font, 1);
    EXPECT_FALSE(runs[0].underline);
    EXPECT_EQ(runs[1].text, u"Licence");
    EXPECT_EQ(runs[1].font, 1);
    EXPECT_TRUE(runs[1].underline);
    EXPECT_EQ(runs[1].link, 0);
    EXPECT_TRUE(runs[1].hasColor);
    EXPECT_EQ(runs[1].color, 0xFF0098EFu);
    EXPECT_EQ(runs[2].text, u".");
    EXPECT_EQ(runs[2].font, -1);
    EXPECT_EQ(runs[2].link, -1);
}

TEST(Markup, KeepsWhatIsNotATag) {
    const struct {
        std::u16string_view in, visible;
    } cases[] = {
        {u"plain", u"plain"},
        {u"a {b} c", u"a {b} c"},
        {u"open { never closed", u"open { never closed"},
        {u"stray {/c}closer", u"stray closer"},
        {u"{c}no colour{/c}", u"{c}no colour"},
        {u"line{n}break", u"line\nbreak"},
        {u"{f 2}{c #FF0000}nested{/f}after", u"nestedafter"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StripMarkup(c.in), c.visible) << std::string(c.in.begin(), c.in.end());
    // Closing an outer tag also ends what was opened inside it.
    auto runs = ParseMarkup(u"{f 2}{c #FF0000}in{/f}out");
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_FALSE(runs[1].hasColor);
    EXPECT_EQ(runs[1].font, -1);
}

TEST(Canvas, NineSliceKeepsCornersAndStretchesTheMiddle) {
    // 6x6 image: 2-pixel red frame corners, blue edges, green centre.
    UiImage img;
    img.width = img.height = 6;
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            bool ex = x < 2 || x >= 4, ey = y < 2 || y >= 4;
            img.pixels.push_back(ex && ey ? 0xFFFF0000u : (ex || ey) ? 0xFF0000FFu : 0xFF00FF00u);
        }
    Canvas c(40, 30);
    c.Clear(0xFFFFFFFF);
    c.DrawImage(img, {5, 5, 35, 25}, {}, {2, 2, 2, 2});
    EXPECT_EQ(c.At(5, 5), 0xFFFF0000u);
    EXPECT_EQ(c.At(6, 6), 0xFFFF0000u);
    EXPECT_EQ(c.At(34, 24), 0xFFFF0000u);
    EXPECT_EQ(c.At(33, 23), 0xFFFF0000u);
    EXPECT_EQ(c.At(20, 5), 0xFF0000FFu);   // top edge stretched
    EXPECT_EQ(c.At(5, 15), 0xFF0000FFu);   // left edge stretched
    EXPECT_EQ(c.At(20, 15), 0xFF00FF00u);  // centre
    EXPECT_EQ(c.At(4, 4), 0xFFFFFFFFu);    // outside untouched
    EXPECT_EQ(c.At(35, 25), 0xFFFFFFFFu);
    // A source rectangle picks part of the image: only the centre.
    c.DrawImage(img, {0, 0, 4, 4}, {2, 2, 4, 4}, {});
    EXPECT_EQ(c.At(0, 0), 0xFF00FF00u);
    EXPECT_EQ(c.At(3, 3), 0xFF00FF00u);
}

TEST(Canvas, BlendsAndClips) {
    Canvas c(10, 10);
    c.Clear(0xFFFFFFFF);
    c.FillRect({0, 0, 10, 10}, 0x80000000u);  // half black over white
    uint32_t p = c.At(5, 5);
    EXPECT_NEAR(static_cast<int>(p & 0xFF), 127, 2);
    EXPECT_EQ(p >> 24, 0xFFu);
    c.FillRect({0, 0, 10, 10}, 0x00FF0000u);  // alpha 0 fill draws nothing
    EXPECT_EQ(c.At(5, 5), p);
    UiRect old = c.PushClip({2, 2, 4, 4});
    c.FillRect({0, 0, 10, 10}, 0xFFFF0000u);
    c.SetClip(old);
    EXPECT_EQ(c.At(2, 2), 0xFFFF0000u);
    EXPECT_EQ(c.At(4, 4), p);
    EXPECT_EQ(c.At(1, 3), p);
}

TEST(Canvas, PngRoundTrip) {
    const uint32_t px[4] = {0xFFFF0000u, 0x8000FF00u, 0x000000FFu, 0xFF123456u};
    auto img = DecodeImage(EncodePng(px, 2, 2));
    ASSERT_TRUE(img);
    ASSERT_EQ(img->width, 2);
    EXPECT_EQ(img->pixels, std::vector<uint32_t>(px, px + 4));
    EXPECT_FALSE(DecodeImage("not a png"));
}

TEST(SkinValues, ParsesRectsColoursAndImageDescriptions) {
    EXPECT_EQ(ParseRect(u"210,383,439,414"), (UiRect{210, 383, 439, 414}));
    EXPECT_EQ(ParseRect(u"4,3"), (UiRect{4, 3, 0, 0}));
    // Held to a range whose sums and differences fit an int.
    EXPECT_EQ(ParseRect(u"-2147483648,99999999999,-5,32768"), (UiRect{-32767, 32767, -5, 32767}));
    EXPECT_EQ(ParseColor(u"#FF1398F0"), 0xFF1398F0u);
    EXPECT_EQ(ParseColor(u"#00C0C0C0"), 0x00C0C0C0u);
    EXPECT_EQ(ParseColor(u"#0098ef"), 0xFF0098EFu);
    EXPECT_EQ(ParseColor(u"0xFFAFDCFA"), 0xFFAFDCFAu);

    ImageDesc a = ParseImageDesc(u"box_normal.png");
    EXPECT_TRUE(a.valid);
    EXPECT_EQ(a.file, u"box_normal.png");
    ImageDesc b = ParseImageDesc(u"file='dn_cb_nor.png' corner='2,2,24,2' source='1,1,22,22'");
    EXPECT_EQ(b.file, u"dn_cb_nor.png");
    EXPECT_EQ(b.corner, (UiRect{2, 2, 24, 2}));
    EXPECT_EQ(b.source, (UiRect{1, 1, 22, 22}));
    ImageDesc c = ParseImageDesc(u"res=104");
    EXPECT_EQ(c.res, 104);
    EXPECT_EQ(c.resType, u"PNG");
    ImageDesc d = ParseImageDesc(u"res='108' restype='PNG' fade='128'");
    EXPECT_EQ(d.res, 108);
    EXPECT_EQ(d.fade, 128);
    EXPECT_FALSE(ParseImageDesc(u"").valid);
}

}  // namespace
}  // namespace qyx
