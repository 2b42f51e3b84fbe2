// Fonts on Windows: the face the skin names is looked up in the system font table
// (EnumFontFamiliesExW), and its file bytes are taken with GetFontData, so the kit's
// rasteriser draws the same face GDI would. A fallback chain follows for glyphs the
// face lacks (CJK-capable faces first). Under Wine the test prefix carries
// WenQuanYi Micro Hei (see the prefix hook of the kit's tests).
#include <windows.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/text.h"
#include "ui/kit/font.h"

namespace qyx {

namespace {

struct DcDeleter {
    void operator()(HDC dc) const { DeleteDC(dc); }
};
struct FontDeleter {
    void operator()(HFONT f) const { DeleteObject(f); }
};
using UniqueDc = std::unique_ptr<std::remove_pointer_t<HDC>, DcDeleter>;
using UniqueFont = std::unique_ptr<std::remove_pointer_t<HFONT>, FontDeleter>;

int CALLBACK FoundFace(const LOGFONTW*, const TEXTMETRICW*, DWORD type, LPARAM found) {
    if (type & TRUETYPE_FONTTYPE) *reinterpret_cast<bool*>(found) = true;
    return 0;
}

bool FaceExists(HDC dc, const std::u16string& face) {
    if (face.empty() || face.size() >= LF_FACESIZE) return false;
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    std::copy(face.begin(), face.end(), reinterpret_cast<char16_t*>(lf.lfFaceName));
    bool found = false;
    EnumFontFamiliesExW(dc, &lf, FoundFace, reinterpret_cast<LPARAM>(&found), 0);
    return found;
}

uint32_t Be32(const std::string& b, size_t at) {
    return (uint32_t(uint8_t(b[at])) << 24) | (uint32_t(uint8_t(b[at + 1])) << 16) |
           (uint32_t(uint8_t(b[at + 2])) << 8) | uint32_t(uint8_t(b[at + 3]));
}

// The selected face's bytes: a whole collection plus the member index for a .ttc, the
// file itself otherwise. The member is the one whose 'head' table equals the selected
// face's (Wine answers a dwTable of 0 on a collection with the whole file, so the
// member's own data cannot be used to tell).
std::shared_ptr<FontFace> SelectedFace(HDC dc) {
    constexpr DWORD kTtcf = 0x66637474;  // 'ttcf' as GetFontData wants the tag
    constexpr DWORD kHead = 0x64616568;  // 'head'
    DWORD whole = GetFontData(dc, kTtcf, 0, nullptr, 0);
    if (whole == GDI_ERROR || whole == 0) {
        DWORD own = GetFontData(dc, 0, 0, nullptr, 0);
        if (own == GDI_ERROR || own == 0) return nullptr;
        std::string bytes(own, '\0');
        if (GetFontData(dc, 0, 0, bytes.data(), own) != own) return nullptr;
        return FontFace::FromBytes(std::move(bytes), 0);
    }
    std::string file(whole, '\0');
    if (GetFontData(dc, kTtcf, 0, file.data(), whole) != whole || file.size() < 12) return nullptr;
    std::string head(54, '\0');
    const bool haveHead = GetFontData(dc, kHead, 0, head.data(), 54) == 54;
    const uint32_t count = Be32(file, 8);
    for (uint32_t i = 0; haveHead && i < count && 12 + 4 * (i + 1) <= file.size(); ++i) {
        const size_t off = Be32(file, 12 + 4 * i);
        if (off + 12 > file.size()) break;
        const size_t tables = (uint8_t(file[off + 4]) << 8) | uint8_t(file[off + 5]);
        for (size_t k = 0; k < tables && off + 12 + 16 * (k + 1) <= file.size(); ++k) {
            const size_t rec = off + 12 + 16 * k;
            if (file.compare(rec, 4, "head") != 0) continue;
            const size_t at = Be32(file, rec + 8);
            if (at + 54 <= file.size() && file.compare(at, 54, head) == 0)
                return FontFace::FromBytes(std::move(file), static_cast<int>(i));
            break;
        }
    }
    return FontFace::FromBytes(std::move(file), 0);
}

class SystemFontProvider : public FontProvider {
  public:
    std::vector<std::shared_ptr<FontFace>> Faces(std::u16string_view faceName) override {
        std::u16string key(faceName);
        auto it = cache_.find(key);
        if (it != cache_.end()) return it->second;
        std::vector<std::u16string> chain{key,       u"Microsoft YaHei", u"WenQuanYi Micro Hei",
                                          u"SimSun", u"Segoe UI",        u"Tahoma",
                                          u"Arial"};
        std::vector<std::shared_ptr<FontFace>> faces;
        UniqueDc dc(CreateCompatibleDC(nullptr));
        bool haveCjk = false;
        std::vector<std::u16string> used;
        for (const std::u16string& name : chain) {
            if (faces.size() >= 3 || !dc) break;
            if (std::find(used.begin(), used.end(), name) != used.end() ||
                !FaceExists(dc.get(), name))
                continue;
            used.push_back(name);
            UniqueFont font(CreateFontW(-12, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                                        DEFAULT_CHARSET, OUT_TT_ONLY_PRECIS, CLIP_DEFAULT_PRECIS,
                                        DEFAULT_QUALITY, DEFAULT_PITCH, W(name)));
            if (!font) continue;
            HGDIOBJ old = SelectObject(dc.get(), font.get());
            std::shared_ptr<FontFace> face = SelectedFace(dc.get());
            SelectObject(dc.get(), old);
            if (!face) continue;
            bool cjk = face->HasGlyph(U'\u4E2D');
            // After the named face, keep only faces that add something: CJK once.
            if (!faces.empty() && cjk && haveCjk) continue;
            haveCjk = haveCjk || cjk;
            faces.push_back(std::move(face));
        }
        cache_[key] = faces;
        return faces;
    }

  private:
    std::map<std::u16string, std::vector<std::shared_ptr<FontFace>>> cache_;
};

}  // namespace

std::unique_ptr<FontProvider> CreateSystemFontProvider() {
    return std::make_unique<SystemFontProvider>();
}

}  // namespace qyx
