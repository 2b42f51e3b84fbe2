// Renders the six pages of the sample product's window and compares each frame with
// the committed reference PNG in tests/unit/ui/reference/, at 100 % and, drawn at the
// window's DPI, at 150 % and 200 % (reference/<percent>/). Frames are also written to
// <build>/snapshots/ so they can be looked at. QYX_UPDATE_SNAPSHOTS=1 rewrites the
// references from the current rendering.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "wnd_fixture.h"

namespace qyx {
namespace {

using test::WndFixture;

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WriteFile(const std::filesystem::path& path, const std::string& bytes) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    return static_cast<bool>(out);
}

// Pixels whose largest channel difference exceeds `tolerance`.
int DifferingPixels(const Canvas& frame, const UiImage& ref, int tolerance) {
    int count = 0;
    for (int y = 0; y < frame.Height(); ++y) {
        for (int x = 0; x < frame.Width(); ++x) {
            const uint32_t a = frame.At(x, y), b = ref.At(x, y);
            int worst = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                const int d = std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                       static_cast<int>((b >> shift) & 0xFF));
                worst = std::max(worst, d);
            }
            if (worst > tolerance) ++count;
        }
    }
    return count;
}

void ExpectMatchesReference(const Canvas& frame, const std::string& name) {
    const std::filesystem::path ref =
        std::filesystem::path(QYX_SOURCE_DIR) / "tests/unit/ui/reference" / (name + ".png");
    const std::filesystem::path out =
        std::filesystem::path(QYX_BINARY_DIR) / "snapshots" / (name + ".png");
    const std::string png = EncodePng(frame.Pixels(), frame.Width(), frame.Height());
    ASSERT_FALSE(png.empty());
    ASSERT_TRUE(WriteFile(out, png)) << out;
    const char* update = std::getenv("QYX_UPDATE_SNAPSHOTS");
    if (update && std::string(update) == "1") {
        ASSERT_TRUE(WriteFile(ref, png)) << ref;
        return;
    }
    auto reference = DecodeImage(ReadFile(ref));
    ASSERT_TRUE(reference) << "no reference " << ref << " (QYX_UPDATE_SNAPSHOTS=1 writes it)";
    ASSERT_EQ(reference->width, frame.Width()) << name;
    ASSERT_EQ(reference->height, frame.Height()) << name;
    // Small rasteriser differences are tolerated; a moved, missing or recoloured control
    // changes far more pixels than this.
    const int differing = DifferingPixels(frame, *reference, 48);
    EXPECT_LE(differing, frame.Width() * frame.Height() / 500)
        << name << ": " << differing << " pixels differ; see " << out;
}

struct Page {
    Layout layout;
    const char* name;
    int height;
};
constexpr Page kPages[] = {
    {Layout::Initial, "initial", 366},   {Layout::Customize, "customize", 502},
    {Layout::Compact, "compact", 366},   {Layout::Licence, "licence", 546},
    {Layout::Progress, "progress", 396}, {Layout::Finished, "finished", 316},
};

// Shows `p` as the window does, with the Progress page's timer work done once.
void ShowPage(WndFixture& f, const Page& p) {
    f.wnd().ShowLayout(p.layout);
    if (p.layout == Layout::Progress) {
        f.As<CProgressUI>(u"Progress_Install")->SetValue(f.wnd().totalPercent);
        f.Control(u"Lbl_ProgressTip")->SetText(f.wnd().ProgressText());
        f.Control(u"Lbl_IEDefault")->SetVisible(true);
    }
}

TEST(QyxWndSnapshot, SixPagesOfTheSampleProduct) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    // Fixed progress so the Progress page's bar and text are stable.
    f.wnd().totalPercent = 40;
    const auto& pages = kPages;
    for (const auto& p : pages) {
        f.wnd().ShowLayout(p.layout);
        if (p.layout == Layout::Progress) {
            // what the progress timer does every second
            f.As<CProgressUI>(u"Progress_Install")->SetValue(f.wnd().totalPercent);
            f.Control(u"Lbl_ProgressTip")->SetText(f.wnd().ProgressText());
            // the banner picture stands in for the advertising view
            f.Control(u"Lbl_IEDefault")->SetVisible(true);
        }
        Canvas frame = f.host().Capture();
        ASSERT_EQ(frame.Width(), 652) << p.name;
        ASSERT_EQ(frame.Height(), p.height) << p.name;
        ExpectMatchesReference(frame, p.name);
    }
}

// The same pages at 150 % and 200 %: the window is 1.5 and 2 times as large, laid out
// from the same skin, its text drawn at the larger size and its images taken from the
// set drawn at twice the size (scaled down smoothly at 150 %).
TEST(QyxWndSnapshot, SixPagesAtHighDpi) {
    for (const int dpi : {144, 192}) {
        SCOPED_TRACE(dpi);
        test::WndOptions options;
        options.dpi = dpi;
        WndFixture f(options);
        ASSERT_TRUE(f.Ready());
        f.wnd().totalPercent = 40;
        const std::string percent = std::to_string(dpi * 100 / 96);
        for (const auto& p : kPages) {
            ShowPage(f, p);
            Canvas frame = f.host().Capture();
            ASSERT_EQ(frame.Width(), 652 * dpi / 96) << p.name;
            ASSERT_EQ(frame.Height(), p.height * dpi / 96) << p.name;
            EXPECT_EQ(f.host().GetWindowRect().Width(), frame.Width()) << p.name;
            ExpectMatchesReference(frame, percent + "/" + p.name);
        }
    }
}

}  // namespace
}  // namespace qyx
