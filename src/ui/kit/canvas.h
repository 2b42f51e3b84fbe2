// The software canvas every frame is drawn into: 32-bit BGRA pixels (the layout of a
// Windows top-down DIB), with a clip rectangle, solid fills, borders and alpha-blended
// images with source rectangles and 9-slice corners.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ui/kit/ui_types.h"

namespace qyx {

// A decoded image: straight-alpha BGRA pixels, top-down.
struct UiImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xAARRGGBB per pixel (BGRA bytes in memory)
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
};

// Decodes PNG (or any format stb_image reads) bytes; null on failure.
std::shared_ptr<UiImage> DecodeImage(std::string_view bytes);
// `image` resampled to width x height with a smooth filter (a tent filter widened to the
// reduction when shrinking, bilinear when enlarging), in premultiplied alpha so
// transparent pixels lend no colour to their neighbours.
std::shared_ptr<UiImage> ResampleImage(const UiImage& image, int width, int height);
// Encodes straight-alpha BGRA pixels as PNG bytes; empty on failure.
std::string EncodePng(const uint32_t* pixels, int width, int height);

class Canvas {
  public:
    Canvas() = default;
    Canvas(int width, int height) { Resize(width, height); }
    void Resize(int width, int height);
    int Width() const { return width_; }
    int Height() const { return height_; }
    const uint32_t* Pixels() const { return pixels_.data(); }
    uint32_t* Pixels() { return pixels_.data(); }
    uint32_t At(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

    void Clear(UiColor color);
    // Clip rectangle, intersected with the canvas; Push returns the previous one.
    UiRect Clip() const { return clip_; }
    UiRect PushClip(const UiRect& rect);
    void SetClip(const UiRect& rect);

    // Alpha-blended solid fill (colour alpha 0 draws nothing).
    void FillRect(const UiRect& rect, UiColor color);
    // A frame of `size` pixels inside `rect`.
    void DrawBorder(const UiRect& rect, int size, UiColor color);
    // Blends one pixel with coverage 0..255.
    void BlendPixel(int x, int y, UiColor color, int coverage);
    // Draws `source` of `image` into `dest`, keeping `corner` (left, top, right, bottom
    // widths of the source) unscaled and stretching the middle (9-slice). `alpha` scales
    // the image's own alpha (255 = as is).
    void DrawImage(const UiImage& image, const UiRect& dest, const UiRect& source,
                   const UiRect& corner, int alpha = 255);

  private:
    void StretchBlend(const UiImage& image, const UiRect& dest, const UiRect& src, int alpha);
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> pixels_;
    UiRect clip_;
};

}  // namespace qyx
