// The progress bar: a range and a value, drawn as a part of the fore image over the
// background.
#pragma once

#include <string>
#include <string_view>

#include "ui/kit/text_controls.h"

namespace qyx {

class CProgressUI : public CLabelUI {
  public:
    std::u16string_view GetClass() const override { return u"Progress"; }
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    int GetMinValue() const { return min_; }
    int GetMaxValue() const { return max_; }
    int GetValue() const { return value_; }
    void SetMinValue(int value) { Assign(min_, value); }
    void SetMaxValue(int value) { Assign(max_, value); }
    // Clamped to [min, max].
    void SetValue(int value);
    bool IsHorizontal() const { return horizontal_; }
    void SetHorizontal(bool value) { horizontal_ = value; }
    void SetForeImage(std::u16string_view image) { Assign(foreImage_, image); }

  protected:
    void PaintStatusImage(Canvas& canvas) override;
    int min_ = 0, max_ = 100, value_ = 0;
    bool horizontal_ = true;
    std::u16string foreImage_;
};

}  // namespace qyx
