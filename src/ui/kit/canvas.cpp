// Software drawing into a BGRA canvas, PNG decoding through stb_image and PNG
// encoding through stb_image_write.
#include "ui/kit/canvas.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace qyx {

// Empty, oversized or undecodable input gives null. stb_image is asked for four channels whatever
// the file holds, and the loop repacks its R, G, B, A bytes, so 11 22 33 FF becomes 0xFF112233.
std::shared_ptr<UiImage> DecodeImage(std::string_view bytes) {
    if (bytes.empty() || bytes.size() > 0x7FFFFFFF) return nullptr;
    int w = 0, h = 0, comp = 0;
    unsigned char* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()),
                                                static_cast<int>(bytes.size()), &w, &h, &comp, 4);
    if (!data) return nullptr;
    auto image = std::make_shared<UiImage>();
    image->width = w;
    image->height = h;
    image->pixels.resize(static_cast<size_t>(w) * h);
    for (size_t i = 0; i < image->pixels.size(); ++i) {
        const unsigned char* p = data + i * 4;
        image->pixels[i] =
            (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
    }
    stbi_image_free(data);
    return image;
}

namespace {

// Filter taps of one axis: for each output pixel the first source pixel and its weights.
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<float> weights;  // `maxTaps` per output pixel
    int maxTaps = 0;
};

// Puts the centre of each output pixel on the source axis and weighs its neighbours by a tent. For
// 4 to 2 pixels the ratio and support are 2; output 0 has its centre at 0.5 and takes pixels 0, 1
// and 2 with weights 0.75, 0.75 and 0.25, then divided by their sum, 1.75.
Taps MakeTaps(int from, int to) {
    Taps t;
    const double ratio = static_cast<double>(from) / to;
    const double support = std::max(1.0, ratio);  // tent half-width in source pixels
    t.maxTaps = static_cast<int>(std::ceil(support * 2)) + 2;
    t.first.resize(static_cast<size_t>(to));
    t.count.resize(static_cast<size_t>(to));
    t.weights.assign(static_cast<size_t>(to) * t.maxTaps, 0.0f);
    for (int o = 0; o < to; ++o) {
        const double centre = (o + 0.5) * ratio - 0.5;
        // The +1 and -1 leave out pixels exactly `support` away, whose weight would be zero.
        int lo = static_cast<int>(std::floor(centre - support)) + 1;
        int hi = static_cast<int>(std::ceil(centre + support)) - 1;
        lo = std::max(lo, 0);
        hi = std::min(hi, from - 1);
        if (hi - lo + 1 > t.maxTaps) hi = lo + t.maxTaps - 1;
        double sum = 0;
        float* w = &t.weights[static_cast<size_t>(o) * t.maxTaps];
        for (int i = lo; i <= hi; ++i) {
            const double v = std::max(0.0, 1.0 - std::abs(i - centre) / support);
            w[i - lo] = static_cast<float>(v);
            sum += v;
        }
        if (sum <= 0) {  // an output pixel between two taps' reach: the nearest one
            lo = hi = std::clamp(static_cast<int>(std::lround(centre)), 0, from - 1);
            w[0] = 1.0f;
            sum = 1;
        }
        // Weights that add up to 1 keep a flat colour unchanged, also at the edges, where the
        // clamping has cut off part of the tent.
        for (int i = 0; i <= hi - lo; ++i) w[i] = static_cast<float>(w[i] / sum);
        t.first[static_cast<size_t>(o)] = lo;
        t.count[static_cast<size_t>(o)] = hi - lo + 1;
    }
    return t;
}

}  // namespace

// Filters each axis on its own, so a pixel costs the sum of the two tap counts and not their
// product. Sizes must be positive, or MakeTaps would divide by zero.
std::shared_ptr<UiImage> ResampleImage(const UiImage& image, int width, int height) {
    if (image.width <= 0 || image.height <= 0 || width <= 0 || height <= 0) return nullptr;
    const Taps tx = MakeTaps(image.width, width);
    const Taps ty = MakeTaps(image.height, height);
    // Premultiplied channels (a, r, g, b) as floats, horizontal pass first.
    std::vector<float> rows(static_cast<size_t>(width) * image.height * 4, 0.0f);
    for (int y = 0; y < image.height; ++y) {
        const uint32_t* src = image.pixels.data() + static_cast<size_t>(y) * image.width;
        float* out = rows.data() + static_cast<size_t>(y) * width * 4;
        for (int x = 0; x < width; ++x) {
            const float* w = &tx.weights[static_cast<size_t>(x) * tx.maxTaps];
            float acc[4] = {0, 0, 0, 0};
            for (int i = 0; i < tx.count[static_cast<size_t>(x)]; ++i) {
                const uint32_t c = src[tx.first[static_cast<size_t>(x)] + i];
                // Alpha stays on its 0..255 scale here, and dividing by the alpha sum later gives
                // plain colour again. An opaque red pixel and a transparent one at weight 0.5 each
                // sum to alpha 127.5 and red 32512.5, which ends as alpha 128 with red still 255.
                const float a = static_cast<float>(c >> 24) * w[i];
                acc[0] += a;
                acc[1] += a * static_cast<float>((c >> 16) & 0xFF);
                acc[2] += a * static_cast<float>((c >> 8) & 0xFF);
                acc[3] += a * static_cast<float>(c & 0xFF);
            }
            std::copy(acc, acc + 4, out + x * 4);
        }
    }
    auto result = std::make_shared<UiImage>();
    result->width = width;
    result->height = height;
    result->pixels.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const float* w = &ty.weights[static_cast<size_t>(y) * ty.maxTaps];
        const int first = ty.first[static_cast<size_t>(y)];
        for (int x = 0; x < width; ++x) {
            float acc[4] = {0, 0, 0, 0};
            for (int i = 0; i < ty.count[static_cast<size_t>(y)]; ++i) {
                const float* p = rows.data() + (static_cast<size_t>(first + i) * width + x) * 4;
                for (int k = 0; k < 4; ++k) acc[k] += p[k] * w[i];
            }
            uint32_t px = 0;
            // Alpha below 0.5 rounds to zero, so the pixel stays fully clear and the division by
            // acc[0] never meets zero.
            if (acc[0] >= 0.5f) {
                auto channel = [&](int k) {
                    return static_cast<uint32_t>(
                        std::clamp(static_cast<int>(std::lround(acc[k] / acc[0])), 0, 255));
                };
                const auto a = static_cast<uint32_t>(
                    std::clamp(static_cast<int>(std::lround(acc[0])), 0, 255));
                px = (a << 24) | (channel(1) << 16) | (channel(2) << 8) | channel(3);
            }
            result->pixels[static_cast<size_t>(y) * width + x] = px;
        }
    }
    return result;
}

namespace {
void AppendBytes(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data),
                                               static_cast<size_t>(size));
}
}  // namespace

// Needs width * height pixels in rows without gaps. The writer expects R, G, B, A byte order,
// hence the reordered copy.
std::string EncodePng(const uint32_t* pixels, int width, int height) {
    if (!pixels || width <= 0 || height <= 0) return {};
    std::vector<unsigned char> rgba(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < static_cast<size_t>(width) * height; ++i) {
        uint32_t c = pixels[i];
        rgba[i * 4 + 0] = static_cast<unsigned char>(c >> 16);
        rgba[i * 4 + 1] = static_cast<unsigned char>(c >> 8);
        rgba[i * 4 + 2] = static_cast<unsigned char>(c);
        rgba[i * 4 + 3] = static_cast<unsigned char>(c >> 24);
    }
    std::string out;
    if (!stbi_write_png_to_func(AppendBytes, &out, width, height, 4, rgba.data(), width * 4))
        return {};
    return out;
}

// Drops the old content: all pixels become transparent and the clip is the whole canvas again.
// Pointers taken from Pixels() earlier may no longer be valid.
void Canvas::Resize(int width, int height) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    pixels_.assign(static_cast<size_t>(width_) * height_, 0);
    clip_ = {0, 0, width_, height_};
}

// Overwrites without blending and ignores the clip.
void Canvas::Clear(UiColor color) {
    std::fill(pixels_.begin(), pixels_.end(), color);
}

// Can only narrow the clip, so nested drawing stays inside its parent's area. The caller keeps the
// returned rectangle and gives it to SetClip when done.
UiRect Canvas::PushClip(const UiRect& rect) {
    UiRect old = clip_;
    clip_ = clip_.Intersect(rect);
    return old;
}

// Replaces the clip instead of narrowing it, which is how a pushed clip is undone. Cutting it to
// the canvas matters because the drawing loops index pixels_ with no bounds check of their own.
void Canvas::SetClip(const UiRect& rect) {
    clip_ = rect.Intersect({0, 0, width_, height_});
}

namespace {
// Source-over blend of straight-alpha `src` (with extra coverage) onto `dst`.
inline uint32_t Blend(uint32_t dst, uint32_t src, int coverage) {
    int sa = static_cast<int>(src >> 24) * coverage / 255;
    if (sa <= 0) return dst;
    if (sa >= 255) return src | 0xFF000000u;
    int da = static_cast<int>(dst >> 24);
    // The destination shows through by what the source leaves. White with alpha 128 over opaque
    // black gives outA = 128 + 255 * 127 / 255 = 255 and channels of 255 * 128 / 255 = 128.
    int outA = sa + da * (255 - sa) / 255;
    if (outA <= 0) return 0;
    auto channel = [&](int shift) {
        int s = static_cast<int>((src >> shift) & 0xFF);
        int d = static_cast<int>((dst >> shift) & 0xFF);
        int v = (s * sa + d * da * (255 - sa) / 255) / outA;
        return static_cast<uint32_t>(std::clamp(v, 0, 255)) << shift;
    };
    return (static_cast<uint32_t>(outA) << 24) | channel(16) | channel(8) | channel(0);
}
}  // namespace

void Canvas::BlendPixel(int x, int y, UiColor color, int coverage) {
    // The clip lies within the canvas, so this test is the bounds check too.
    if (!clip_.Contains({x, y})) return;
    uint32_t& d = pixels_[static_cast<size_t>(y) * width_ + x];
    d = Blend(d, color, coverage);
}

void Canvas::FillRect(const UiRect& rect, UiColor color) {
    if ((color >> 24) == 0) return;
    UiRect r = rect.Intersect(clip_);
    for (int y = r.top; y < r.bottom; ++y) {
        uint32_t* row = pixels_.data() + static_cast<size_t>(y) * width_;
        for (int x = r.left; x < r.right; ++x) row[x] = Blend(row[x], color, 255);
    }
}

void Canvas::DrawBorder(const UiRect& rect, int size, UiColor color) {
    if (size <= 0 || rect.Empty()) return;
    // A border too thick for the rectangle is cut to just over half the shorter side: size 30 in
    // 20 x 10 becomes 10 / 2 + 1 = 6, so no strip reaches outside `rect`.
    size = std::min(size, std::min(rect.Width(), rect.Height()) / 2 + 1);
    FillRect({rect.left, rect.top, rect.right, rect.top + size}, color);
    // In a rectangle one pixel high the top strip has covered everything, and a second fill would
    // blend a translucent colour twice.
    if (rect.Height() > size)
        FillRect({rect.left, rect.bottom - size, rect.right, rect.bottom}, color);
    FillRect({rect.left, rect.top + size, rect.left + size, rect.bottom - size}, color);
    if (rect.Width() > size)
        FillRect({rect.right - size, rect.top + size, rect.right, rect.bottom - size}, color);
}

void Canvas::StretchBlend(const UiImage& image, const UiRect& dest, const UiRect& src, int alpha) {
    if (dest.Empty() || src.Empty()) return;
    UiRect r = dest.Intersect(clip_);
    if (r.Empty()) return;
    const bool same = dest.Width() == src.Width() && dest.Height() == src.Height();
    for (int y = r.top; y < r.bottom; ++y) {
        // Maps the centre of a destination row to the source: stretching 2 rows to 4 gives (1, 3,
        // 5, 7) * 2 / 8 = 0, 0, 1, 1. The offset counts from `dest` and not from the clipped `r`,
        // so clipping does not shift the picture.
        int sy = same ? src.top + (y - dest.top)
                      : src.top + static_cast<int>((static_cast<int64_t>(y - dest.top) * 2 + 1) *
                                                   src.Height() / (2 * dest.Height()));
        sy = std::clamp(sy, src.top, src.bottom - 1);
        uint32_t* row = pixels_.data() + static_cast<size_t>(y) * width_;
        for (int x = r.left; x < r.right; ++x) {
            int sx =
                same ? src.left + (x - dest.left)
                     : src.left + static_cast<int>((static_cast<int64_t>(x - dest.left) * 2 + 1) *
                                                   src.Width() / (2 * dest.Width()));
            sx = std::clamp(sx, src.left, src.right - 1);
            row[x] = Blend(row[x], image.At(sx, sy), alpha);
        }
    }
}

// Cuts source and destination into a 3 x 3 grid and stretches cell by cell. With left and right
// corners of 10, a source 30 wide is cut at 0, 10, 20, 30 and a destination 100 wide at 0, 10, 90,
// 100, so only the middle is stretched, from 10 to 80.
void Canvas::DrawImage(const UiImage& image, const UiRect& dest, const UiRect& sourceIn,
                       const UiRect& corner, int alpha) {
    UiRect source = sourceIn.Empty() ? UiRect{0, 0, image.width, image.height} : sourceIn;
    source = source.Intersect({0, 0, image.width, image.height});
    if (source.Empty() || dest.Empty()) return;
    UiRect c = corner;
    // Corners wider than the source or the destination would overlap: drop them.
    if (c.left + c.right > source.Width() || c.left + c.right > dest.Width()) c.left = c.right = 0;
    // Each axis is judged alone, so a low destination loses its top and bottom corners but can
    // keep left and right.
    if (c.top + c.bottom > source.Height() || c.top + c.bottom > dest.Height())
        c.top = c.bottom = 0;
    if (c.left < 0 || c.right < 0 || c.top < 0 || c.bottom < 0) c = {};
    const int sx[4] = {source.left, source.left + c.left, source.right - c.right, source.right};
    const int sy[4] = {source.top, source.top + c.top, source.bottom - c.bottom, source.bottom};
    const int dx[4] = {dest.left, dest.left + c.left, dest.right - c.right, dest.right};
    const int dy[4] = {dest.top, dest.top + c.top, dest.bottom - c.bottom, dest.bottom};
    // Without corners the outer cells are empty, StretchBlend skips them and the centre cell draws
    // the whole picture.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            StretchBlend(image, {dx[i], dy[j], dx[i + 1], dy[j + 1]},
                         {sx[i], sy[j], sx[i + 1], sy[j + 1]}, alpha);
}

}  // namespace qyx
