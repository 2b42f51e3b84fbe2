// CScrollTextUI: a read-only text of paragraphs in a box, wrapped to its width, with a
// vertical scroll bar. It scrolls by the mouse wheel, by dragging the bar's thumb or
// clicking its track, and by the Up, Down, Page Up, Page Down, Home and End keys when
// it has the focus. An optional link line under the text calls an action when clicked.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ui/kit/buttons.h"

namespace qyx {

class CScrollTextUI;

// The link line of a scroll text as a control of its own, so the keyboard and screen
// readers reach it: a tab stop after the text that Space or Return follow. The text
// draws it; it only keeps the line's place.
class CScrollTextLinkUI : public CButtonUI {
  public:
    explicit CScrollTextLinkUI(CScrollTextUI& owner) : owner_(owner) {}
    std::u16string_view GetClass() const override { return u"ScrollTextLink"; }
    bool Activate() override;
    // Taking the focus scrolls the text to show the line.
    void DoEvent(TEventUI& event) override;
    void DoPaint(Canvas&) override {}

  private:
    CScrollTextUI& owner_;
};

class CScrollTextUI : public CControlUI {
  public:
    static constexpr int kScrollBarWidth = 10;
    static constexpr int kWheelLines = 3;  // per notch of 120

    CScrollTextUI();
    std::u16string_view GetClass() const override { return u"ScrollText"; }

    void SetParagraphs(std::vector<std::u16string> paragraphs);
    const std::vector<std::u16string>& GetParagraphs() const { return paragraphs_; }
    // A line under the text; clicking it runs `action`. Empty text: no link.
    void SetLink(std::u16string text, std::function<void()> action);
    const std::u16string& GetLinkText() const { return linkText_; }
    void SetFont(int index);
    void SetTextColor(UiColor color);
    void SetLinkColor(UiColor color);
    void SetPadding(const UiRect& padding);

    // Lengths, positions and rectangles below are device pixels (client pixels at 100 %).
    // Pixels scrolled from the top, and the most that can be scrolled.
    int GetScrollPos() const { return scroll_; }
    int GetScrollRange();
    int LineHeight();
    // Lines of the wrapped text (after a layout at the current width).
    int GetLineCount();
    // The thumb of the scroll bar in client coordinates (empty when all fits).
    UiRect GetThumbRect();
    // The link line in client coordinates as currently scrolled (empty without a link).
    UiRect GetLinkRect();

    // The whole text, paragraphs one a line (a reader's value of the text).
    std::u16string GetWholeText() const;
    // Runs the link's action (a click on the line, or its part from the keyboard).
    void FollowLink();

    // Tab stops at the text (the keys scroll it) and then at its link.
    bool IsTabStop() const override { return true; }
    std::vector<CControlUI*> GetParts() const override;
    void SetManager(CPaintManagerUI* manager, CControlUI* parent) override;
    void SetPos(const UiRect& rect) override;
    void SetScrollPos(int pos);
    void DoEvent(TEventUI& event) override;
    void DoPaint(Canvas& canvas) override;

  private:
    // Keeps the link part on the link line as laid out and scrolled.
    void PlaceLinkPart();
    struct Line {
        std::u16string text;
        int top = 0;  // within the content
        bool link = false;
    };
    void Layout();
    UiRect TextArea() const;
    UiRect TrackRect() const;
    int ViewHeight() const;

    std::vector<std::u16string> paragraphs_;
    std::u16string linkText_;
    std::function<void()> linkAction_;
    int font_ = -1;
    UiColor textColor_ = 0xFF000000;
    UiColor linkColor_ = 0xFF0098EF;
    UiRect padding_{6, 4, 4, 4};
    std::vector<Line> lines_;
    int contentHeight_ = 0;
    int laidOutWidth_ = -1;
    int laidOutDpi_ = 0;
    int lineHeight_ = 16;
    int scroll_ = 0;
    bool dragging_ = false;
    int dragOffset_ = 0;  // mouse y minus the thumb's top when the drag began
    bool linkPressed_ = false;
    CScrollTextLinkUI linkPart_{*this};
};

}  // namespace qyx
