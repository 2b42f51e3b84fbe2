// Text rasterising with stb_truetype: faces from font files, a per-size glyph cache
// of coverage bitmaps, per-glyph fallback through the face chain, synthetic bold
// (the coverage is widened by one pixel) and underline.
#include "ui/kit/font.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#define STB_TRUETYPE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wunused-parameter"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wimplicit-fallthrough"
#include <stb/stb_truetype.h>
#pragma GCC diagnostic pop

#include "platform/file_bytes.h"
#include "xml/utf.h"

namespace qyx {

// Builds faces from font file bytes and turns UTF-16 text into blended pixels. A provider hands a
// chain of shared faces to UiFont, which takes its line metrics from the first face. Measuring and
// drawing both decode text with NextCodepoint and take each glyph from GetGlyph, which rasterises
// it on first use and keeps it in a map for the font's lifetime. That map is filled from const
// methods without a lock, so one UiFont must not be used by two threads at once.
std::shared_ptr<FontFace> FontFace::FromBytes(std::string bytes, int index) {
    if (bytes.size() < 12) return nullptr;
    std::shared_ptr<FontFace> face(new FontFace);
    // The bytes move into the face before a pointer to them is taken: stb_truetype keeps that
    // pointer and copies nothing, so bytes_ must stay unchanged as long as info_ is used.
    face->bytes_ = std::move(bytes);
    const auto* data = reinterpret_cast<const unsigned char*>(face->bytes_.data());
    int offset = stbtt_GetFontOffsetForIndex(data, index);
    if (offset < 0 || static_cast<size_t>(offset) >= face->bytes_.size()) return nullptr;
    auto* info = new stbtt_fontinfo;
    // The face does not own info yet, so a failed init deletes it here; the face's destructor then
    // sees a null info_.
    if (!stbtt_InitFont(info, data, offset)) {
        delete info;
        return nullptr;
    }
    face->info_ = info;
    return face;
}

FontFace::~FontFace() {
    delete static_cast<stbtt_fontinfo*>(info_);
}

bool FontFace::HasGlyph(char32_t codepoint) const {
    // Glyph index 0 is the font's "missing" glyph, so it counts as not having the character.
    return stbtt_FindGlyphIndex(static_cast<const stbtt_fontinfo*>(info_),
                                static_cast<int>(codepoint)) != 0;
}

FileFontProvider::FileFontProvider(std::vector<std::string> paths) : paths_(std::move(paths)) {}

std::vector<std::shared_ptr<FontFace>> FileFontProvider::Faces(std::u16string_view) {
    if (!tried_) {
        // Set before loading, so files that fail are not read again on later calls. The order of
        // the paths becomes the fallback order.
        tried_ = true;
        for (const std::string& path : paths_) {
            auto bytes = ReadFileBytes(NativeFileSystem(), Utf8ToUtf16(path));
            if (!bytes) continue;
            if (auto face = FontFace::FromBytes(std::move(*bytes)))
                loaded_.push_back(std::move(face));
        }
    }
    return loaded_;
}

// The caller must keep i below text.size(); i moves by one unit, or by two for a surrogate pair.
char32_t NextCodepoint(std::u16string_view text, size_t& i) {
    char32_t c = text[i++];
    if (c >= 0xD800 && c < 0xDC00 && i < text.size() && text[i] >= 0xDC00 && text[i] < 0xE000) {
        // For example D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        c = 0x10000 + ((c - 0xD800) << 10) + (text[i++] - 0xDC00);
    }
    return c;
}

UiFont::UiFont(std::vector<std::shared_ptr<FontFace>> faces, int size, bool bold, bool underline,
               int boldWidth)
    : faces_(std::move(faces)),
      size_(size > 0 ? size : 12),
      bold_(bold),
      underline_(underline),
      boldWidth_(std::clamp(boldWidth, 1, 8)) {
    // Without faces the metrics are made up from the size, so layout still has a line height: size
    // 12 gives 12 + 3 = 15.
    if (faces_.empty()) {
        ascent_ = size_;
        descent_ = size_ / 4;
        return;
    }
    const auto* info = static_cast<const stbtt_fontinfo*>(faces_[0]->Info());
    float scale = stbtt_ScaleForMappingEmToPixels(info, static_cast<float>(size_));
    int asc = 0, desc = 0, gap = 0;
    stbtt_GetFontVMetrics(info, &asc, &desc, &gap);
    ascent_ = static_cast<int>(std::ceil(asc * scale));
    // The font's descent is negative below the baseline, hence the sign change. Both metrics round
    // up so that a partly covered row still counts.
    descent_ = static_cast<int>(std::ceil(-desc * scale));
}

// The returned reference stays valid while more glyphs are added, because std::map does not move
// its nodes.
const UiFont::Glyph& UiFont::GetGlyph(char32_t cp) const {
    auto it = glyphs_.find(cp);
    if (it != glyphs_.end()) return it->second;
    Glyph g;
    const FontFace* face = nullptr;
    for (const auto& f : faces_)
        if (f->HasGlyph(cp)) {
            face = f.get();
            break;
        }
    if (!face && !faces_.empty()) face = faces_[0].get();  // its "missing" box
    if (face) {
        const auto* info = static_cast<const stbtt_fontinfo*>(face->Info());
        float scale = stbtt_ScaleForMappingEmToPixels(info, static_cast<float>(size_));
        int glyph = stbtt_FindGlyphIndex(info, static_cast<int>(cp));
        int adv = 0, lsb = 0;
        stbtt_GetGlyphHMetrics(info, glyph, &adv, &lsb);
        // Bold adds its extra width to the advance too, so widened strokes do not run into the
        // next glyph: 6.6 pixels at boldWidth 1 becomes 7 + 1 = 8.
        g.advance = static_cast<int>(std::lround(adv * scale)) + (bold_ ? boldWidth_ : 0);
        int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        stbtt_GetGlyphBitmapBox(info, glyph, scale, scale, &x0, &y0, &x1, &y1);
        int w = x1 - x0, h = y1 - y0;
        // A space has an empty box: it keeps its advance but gets no bitmap. A box of 1024 pixels
        // or more on a side is treated the same way.
        if (w > 0 && h > 0 && w < 1024 && h < 1024) {
            std::vector<uint8_t> bmp(static_cast<size_t>(w) * h);
            stbtt_MakeGlyphBitmap(info, bmp.data(), w, h, w, scale, scale, glyph);
            if (bold_) {
                // Widen: max of the bitmap and itself shifted right by 1..boldWidth.
                const int k = boldWidth_;
                const int ww = w + k;
                // With k = 1 the row 200, 0, 90 becomes 200, 200, 90, 90.
                std::vector<uint8_t> wide(static_cast<size_t>(ww) * h, 0);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < ww; ++x) {
                        uint8_t v = 0;
                        for (int s = 0; s <= k; ++s) {
                            const int sx = x - s;
                            if (sx >= 0 && sx < w)
                                v = std::max(v, bmp[static_cast<size_t>(y) * w + sx]);
                        }
                        wide[static_cast<size_t>(y) * ww + x] = v;
                    }
                bmp.swap(wide);
                w = ww;
            }
            g.coverage = std::move(bmp);
            g.w = w;
            g.h = h;
            g.xoff = x0;
            g.yoff = y0;
        }
    } else {
        g.advance = size_ / 2;
    }
    return glyphs_.emplace(cp, std::move(g)).first->second;
}

int UiFont::Advance(char32_t codepoint) const {
    return GetGlyph(codepoint).advance;
}

int UiFont::MeasureText(std::u16string_view text) const {
    int w = 0;
    // No increment in the loop header, since NextCodepoint advances i.
    for (size_t i = 0; i < text.size();) w += Advance(NextCodepoint(text, i));
    return w;
}

int UiFont::DrawString(Canvas& canvas, int x, int baselineY, std::u16string_view text,
                       UiColor color) const {
    const int start = x;
    for (size_t i = 0; i < text.size();) {
        const Glyph& g = GetGlyph(NextCodepoint(text, i));
        for (int gy = 0; gy < g.h; ++gy)
            for (int gx = 0; gx < g.w; ++gx) {
                uint8_t c = g.coverage[static_cast<size_t>(gy) * g.w + gx];
                if (c) canvas.BlendPixel(x + g.xoff + gx, baselineY + g.yoff + gy, color, c);
            }
        // These are the advances MeasureText adds up, so the returned x is the start plus the
        // measured width.
        x += g.advance;
    }
    if (underline_ && x > start) {
        // The line sits at least one pixel below the baseline and is at least one pixel thick:
        // descent 6 puts it 3 below, and size 28 makes it 2 thick.
        int y = baselineY + std::max(1, descent_ / 2);
        canvas.FillRect({start, y, x, y + std::max(1, size_ / 14)}, color);
    }
    return x;
}

}  // namespace qyx
