// The window's DPI scale. The skin and the window's code speak in logical pixels (the
// skin's numbers, 96 dpi); the frame is drawn in device pixels (the window's real
// pixels at its DPI). One rounding rule maps every edge, so neighbouring controls stay
// flush and 96 dpi maps every value to itself.
#pragma once

#include <climits>

#include "ui/kit/ui_types.h"

namespace qyx {

class DpiScale {
  public:
    static constexpr int kBaseDpi = 96;

    explicit DpiScale(int dpi = kBaseDpi) : dpi_(dpi >= 24 && dpi <= 960 ? dpi : kBaseDpi) {}
    int Dpi() const { return dpi_; }
    bool IsIdentity() const { return dpi_ == kBaseDpi; }
    // Percent of the base (150 at 144 dpi).
    int Percent() const { return dpi_ * 100 / kBaseDpi; }

    // A logical coordinate or length in device pixels (nearest, halves up).
    int ToDevice(int v) const { return FloorDiv(Wide(v) * dpi_ + kBaseDpi / 2, kBaseDpi); }
    UiRect ToDevice(const UiRect& r) const {
        return {ToDevice(r.left), ToDevice(r.top), ToDevice(r.right), ToDevice(r.bottom)};
    }
    UiSize ToDevice(UiSize s) const { return {ToDevice(s.cx), ToDevice(s.cy)}; }
    UiPoint ToDevice(UiPoint p) const { return {ToDevice(p.x), ToDevice(p.y)}; }
    // A length that must not vanish: a 1-pixel line stays at least one pixel.
    int ToDeviceMin1(int v) const { return v > 0 && ToDevice(v) < 1 ? 1 : ToDevice(v); }

    // The logical pixel that holds device pixel `d`: the one whose device span
    // [ToDevice(l), ToDevice(l + 1)) contains it, so hit tests agree with the drawing.
    int PixelToLogical(int d) const {
        return FloorDiv(Wide(d) * kBaseDpi + kBaseDpi / 2 - 1, dpi_);
    }
    UiPoint PixelToLogical(UiPoint p) const { return {PixelToLogical(p.x), PixelToLogical(p.y)}; }
    // A device length back in logical pixels (nearest); exact for lengths made by ToDevice.
    int LengthToLogical(int d) const { return FloorDiv(Wide(d) * kBaseDpi + dpi_ / 2, dpi_); }
    UiSize LengthToLogical(UiSize s) const {
        return {LengthToLogical(s.cx), LengthToLogical(s.cy)};
    }
    UiRect ToLogical(const UiRect& r) const {
        return {LengthToLogical(r.left), LengthToLogical(r.top), LengthToLogical(r.right),
                LengthToLogical(r.bottom)};
    }

    // Which drawn image set serves this scale: 1 (the skin's images) at 100 % and
    // below, 2 (the images drawn at twice the size) above.
    int ImageSet() const { return dpi_ > kBaseDpi ? 2 : 1; }

    bool operator==(const DpiScale&) const = default;

  private:
    // Skin numbers are outside input and may be near the int limits: the products are
    // taken in 64 bits and the results held to int.
    static long long Wide(int v) { return v; }
    static int FloorDiv(long long a, long long b) {
        const long long q = a >= 0 ? a / b : -((-a + b - 1) / b);
        return q > INT_MAX ? INT_MAX : q < INT_MIN ? INT_MIN : static_cast<int>(q);
    }
    int dpi_;
};

}  // namespace qyx
