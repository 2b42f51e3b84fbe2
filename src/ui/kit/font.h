// Fonts for the kit: a provider finds font files by face name (a chain of faces, the
// first one that has a glyph draws it), and UiFont rasterises UTF-16 text with
// stb_truetype onto the canvas with antialiased coverage and a common baseline.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/canvas.h"

namespace qyx {

// One face inside a font file (a .ttc holds several). Owns the file bytes.
class FontFace {
  public:
    // Null when the bytes hold no usable face at `index`.
    static std::shared_ptr<FontFace> FromBytes(std::string bytes, int index = 0);
    ~FontFace();
    FontFace(const FontFace&) = delete;
    FontFace& operator=(const FontFace&) = delete;

    bool HasGlyph(char32_t codepoint) const;
    // Opaque stb_truetype font info; used by UiFont.
    const void* Info() const { return info_; }

  private:
    FontFace() = default;
    std::string bytes_;
    void* info_ = nullptr;
};

// Finds faces by the skin's face name. The result is a fallback chain: the named face
// first (when found), then faces able to draw what it lacks. Empty when nothing is found.
class FontProvider {
  public:
    virtual ~FontProvider() = default;
    virtual std::vector<std::shared_ptr<FontFace>> Faces(std::u16string_view faceName) = 0;
};

// Loads font files from fixed paths (index 0 of each); the face name is ignored.
// Natively: /usr/share/fonts/truetype/wqy/wqy-microhei.ttc.
class FileFontProvider : public FontProvider {
  public:
    explicit FileFontProvider(std::vector<std::string> paths);
    std::vector<std::shared_ptr<FontFace>> Faces(std::u16string_view faceName) override;

  private:
    std::vector<std::string> paths_;
    std::vector<std::shared_ptr<FontFace>> loaded_;
    bool tried_ = false;
};

// The provider of this platform: the system font table on Windows
// (platform/win32/fonts_win.cpp), the host font file elsewhere. Never null.
std::unique_ptr<FontProvider> CreateSystemFontProvider();

// A face chain at a pixel size (the skin's size is the em height in pixels). Bold is
// synthetic: each glyph's coverage widened by `boldWidth` pixels.
class UiFont {
  public:
    UiFont(std::vector<std::shared_ptr<FontFace>> faces, int size, bool bold, bool underline,
           int boldWidth = 1);
    int Size() const { return size_; }
    bool Bold() const { return bold_; }
    bool Underline() const { return underline_; }
    // Line metrics in pixels (ascent above the baseline, descent below, both positive).
    int Ascent() const { return ascent_; }
    int Descent() const { return descent_; }
    int LineHeight() const { return ascent_ + descent_; }
    // Advance width of one character, and of a text (no kerning).
    int Advance(char32_t codepoint) const;
    int MeasureText(std::u16string_view text) const;
    // (Not "DrawText": <windows.h> renames that.) Draws `text` with its baseline at `baselineY`,
    // starting at `x`; returns the end x.
    int DrawString(Canvas& canvas, int x, int baselineY, std::u16string_view text,
                   UiColor color) const;
    bool Empty() const { return faces_.empty(); }

  private:
    struct Glyph {
        int advance = 0;
        int xoff = 0, yoff = 0, w = 0, h = 0;
        std::vector<uint8_t> coverage;
    };
    const Glyph& GetGlyph(char32_t codepoint) const;
    std::vector<std::shared_ptr<FontFace>> faces_;
    int size_ = 12;
    bool bold_ = false;
    bool underline_ = false;
    int boldWidth_ = 1;
    int ascent_ = 0;
    int descent_ = 0;
    mutable std::map<char32_t, Glyph> glyphs_;
};

// Decodes one code point from UTF-16 at `i` and advances `i` (lone surrogates as is).
char32_t NextCodepoint(std::u16string_view text, size_t& i);

}  // namespace qyx
