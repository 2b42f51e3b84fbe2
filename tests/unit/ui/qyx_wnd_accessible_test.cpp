// What a screen reader sees of the window, through the accessibility port (its fake
// holds the source the window attached): the items of each page with their names, roles,
// states and default actions; the licence box checked and cleared; default actions that
// go the click's way (and refuse a disabled or hidden control); the events of focus,
// state and value changes with the control's child id; hit testing; device pixels at a
// high DPI; and the service ending with the window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "wnd_fixture.h"
#include "xml/utf.h"

namespace qyx {
namespace {

using test::WndFixture;
namespace as = accstate;

constexpr char16_t kLicence[] = u"I've read and accepted Brandname License Agreement";

int IdOf(WndFixture& f, std::u16string_view name) {
    return f.wnd().GetAccessibleTree().ChildIdOf(f.Control(name));
}

// The item as the reader gets it from the attached source.
AccessibleItem ItemOf(WndFixture& f, std::u16string_view name) {
    AccessibleItem item;
    AccessibleSource* source = f.accessibility().source;
    EXPECT_NE(source, nullptr);
    if (source) {
        EXPECT_TRUE(source->Item(IdOf(f, name), item)) << Utf16ToUtf8(name);
    }
    return item;
}

TEST(QyxWndAccessible, EveryPageDescribesItsControls) {
    struct Case {
        Layout layout;
        const char16_t* control;
        std::u16string name;
        AccessibleRole role;
        uint32_t set;    // state bits that must be on
        uint32_t clear;  // and off
        std::u16string action;
        const char16_t* value = nullptr;  // null: not checked
    } const cases[] = {
        {Layout::Initial, u"Btn_Install", u"Install", AccessibleRole::PushButton,
         as::kFocusable | as::kFocused, as::kInvisible | as::kUnavailable, u"Press"},
        // A box without text is named by the text right of it.
        {Layout::Initial, u"CheckBox_License", kLicence, AccessibleRole::CheckButton,
         as::kChecked | as::kFocusable, as::kInvisible, u"Uncheck"},
        {Layout::Initial, u"Btn_License", kLicence, AccessibleRole::Link,
         as::kLinked | as::kFocusable, as::kInvisible, u"Jump"},
        // Picture-only buttons: the tooltip, or the text button they stand beside.
        {Layout::Initial, u"Caption_Close", u"Close", AccessibleRole::PushButton, as::kFocusable,
         as::kInvisible, u"Press"},
        {Layout::Initial, u"Btn_Run", u"Start Now", AccessibleRole::PushButton, as::kInvisible,
         as::kFocusable, u"Press"},
        {Layout::Initial, u"CB_selectlang", u"Please Select a language:", AccessibleRole::ComboBox,
         as::kInvisible, as::kFocusable, u"Open", u"English"},
        {Layout::Initial, u"Product_Logo", u"", AccessibleRole::Graphic, as::kReadOnly,
         as::kInvisible, u""},
        {Layout::Customize, u"CB_selectlang", u"Please Select a language:",
         AccessibleRole::ComboBox, as::kFocusable | as::kCollapsed, as::kInvisible, u"Open",
         u"English"},
        {Layout::Customize, u"Edit_InstallFolder", u"Installation Path:",
         AccessibleRole::EditableText, as::kFocusable, as::kInvisible | as::kReadOnly, u"",
         u"C:\\Program Files (x86)\\Brandname\\Sample Tool\\"},
        {Layout::Customize, u"Btn_SelectFolder", u"Please select the save path.",
         AccessibleRole::PushButton, as::kFocusable, as::kInvisible, u"Press"},
        {Layout::Customize, u"Lbl_InstallFolder", u"Installation Path:", AccessibleRole::StaticText,
         as::kReadOnly, as::kInvisible | as::kFocusable, u""},
        {Layout::Customize, u"CheckBox_JoinUserExp",
         u"Agreed to participate in Customer Experience Improvement Program",
         AccessibleRole::CheckButton, as::kChecked | as::kFocusable, as::kInvisible, u"Uncheck"},
        // Compact cuts the options off: there but out of sight.
        {Layout::Compact, u"Lbl_selectlang", u"Please Select a language:",
         AccessibleRole::StaticText, as::kInvisible | as::kOffscreen, 0, u""},
        {Layout::Progress, u"Btn_Minimal", u"Hide", AccessibleRole::PushButton,
         as::kFocusable | as::kFocused, as::kInvisible, u"Press"},
        {Layout::Progress, u"Progress_Install", u"", AccessibleRole::ProgressBar, as::kReadOnly,
         as::kInvisible, u"", u"3%"},
        {Layout::Progress, u"Btn_Install", u"Install", AccessibleRole::PushButton, as::kInvisible,
         as::kFocusable | as::kFocused, u"Press"},
        {Layout::Finished, u"Btn_Run", u"Start Now", AccessibleRole::PushButton,
         as::kFocusable | as::kFocused, as::kInvisible, u"Press"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(LayoutName(c.layout)) + " " + Utf16ToUtf8(c.control));
        WndFixture f;
        ASSERT_TRUE(f.Ready());
        f.wnd().ShowLayout(c.layout);
        const AccessibleItem item = ItemOf(f, c.control);
        EXPECT_EQ(Utf16ToUtf8(item.name), Utf16ToUtf8(c.name));
        EXPECT_EQ(item.role, c.role);
        EXPECT_EQ(item.state & c.set, c.set) << std::hex << item.state;
        EXPECT_EQ(item.state & c.clear, 0u) << std::hex << item.state;
        EXPECT_EQ(Utf16ToUtf8(item.defaultAction), Utf16ToUtf8(c.action));
        if (c.value) {
            EXPECT_EQ(Utf16ToUtf8(item.value), Utf16ToUtf8(c.value));
        }
        const UiRect& pos = f.Control(c.control)->GetPos();
        EXPECT_EQ(item.rect.left, pos.left);
        EXPECT_EQ(item.rect.top, pos.top);
        EXPECT_EQ(item.rect.Width(), pos.Width());
        EXPECT_EQ(item.rect.Height(), pos.Height());
    }
}

TEST(QyxWndAccessible, TheWindowIsTheClientWithItsControlsInSkinOrder) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    AccessibleSource* source = f.accessibility().source;
    ASSERT_NE(source, nullptr);
    const AccessibleItem window = source->Window();
    EXPECT_EQ(window.role, AccessibleRole::Client);
    EXPECT_EQ(Utf16ToUtf8(window.name), "Brandname Sample Tool");
    EXPECT_EQ(window.rect.Height(), f.wnd().GetHeight());
    // Decoration (layouts, lines, the browsers) is left out; the order is the skin's.
    std::vector<std::u16string> names;
    for (CControlUI* c : f.wnd().GetAccessibleTree().Controls()) names.push_back(c->GetName());
    ASSERT_EQ(static_cast<int>(names.size()), source->ItemCount());
    // The arrows beside Install and Customize are pictures of those buttons: announced
    // once, as the buttons.
    for (const char16_t* gone : {u"MainLayOut", u"Lbl_Line1", u"Lbl_Bottom", u"LicenseIE",
                                 u"Btn_Icon", u"Btn_DownIcon", u"Btn_RightIcon"})
        EXPECT_EQ(std::count(names.begin(), names.end(), gone), 0) << Utf16ToUtf8(gone);
    const auto at = [&](const char16_t* n) { return std::find(names.begin(), names.end(), n); };
    EXPECT_LT(at(u"Btn_Install"), at(u"CheckBox_License"));
    EXPECT_LT(at(u"CheckBox_License"), at(u"Btn_License"));
    EXPECT_LT(at(u"CB_selectlang"), at(u"Edit_InstallFolder"));
    AccessibleItem none;
    EXPECT_FALSE(source->Item(0, none));
    EXPECT_FALSE(source->Item(source->ItemCount() + 1, none));
}

TEST(QyxWndAccessible, TheLicenceBoxClearedByItsDefaultActionAndTickedBySpace) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    AccessibleSource& source = *f.accessibility().source;
    const int box = IdOf(f, u"CheckBox_License");
    f.accessibility().raised.clear();
    ASSERT_TRUE(source.DoDefaultAction(box));
    // The action runs after the reader's call has returned.
    EXPECT_TRUE(ItemOf(f, u"CheckBox_License").state & as::kChecked);
    ASSERT_TRUE(f.PumpUntil([&] { return !f.As<CCheckBoxUI>(u"CheckBox_License")->GetCheck(); }));
    AccessibleItem item = ItemOf(f, u"CheckBox_License");
    EXPECT_EQ(item.state & as::kChecked, 0u);
    EXPECT_EQ(Utf16ToUtf8(item.defaultAction), "Check");
    EXPECT_EQ(f.accessibility().Ids(AccessibleEvent::StateChange), std::vector<int>{box});

    // The keyboard's way gives the same item and event.
    f.As<CCheckBoxUI>(u"CheckBox_License")->SetFocus();
    f.host().KeyDown(vk::kSpace);
    item = ItemOf(f, u"CheckBox_License");
    EXPECT_TRUE(item.state & as::kChecked);
    EXPECT_EQ(Utf16ToUtf8(item.defaultAction), "Uncheck");
    EXPECT_EQ(f.accessibility().Ids(AccessibleEvent::StateChange), (std::vector<int>{box, box}));
}

TEST(QyxWndAccessible, DefaultActionsGoTheClicksWayAndOnlyWhereAClickCould) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    AccessibleSource& source = *f.accessibility().source;
    // Customize Install: the page and the usage bit of its click.
    ASSERT_TRUE(source.DoDefaultAction(IdOf(f, u"Btn_Modify")));
    ASSERT_TRUE(f.PumpUntil([&] { return f.wnd().GetHeight() == 502; }));
    EXPECT_EQ(f.usage().firstuiaction, 0x0040);
    // The combo opens.
    ASSERT_TRUE(source.DoDefaultAction(IdOf(f, u"CB_selectlang")));
    ASSERT_TRUE(f.PumpUntil([&] { return f.As<CComboUI>(u"CB_selectlang")->IsDropped(); }));
    EXPECT_TRUE(ItemOf(f, u"CB_selectlang").state & as::kExpanded);
    EXPECT_EQ(Utf16ToUtf8(ItemOf(f, u"CB_selectlang").defaultAction), "Close");

    // A disabled Install is unavailable, takes no focus and refuses its action.
    f.accessibility().raised.clear();
    f.Control(u"Btn_Install")->SetEnabled(false);
    const AccessibleItem install = ItemOf(f, u"Btn_Install");
    EXPECT_TRUE(install.state & as::kUnavailable);
    EXPECT_EQ(install.state & as::kFocusable, 0u);
    EXPECT_EQ(f.accessibility().Ids(AccessibleEvent::StateChange),
              std::vector<int>{IdOf(f, u"Btn_Install")});
    EXPECT_FALSE(source.DoDefaultAction(IdOf(f, u"Btn_Install")));
    EXPECT_FALSE(source.TakeFocus(IdOf(f, u"Btn_Install")));
    // Hidden controls, texts and unknown ids have no action.
    EXPECT_FALSE(source.DoDefaultAction(IdOf(f, u"Btn_Run")));
    EXPECT_FALSE(source.DoDefaultAction(IdOf(f, u"Lbl_InstallFolder")));
    EXPECT_FALSE(source.DoDefaultAction(source.ItemCount() + 1));
    f.host().PumpMessages();
    EXPECT_TRUE(f.prompts().Asked().empty());
}

TEST(QyxWndAccessible, FocusValueNameAndVisibilityChangesAreRaisedWithTheControlsId) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    AccessibleSource& source = *f.accessibility().source;
    FakeAccessibility& reader = f.accessibility();
    reader.raised.clear();
    f.wnd().ShowLayout(Layout::Customize);
    // The options come into sight with the new height: the window's children changed.
    // The arrows that swap beside "Customize" are pictures of that button: no item shows
    // or goes.
    EXPECT_EQ(IdOf(f, u"Btn_DownIcon"), 0);
    EXPECT_EQ(IdOf(f, u"Btn_RightIcon"), 0);
    EXPECT_EQ(reader.Ids(AccessibleEvent::Show), std::vector<int>{});
    EXPECT_EQ(reader.Ids(AccessibleEvent::Hide), std::vector<int>{});
    EXPECT_EQ(reader.Ids(AccessibleEvent::Reorder), std::vector<int>{0});
    EXPECT_EQ(source.FocusedItem(), IdOf(f, u"Btn_Install"));

    reader.raised.clear();
    f.host().KeyDown(vk::kTab);
    EXPECT_EQ(reader.Ids(AccessibleEvent::Focus), std::vector<int>{IdOf(f, u"CheckBox_License")});
    EXPECT_EQ(source.FocusedItem(), IdOf(f, u"CheckBox_License"));
    ASSERT_TRUE(source.TakeFocus(IdOf(f, u"Edit_InstallFolder")));
    EXPECT_EQ(f.wnd().GetPaintManager().GetFocus(), f.Control(u"Edit_InstallFolder"));
    EXPECT_TRUE(ItemOf(f, u"Edit_InstallFolder").state & as::kFocused);

    reader.raised.clear();
    f.host().KeyDown(vk::kEnd);
    f.host().TypeText(u"x");
    EXPECT_EQ(reader.Ids(AccessibleEvent::ValueChange),
              std::vector<int>{IdOf(f, u"Edit_InstallFolder")});
    ASSERT_TRUE(source.TakeFocus(IdOf(f, u"CB_selectlang")));
    reader.raised.clear();
    f.host().KeyDown(vk::kDown);
    EXPECT_EQ(reader.Ids(AccessibleEvent::ValueChange),
              std::vector<int>{IdOf(f, u"CB_selectlang")});
    EXPECT_EQ(Utf16ToUtf8(ItemOf(f, u"CB_selectlang").value), "Deutsch");

    reader.raised.clear();
    f.Control(u"Lbl_ProgressTip")->SetText(u"50 %");
    f.Control(u"Lbl_ProgressTip")->SetText(u"50 %");  // no change, no event
    EXPECT_EQ(reader.Ids(AccessibleEvent::NameChange),
              std::vector<int>{IdOf(f, u"Lbl_ProgressTip")});
}

TEST(QyxWndAccessible, HitTestFindsTheTopmostControlInSight) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    AccessibleSource& source = *f.accessibility().source;
    const auto centre = [&](const char16_t* name) {
        const UiRect& r = f.Control(name)->GetPos();
        return UiPoint{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    };
    const UiPoint icon = centre(u"Btn_Icon");
    // The arrow drawn over Install is a picture of it: the reader finds the button.
    EXPECT_EQ(source.ItemAt(icon.x, icon.y), IdOf(f, u"Btn_Install"));
    const UiRect& install = f.Control(u"Btn_Install")->GetPos();
    EXPECT_EQ(source.ItemAt(install.left + 5, install.top + 5), IdOf(f, u"Btn_Install"));
    const UiPoint box = centre(u"CheckBox_License");
    EXPECT_EQ(source.ItemAt(box.x, box.y), IdOf(f, u"CheckBox_License"));
    EXPECT_EQ(source.ItemAt(5, 150), 0);  // the banner's blank part is the window
}

TEST(QyxWndAccessible, PlacesAreDevicePixelsAtTheWindowsScale) {
    test::WndOptions o;
    o.dpi = 144;
    WndFixture f(o);
    ASSERT_TRUE(f.Ready());
    AccessibleSource& source = *f.accessibility().source;
    // Install at 227,217 168x46 logical is 1.5 times that on the screen.
    AccessibleItem install = ItemOf(f, u"Btn_Install");
    EXPECT_EQ(install.rect.left, 341);
    EXPECT_EQ(install.rect.top, 326);
    EXPECT_EQ(install.rect.Width(), 252);
    EXPECT_EQ(install.rect.Height(), 69);
    EXPECT_EQ(source.Window().rect.Width(), 978);
    EXPECT_EQ(source.ItemAt(install.rect.left + 3, install.rect.top + 3), IdOf(f, u"Btn_Install"));
    // A move to another scale re-lays the window out: its items in sight are news.
    f.accessibility().raised.clear();
    f.host().ChangeDpi(192);
    EXPECT_EQ(f.accessibility().Ids(AccessibleEvent::Reorder), std::vector<int>{0});
    install = ItemOf(f, u"Btn_Install");
    EXPECT_EQ(install.rect.left, 454);
    EXPECT_EQ(install.rect.Width(), 336);
}

TEST(QyxWndAccessible, TheServiceEndsWithTheWindow) {
    WndFixture f;
    ASSERT_TRUE(f.Ready());
    ASSERT_NE(f.accessibility().source, nullptr);
    f.wnd().Close();
    EXPECT_EQ(f.accessibility().source, nullptr);
}

}  // namespace
}  // namespace qyx
