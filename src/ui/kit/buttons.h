// The button family: the push button with its state images, the option (a button with
// a selected state, radio-like within a group) and the check box.
#pragma once

#include <string>
#include <string_view>

#include "ui/kit/text_controls.h"

namespace qyx {

class CButtonUI : public CLabelUI {
  public:
    CButtonUI();
    std::u16string_view GetClass() const override { return u"Button"; }
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    // Space (on its release) and Return (through the paint manager, on its press) press
    // a focused button.
    void DoEvent(TEventUI& event) override;
    bool Activate() override;
    bool IsTabStop() const override { return true; }
    void SetNormalImage(std::u16string_view image) { Assign(normalImage_, image); }
    void SetHotImage(std::u16string_view image) { Assign(hotImage_, image); }
    void SetPushedImage(std::u16string_view image) { Assign(pushedImage_, image); }
    void SetDisabledImage(std::u16string_view image) { Assign(disabledImage_, image); }
    void SetFocusedImage(std::u16string_view image) { Assign(focusedImage_, image); }
    const std::u16string& GetNormalImage() const { return normalImage_; }
    const std::u16string& GetHotImage() const { return hotImage_; }
    const std::u16string& GetPushedImage() const { return pushedImage_; }
    const std::u16string& GetDisabledImage() const { return disabledImage_; }
    void SetHotTextColor(UiColor color) { hotTextColor_ = color; }
    void SetPushedTextColor(UiColor color) { pushedTextColor_ = color; }
    bool IsHot() const { return (state_ & kStateHot) != 0; }
    bool IsPushed() const { return (state_ & kStatePushed) != 0; }

  protected:
    void PaintStatusImage(Canvas& canvas) override;
    UiColor CurrentTextColor() const override;
    std::u16string normalImage_, hotImage_, pushedImage_, disabledImage_, focusedImage_;
    UiColor hotTextColor_ = 0, pushedTextColor_ = 0;
    bool spaceDown_ = false;  // Space went down while focused; its release clicks
};

// A button with a selected state; clicking toggles it (a check box). Options with the
// same non-empty group behave as radio buttons.
class COptionUI : public CButtonUI {
  public:
    std::u16string_view GetClass() const override { return u"Option"; }
    void SetAttribute(std::u16string_view name, std::u16string_view value) override;
    bool Activate() override;
    bool IsSelected() const { return selected_; }
    // Sends "selectchanged" when the state changes and `notify` is set.
    virtual void Selected(bool selected, bool notify = true);
    void SetSelectedImage(std::u16string_view image) { Assign(selectedImage_, image); }
    void SetSelectedHotImage(std::u16string_view image) { Assign(selectedHotImage_, image); }
    const std::u16string& GetGroup() const { return group_; }
    void SetGroup(std::u16string_view group) { group_ = group; }

  protected:
    void PaintStatusImage(Canvas& canvas) override;
    bool selected_ = false;
    std::u16string selectedImage_, selectedHotImage_, group_;
};

class CCheckBoxUI : public COptionUI {
  public:
    std::u16string_view GetClass() const override { return u"CheckBox"; }
    void SetCheck(bool check, bool notify = true) { Selected(check, notify); }
    bool GetCheck() const { return IsSelected(); }
};

}  // namespace qyx
