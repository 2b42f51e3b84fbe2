// A kit window on the headless host, built from a small skin in an in-memory ZIP:
// controls from the skin, mouse and keyboard behaviour, notifications, timers,
// posted work, hit testing and what lands in the frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <thread>

#include "ui/kit/headless_host.h"
#include "ui/kit/window_impl_base.h"
#include "uikit/zip_writer.h"

namespace qyx {
namespace {

// Opaque ARGB values. The captured frame's own alpha is not compared: checks OR in 0xFF000000
// first, so these constants match whatever alpha the frame holds.
constexpr uint32_t kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu,
                   kGrey = 0xFF808080u, kYellow = 0xFFFFFF00u, kCyan = 0xFF00FFFFu;

// One flat colour means that stretching the image over a larger control gives the same pixel
// wherever a test samples it. The cast widens the product to size_t before the vector is sized.
std::string SolidPng(uint32_t color, int w = 4, int h = 4) {
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, color);
    return EncodePng(px.data(), w, h);
}

// Left half yellow, right half cyan: a check box strip with two states.
std::string StripPng() {
    // Two 21 by 21 cells side by side, matching the source rectangles 0,0,21,21 and 21,0,42,21
    // that the skin gives the check box.
    std::vector<uint32_t> px(42 * 21);
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 42; ++x) px[static_cast<size_t>(y) * 42 + x] = x < 21 ? kYellow : kCyan;
    return EncodePng(px.data(), 42, 21);
}

// The tests click and sample at pixel positions worked out from these pos values, so moving or
// resizing a control here means updating the coordinates below. The order of controls matters as
// well: Btn comes first and is the first Tab stop. The colours with alpha 00 are deliberate input
// for the border checks.
const char kSkin[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<Window size="300,200" caption="0,0,250,30">
  <Font name="微软雅黑" size="12"/>
  <Font name="微软雅黑" size="18" bold="true"/>
  <Default name="Label" value="textcolor=&quot;#FF434549&quot;"/>
  <VerticalLayout name="Root" bkcolor="#FFFFFFFF" bordersize="1" bordercolor="#00C0C0C0">
    <Button name="Btn" float="true" pos="10,40,110,70" text="Go" normalimage="red.png"
            hotimage="green.png" pushedimage="blue.png" disabledimage="grey.png"/>
    <Button name="CapBtn" float="true" pos="230,4,249,24" normalimage="red.png"/>
    <CheckBox name="Box" float="true" pos="120,40,141,61"
              normalimage="file='strip.png' source='0,0,21,21'"
              selectedimage="file='strip.png' source='21,0,42,21'"/>
    <Edit name="Ed" float="true" pos="10,80,200,110" textpadding="4,3,4,3"
          bordersize="1" bordercolor="#00A0A0A4" bkcolor="#FFFFFFFF"/>
    <Combo name="Cb" float="true" pos="10,120,150,150" textpadding="4,3,4,3">
      <ListLabelElement text="English" selected="true"/>
      <ListLabelElement text="Deutsch"/>
      <ListLabelElement text="日本語"/>
    </Combo>
    <Label name="Logo" float="true" pos="200,40,232,72" bkimage="res=104"/>
    <Label name="TextH" float="true" pos="10,160,60,190" text="H"/>
    <Label name="TextX" float="true" pos="60,160,110,190" text="x" font="1"/>
    <Progress name="Prog" float="true" pos="160,160,260,170" min="0" max="100" value="50"
              bkimage="grey.png" foreimage="blue.png"/>
    <WebBrowser name="Web" float="true" pos="150,80,290,150" visible="false"
                clsid="{8856F961-340A-11D0-A96B-00C04FD705A2}" delaycreate="false"/>
  </VerticalLayout>
</Window>)";

// A copy of one notification. It holds the sender's name and not its pointer, so a record stays
// readable whatever later happens to the control.
struct Note {
    std::u16string type;
    std::u16string sender;
    uintptr_t wParam;
    intptr_t lParam;
};

class TestWindow : public WindowImplBase {
  public:
    std::u16string GetWindowClassName() const override { return u"QYX"; }
    std::u16string GetSkinFile() override { return u"skin.xml"; }
    UILIB_RESOURCETYPE GetResourceType() const override { return UILIB_ZIPRESOURCE; }
    int GetResourceID() const override { return 102; }
    void InitWindow() override { initialised = true; }
    void OnFinalMessage() override { finalMessage = true; }
    // Records the notification before handing it to the base class, so if handling one raises
    // another, notes still lists them in the order they arrived. A notification without a sender
    // is stored with an empty name.
    void Notify(TNotifyUI& msg) override {
        notes.push_back(
            {msg.sType, msg.pSender ? msg.pSender->GetName() : u"", msg.wParam, msg.lParam});
        WindowImplBase::Notify(msg);
    }
    void OnClick(TNotifyUI& msg) override { clicks.push_back(msg.pSender->GetName()); }
    // Claims just the one message the tests post and keeps its wParam. For other messages handled
    // is left as the caller set it.
    intptr_t HandleCustomMessage(uint32_t msg, uintptr_t wParam, intptr_t, bool& handled) override {
        if (msg == wm::kUser + 5) {
            custom.push_back(wParam);
            handled = true;
        }
        return 0;
    }
    // Returns copies and leaves notes as it was, so counts add up over a test: a second call after
    // one more event gives 2, not 1. A test that needs a fresh start clears notes itself.
    std::vector<Note> Take(std::u16string_view type) {
        std::vector<Note> out;
        for (const Note& n : notes)
            if (n.type == type) out.push_back(n);
        return out;
    }
    bool initialised = false;
    bool finalMessage = false;
    std::vector<Note> notes;
    std::vector<std::u16string> clicks;
    std::vector<uintptr_t> custom;
};

class KitWindow : public ::testing::Test {
  protected:
    // The archive has to be finished and the resolver installed before Create, because creation is
    // what loads the skin. A failed ASSERT here keeps the test body from running against a window
    // that does not exist.
    void SetUp() override {
        testing::ZipWriter zip;
        zip.Add("skin.xml", kSkin, true);
        zip.Add("red.png", SolidPng(kRed));
        zip.Add("green.png", SolidPng(kGreen), true);
        zip.Add("blue.png", SolidPng(kBlue));
        zip.Add("grey.png", SolidPng(kGrey));
        zip.Add("strip.png", StripPng(), true);
        archive_ = zip.Finish();
        window_.SetResourceResolver(
            [this](std::u16string_view type, int id) -> std::optional<std::string> {
                // Answers for the ID that GetResourceID returns and hands out a copy of the
                // archive. The PNG case below serves the res=104 image of the Logo label, and
                // other requests get no data.
                if (type == u"ZIPRES" && id == 102) return archive_;
                if (type == u"PNG" && id == 104) return SolidPng(kGreen, 8, 8);
                return std::nullopt;
            });
        ASSERT_TRUE(window_.Create(&host_, u"Kit test"));
    }
    // Gives null both when no control has the name and when the control is of another type, so a
    // plain truth check on the result also tests the class the skin built.
    template <typename T>
    T* Find(std::u16string_view name) {
        return dynamic_cast<T*>(window_.GetPaintManager().FindControl(name));
    }
    // Captures a new frame on each call, so a change made just before it is visible. Tests that
    // scan many pixels take one Canvas and read from that.
    uint32_t Pixel(int x, int y) { return host_.Capture().At(x, y) | 0xFF000000u; }

    // Members are destroyed in reverse order, so window_ goes first, while the host it was created
    // on and the archive its resolver reads still exist. Keep window_ last.
    std::string archive_;
    HeadlessHost host_;
    TestWindow window_;
};

TEST_F(KitWindow, BuildsTheTreeFromTheSkin) {
    EXPECT_TRUE(window_.initialised);
    EXPECT_EQ(host_.ClassName(), u"QYX");
    EXPECT_EQ(host_.GetWindowRect().Width(), 300);
    EXPECT_EQ(host_.GetWindowRect().Height(), 200);
    auto* combo = Find<CComboUI>(u"Cb");
    ASSERT_TRUE(combo);
    EXPECT_EQ(combo->GetCount(), 3);
    // Index 0 comes from selected="true" on the first list element, and the box shows that
    // element's text.
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_EQ(combo->GetText(), u"English");
    // The extra parentheses keep the preprocessor from splitting the braced rectangle at its
    // commas into several macro arguments.
    EXPECT_EQ(combo->GetPos(), (UiRect{10, 120, 150, 150}));
    EXPECT_TRUE(Find<CCheckBoxUI>(u"Box"));
    EXPECT_TRUE(Find<CEditUI>(u"Ed"));
    auto* web = Find<CWebBrowserUI>(u"Web");
    ASSERT_TRUE(web);
    EXPECT_FALSE(web->IsVisible());
    EXPECT_FALSE(web->IsDelayCreate());
    EXPECT_EQ(web->GetClassId(), u"{8856F961-340A-11D0-A96B-00C04FD705A2}");
    // Class defaults apply before the control's own attributes.
    EXPECT_EQ(Find<CLabelUI>(u"TextH")->GetTextColor(), 0xFF434549u);
    EXPECT_EQ(window_.GetPaintManager().GetFontCount(), 2);
    EXPECT_FALSE(window_.GetPaintManager().FindControl(u"Nope"));
}

// The sample points follow from the skin. The progress bar spans x 160 to 260 with value 50 of
// 100, so the fill ends at 210: 170 lies in it and 250 beyond it. The logo image is 8 by 8 but its
// label 32 by 32, and the sample is 16 px in from the label's corner.
TEST_F(KitWindow, DrawsImagesBordersAndResources) {
    Canvas f = host_.Capture();
    ASSERT_EQ(f.Width(), 300);
    EXPECT_EQ(f.At(50, 50) | 0xFF000000u, kRed);         // button face
    EXPECT_EQ(f.At(130, 50) | 0xFF000000u, kYellow);     // box, unselected half of the strip
    EXPECT_EQ(f.At(216, 56) | 0xFF000000u, kGreen);      // res=104 through the resolver
    EXPECT_EQ(f.At(0, 100) | 0xFF000000u, 0xFFC0C0C0u);  // #00C0C0C0 frame: alpha is ignored
    EXPECT_EQ(f.At(10, 95) | 0xFF000000u, 0xFFA0A0A4u);  // edit border
    EXPECT_EQ(f.At(170, 165) | 0xFF000000u, kBlue);      // progress: filled half
    EXPECT_EQ(f.At(250, 165) | 0xFF000000u, kGrey);      // progress: track
}

TEST_F(KitWindow, ButtonStatesAndClick) {
    auto* btn = Find<CButtonUI>(u"Btn");
    EXPECT_EQ(Pixel(50, 50), kRed);
    host_.MouseMove(50, 50);
    EXPECT_EQ(Pixel(50, 50), kGreen);
    host_.MouseDown(50, 50);
    EXPECT_EQ(Pixel(50, 50), kBlue);
    // Released elsewhere: no click.
    host_.MouseMove(250, 100);
    // The point lies outside the button's rectangle 10,40,110,70. The press is dropped, and the
    // face goes back to red because the pointer is no longer over it.
    host_.MouseUp(250, 100);
    EXPECT_TRUE(window_.clicks.empty());
    EXPECT_EQ(Pixel(50, 50), kRed);
    host_.Click(50, 50);
    ASSERT_EQ(window_.clicks.size(), 1u);
    EXPECT_EQ(window_.clicks[0], u"Btn");
    // Disabling takes effect in the next frame, and the click that follows must leave the count at
    // 1.
    btn->SetEnabled(false);
    EXPECT_EQ(Pixel(50, 50), kGrey);
    host_.Click(50, 50);
    EXPECT_EQ(window_.clicks.size(), 1u);
}

TEST_F(KitWindow, CheckBoxClickReportsTheNewState) {
    auto* box = Find<CCheckBoxUI>(u"Box");
    host_.Click(130, 50);
    auto changes = window_.Take(u"selectchanged");
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].sender, u"Box");
    // wParam carries the state after the click: 1 for selected, and 0 when the second click clears
    // it.
    EXPECT_EQ(changes[0].wParam, 1u);
    EXPECT_TRUE(box->IsSelected());
    // Takes the pointer off the box before sampling, so the pixel shows the selected image without
    // any hover effect.
    host_.MouseMove(280, 190);
    EXPECT_EQ(Pixel(130, 50), kCyan);
    host_.Click(130, 50);
    changes = window_.Take(u"selectchanged");
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[1].wParam, 0u);
    EXPECT_FALSE(box->IsSelected());
    // Setting the state it already has reports nothing; a change is reported at once.
    box->Selected(false);
    EXPECT_EQ(window_.Take(u"selectchanged").size(), 2u);
    box->Selected(true);
    EXPECT_EQ(window_.Take(u"selectchanged").size(), 3u);
    // With false as the second argument the state changes without a notification, so the count
    // stays at 3.
    box->Selected(false, false);
    EXPECT_EQ(window_.Take(u"selectchanged").size(), 3u);
}

TEST_F(KitWindow, ComboListOpensAndPicksAnItem) {
    auto* combo = Find<CComboUI>(u"Cb");
    host_.Click(50, 135);
    ASSERT_TRUE(combo->IsDropped());
    // Three items of 30 px do not fit below the box in a 200 px window: the list opens
    // above it, selected item first in the selected colour.
    EXPECT_EQ(combo->GetPopupRect(), (UiRect{10, 30, 150, 120}));
    // Column 140 is near the right edge of the row, away from the item's text, so the sample hits
    // the row's background.
    EXPECT_EQ(Pixel(140, 35), 0xFF1398F0u);
    host_.MouseMove(140, 75);
    EXPECT_EQ(combo->GetHotItem(), 1);
    EXPECT_EQ(Pixel(140, 75), 0xFFAFDCFAu);
    // y 105 falls in the third row, 90 to 120, which is index 2. The notification below carries
    // that index in wParam, while lParam is 0, equal to the index selected before.
    host_.Click(140, 105);
    EXPECT_FALSE(combo->IsDropped());
    auto picks = window_.Take(u"itemselect");
    ASSERT_EQ(picks.size(), 1u);
    EXPECT_EQ(picks[0].sender, u"Cb");
    EXPECT_EQ(picks[0].wParam, 2u);
    EXPECT_EQ(picks[0].lParam, 0);
    EXPECT_EQ(combo->GetText(), u"日本語");
    // The list lies over the button: while it is open the button gets nothing.
    host_.Click(50, 135);
    ASSERT_TRUE(combo->IsDropped());
    // This point is inside the button, which covers y 40 to 70, and also on the top edge of the
    // second row. The list wins, so index 1 is selected and no click is logged. It shows too that
    // a row includes its first pixel line.
    host_.Click(50, 60);
    EXPECT_TRUE(window_.clicks.empty());
    EXPECT_EQ(combo->GetCurSel(), 1);
    // Clicking outside the list closes it without a choice.
    host_.Click(50, 135);
    host_.Click(280, 190);
    EXPECT_FALSE(combo->IsDropped());
    EXPECT_EQ(combo->GetCurSel(), 1);
    // Clicking the box again closes it too.
    host_.Click(50, 135);
    host_.Click(50, 135);
    EXPECT_FALSE(combo->IsDropped());
    // Two picks in the whole test, index 2 and then index 1. Closing the list by a click outside
    // or on the box adds none.
    EXPECT_EQ(window_.Take(u"itemselect").size(), 2u);
}

TEST_F(KitWindow, ComboItemsAndDropBoxSize) {
    auto* combo = Find<CComboUI>(u"Cb");
    combo->RemoveAll();
    EXPECT_EQ(combo->GetText(), u"");
    for (const char16_t* t : {u"A", u"B"}) {
        // Once Add succeeds the item belongs to the combo, so the test does not delete it.
        auto* item = new CListLabelElementUI;
        item->SetText(t);
        ASSERT_TRUE(combo->Add(item));
    }
    // Lives on the stack, which works because a refused control is not taken over; if the combo
    // kept it, it would be destroyed twice.
    CLabelUI notAnItem;
    EXPECT_FALSE(combo->Add(&notAnItem));  // only list items; a refused control stays the caller's
    // Selects without notifying, as the empty list on the next line confirms. Index 5 further down
    // is out of range for two items and is refused.
    EXPECT_TRUE(combo->SelectItem(1, false));
    EXPECT_TRUE(window_.Take(u"itemselect").empty());
    EXPECT_FALSE(combo->SelectItem(5));
    // The given width of 200 replaces the box's own 140. A height of 60 does not fit below either,
    // as 150 + 60 = 210 is past 200, so the list takes y 60 to 120 above the box.
    combo->SetDropBoxSize({200, 60});
    combo->ShowDropDown(true);
    EXPECT_EQ(combo->GetPopupRect(), (UiRect{10, 60, 210, 120}));
}

TEST_F(KitWindow, EditTakesTypedText) {
    auto* edit = Find<CEditUI>(u"Ed");
    edit->SetText(u"C:\\Program Files");
    host_.Click(190, 95);
    EXPECT_TRUE(edit->IsFocused());
    // The click landed to the right of the text, which puts the caret after the last of its 16
    // characters.
    EXPECT_EQ(edit->GetCaret(), 16);
    host_.TypeText(u"\\App");
    EXPECT_EQ(edit->GetText(), u"C:\\Program Files\\App");
    // Backspace removes the final p while the caret is at the end. Home and Delete then take out
    // the C, so the typed D replaces the drive letter.
    host_.KeyDown(vk::kBack);
    host_.KeyDown(vk::kHome);
    host_.KeyDown(vk::kDelete);
    host_.TypeText(u"D");
    EXPECT_EQ(edit->GetText(), u"D:\\Program Files\\Ap");
    host_.KeyDown(vk::kEnd);
    // One step left from the end puts the caret between A and p, which proves that typing inserts
    // at the caret and does not just append.
    host_.KeyDown(vk::kLeft);
    host_.TypeText(u"中");
    EXPECT_EQ(edit->GetText(), u"D:\\Program Files\\A中p");
    EXPECT_FALSE(window_.Take(u"textchanged").empty());
    // Focus moves away on a click elsewhere; typing then changes nothing.
    host_.Click(280, 190);
    EXPECT_FALSE(edit->IsFocused());
    host_.TypeText(u"zz");
    EXPECT_EQ(edit->GetText(), u"D:\\Program Files\\A中p");
    edit->SetReadOnly(true);
    host_.Click(190, 95);
    host_.TypeText(u"zz");
    EXPECT_EQ(edit->GetText(), u"D:\\Program Files\\A中p");
}

TEST_F(KitWindow, EditDrawsTextAndCaret) {
    auto* edit = Find<CEditUI>(u"Ed");
    // Counts dark pixels in a strip inside the edit box, between x0 and x1. The test looks at the
    // low byte alone: the white background has 255 there and the border colour 164, so neither
    // counts as ink.
    auto inkIn = [&](int x0, int x1) {
        Canvas f = host_.Capture();
        int dark = 0;
        for (int y = 84; y < 106; ++y)
            for (int x = x0; x < x1; ++x)
                if ((f.At(x, y) & 0xFF) < 128) ++dark;
        return dark;
    };
    EXPECT_EQ(inkIn(14, 196), 0);
    host_.Click(100, 95);
    // The text area begins at 10 + 4 = 14, the box's left edge plus its left padding. The box is
    // still empty, so ink here can come only from the caret.
    EXPECT_GT(inkIn(14, 16), 0);  // the caret at the start
    edit->SetText(u"Hello");
    EXPECT_GT(inkIn(14, 60), 20);
}

// A held key acts once: Space on its release, Return on its first press; the
// auto-repeats in between do nothing.
TEST_F(KitWindow, HeldKeysActOnce) {
    // The two controls tell the causes apart: an extra button press would show in clicks, while an
    // extra toggle of the box would show as a second selectchanged.
    auto* btn = Find<CButtonUI>(u"Btn");
    auto* box = Find<CCheckBoxUI>(u"Box");
    btn->SetFocus();
    host_.Send(wm::kKeyDown, vk::kSpace, 1);
    EXPECT_TRUE(window_.clicks.empty());  // not before the release
    host_.Send(wm::kKeyUp, vk::kSpace, static_cast<intptr_t>(0xC0000001u));
    EXPECT_EQ(window_.clicks.size(), 1u);
    host_.HoldKey(vk::kSpace, 23);
    EXPECT_EQ(window_.clicks.size(), 2u);
    host_.HoldKey(vk::kReturn, 23);
    EXPECT_EQ(window_.clicks.size(), 3u);
    // Held on the check box for a second and a half: one toggle.
    box->SetFocus();
    host_.HoldKey(vk::kSpace, 23);
    EXPECT_TRUE(box->IsSelected());
    EXPECT_EQ(window_.Take(u"selectchanged").size(), 1u);
    // Space pressed, then the focus moves on before the release: nothing is pressed.
    host_.Send(wm::kKeyDown, vk::kSpace, 1);
    btn->SetFocus();
    host_.Send(wm::kKeyUp, vk::kSpace, static_cast<intptr_t>(0xC0000001u));
    EXPECT_TRUE(box->IsSelected());
    // Three clicks came from the button, by Space, Space and Return, and the fourth from toggling
    // the box.
    EXPECT_EQ(window_.clicks.size(), 4u);  // the box's own click, no button click
}

// The edit box's selection and clipboard, each case from the same path with the caret
// at its end.
TEST_F(KitWindow, EditSelectionAndClipboard) {
    constexpr uint32_t kCtrl = HeadlessHost::kCtrl, kShift = HeadlessHost::kShift;
    // One row of the table: act drives the keyboard, mouse or clipboard, and the other fields give
    // the expected end state. An empty clipboard optional means that it holds no text.
    struct Case {
        const char* name;
        std::function<void(HeadlessHost&, CEditUI&)> act;
        std::u16string text;
        std::optional<std::u16string> clipboard;  // after the case; "old" is what it held
    };
    const std::u16string path = u"C:\\Program Files (x86)\\";
    const Case cases[] = {
        {"select all then paste replaces the path",
         [](HeadlessHost& h, CEditUI&) {
             h.SetClipboard(u"C:\\MyApps\\");
             h.KeyDown('A', kCtrl);
             h.KeyDown('V', kCtrl);
         },
         u"C:\\MyApps\\", u"C:\\MyApps\\"},
        {"select all then typing replaces the path",
         [](HeadlessHost& h, CEditUI&) {
             h.KeyDown('A', kCtrl);
             h.TypeText(u"D:\\");
         },
         u"D:\\", u"old"},
        {"shift+arrows from home copy the drive",
         [](HeadlessHost& h, CEditUI&) {
             h.KeyDown(vk::kHome);
             h.KeyDown(vk::kRight, kShift);
             h.KeyDown(vk::kRight, kShift);
             h.KeyDown('C', kCtrl);
         },
         u"C:\\Program Files (x86)\\", u"C:"},
        {"shift+home then cut empties the box",
         [](HeadlessHost& h, CEditUI&) {
             // Selects from the caret at the end back to the start, so the cut moves the whole
             // path to the clipboard.
             h.KeyDown(vk::kHome, kShift);
             h.KeyDown('X', kCtrl);
         },
         u"", u"C:\\Program Files (x86)\\"},
        {"a selection goes with Del and Backspace",
         [](HeadlessHost& h, CEditUI&) {
             // Two steps left select the closing bracket and the backslash, which Delete removes.
             // Home and one step right then select the C for Backspace. Neither key touches the
             // clipboard.
             h.KeyDown(vk::kLeft, kShift);
             h.KeyDown(vk::kLeft, kShift);
             h.KeyDown(vk::kDelete);
             h.KeyDown(vk::kHome);
             h.KeyDown(vk::kRight, kShift);
             h.KeyDown(vk::kBack);
         },
         u":\\Program Files (x86", u"old"},
        {"an arrow without shift drops the selection at its edge",
         [](HeadlessHost& h, CEditUI&) {
             // The selection now runs over the whole text. Left without Shift collapses it to its
             // left edge, position 0, so the typed character goes in front and replaces nothing.
             h.KeyDown(vk::kHome, kShift);
             h.KeyDown(vk::kLeft);
             h.TypeText(u">");
         },
         u">C:\\Program Files (x86)\\", u"old"},
        {"a pasted line stops at its first line break",
         [](HeadlessHost& h, CEditUI&) {
             // The tab is pasted as a space and everything from the carriage return on is dropped.
             // The clipboard itself keeps the original text.
             h.SetClipboard(u"App\tOne\r\nsecond line");
             h.KeyDown('V', kCtrl);
         },
         u"C:\\Program Files (x86)\\App One", u"App\tOne\r\nsecond line"},
        {"a paste is cut to the box's limit",
         [](HeadlessHost& h, CEditUI& e) {
             // The path has 23 characters, so a limit of 26 leaves room for three, and Longer is
             // cut to Lon.
             e.SetMaxChar(26);
             h.SetClipboard(u"Longer");
             h.KeyDown('V', kCtrl);
         },
         u"C:\\Program Files (x86)\\Lon", u"Longer"},
        {"a clipboard without text pastes nothing",
         [](HeadlessHost& h, CEditUI&) {
             h.SetClipboard(std::nullopt);
             h.KeyDown('V', kCtrl);
         },
         u"C:\\Program Files (x86)\\", std::nullopt},
        {"a password never reaches the clipboard",
         [](HeadlessHost& h, CEditUI& e) {
             e.SetPasswordMode(true);
             h.KeyDown('A', kCtrl);
             h.KeyDown('C', kCtrl);
             // Cut is refused as a whole: it copies nothing, and it does not delete the selection
             // either.
             h.KeyDown('X', kCtrl);
         },
         u"C:\\Program Files (x86)\\", u"old"},
        {"read-only: copy works, cut and paste change nothing",
         [](HeadlessHost& h, CEditUI& e) {
             e.SetReadOnly(true);
             h.KeyDown('A', kCtrl);
             h.KeyDown('X', kCtrl);
             // If the paste worked it would replace the selected path with old. The copy comes
             // last and is what puts the path on the clipboard.
             h.KeyDown('V', kCtrl);
             h.KeyDown('C', kCtrl);
         },
         u"C:\\Program Files (x86)\\", u"C:\\Program Files (x86)\\"},
        {"a drag across the text selects it",
         [](HeadlessHost& h, CEditUI&) {
             // Drags from right of the text to left of it, so the selection is made backwards from
             // the end to the start. Typing then replaces all of it.
             h.MouseMove(198, 95);
             h.MouseDown(198, 95);
             h.MouseMove(100, 95);
             h.MouseMove(11, 95);
             h.MouseUp(11, 95);
             h.TypeText(u"E:");
         },
         u"E:", u"old"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* edit = Find<CEditUI>(u"Ed");
        // The cases share one edit box, so the modes and the limit that an earlier case may have
        // set are reset first. Otherwise read-only or password mode would carry over into the next
        // case.
        edit->SetReadOnly(false);
        edit->SetPasswordMode(false);
        edit->SetMaxChar(255);
        edit->SetText(path);
        edit->SetFocus();
        host_.SetClipboard(u"old");
        c.act(host_, *edit);
        EXPECT_EQ(edit->GetText(), c.text);
        EXPECT_EQ(host_.Clipboard(), c.clipboard);
    }
}

TEST_F(KitWindow, EditShowsAnIBeamAndTheSelection) {
    auto* edit = Find<CEditUI>(u"Ed");
    host_.MouseMove(100, 95);
    EXPECT_EQ(host_.Cursor(), HostCursor::IBeam);
    host_.MouseMove(280, 190);
    EXPECT_EQ(host_.Cursor(), HostCursor::Arrow);
    edit->SetText(u"Hello");
    edit->SetFocus();
    EXPECT_NE(Pixel(20, 95), CEditUI::kSelectionColor);
    // Selects all five characters. The sample at x 15 is one pixel inside the text area, which
    // starts at 14.
    edit->SetSel(0, 5);
    EXPECT_EQ(Pixel(15, 87), CEditUI::kSelectionColor);
    // The selection shows only while the box has the focus.
    Find<CButtonUI>(u"Btn")->SetFocus();
    EXPECT_NE(Pixel(15, 87), CEditUI::kSelectionColor);
}

TEST_F(KitWindow, FocusMarkAndKeyboardFollowTheWindow) {
    CPaintManagerUI& pm = window_.GetPaintManager();
    host_.KeyDown(vk::kTab);
    ASSERT_EQ(pm.GetFocus(), Find<CButtonUI>(u"Btn"));
    // Asks the paint manager for the rectangle, so the samples follow the mark if its placement
    // around a control changes.
    const UiRect mark = CPaintManagerUI::FocusMarkRect(*pm.GetFocus());
    const uint32_t kMarkDark = 0xFF1F1F1Fu;
    EXPECT_EQ(Pixel(mark.left + 1, mark.top + 1), kMarkDark);
    // The keyboard went elsewhere (an embedded browser, another program): no mark.
    host_.Send(wm::kKillFocus);
    EXPECT_NE(Pixel(mark.left + 1, mark.top + 1), kMarkDark);
    // The mark returns without another Tab, so the focused control is remembered while the window
    // is without the keyboard.
    host_.Send(wm::kSetFocus);
    EXPECT_EQ(Pixel(mark.left + 1, mark.top + 1), kMarkDark);
    // Every click on the kit asks for the keyboard back.
    const int before = host_.FocusTaken();
    host_.Click(280, 190);
    EXPECT_EQ(host_.FocusTaken(), before + 1);
}

TEST_F(KitWindow, DecorativeControlsAreNoStopsNorItems) {
    auto* cap = Find<CButtonUI>(u"CapBtn");
    CPaintManagerUI& pm = window_.GetPaintManager();
    auto stops = pm.GetTabStops();
    // Makes sure the button is a stop to begin with, so that its absence below is the effect of
    // SetDecorative.
    ASSERT_NE(std::find(stops.begin(), stops.end(), cap), stops.end());
    cap->SetDecorative(true);
    stops = pm.GetTabStops();
    EXPECT_EQ(std::find(stops.begin(), stops.end(), cap), stops.end());
    const auto items = window_.GetAccessibleTree().Controls();
    EXPECT_EQ(std::find(items.begin(), items.end(), cap), items.end());
    // It still takes clicks.
    host_.Click(240, 14);
    ASSERT_EQ(window_.clicks.size(), 1u);
    EXPECT_EQ(window_.clicks[0], u"CapBtn");
}

TEST_F(KitWindow, TextSharesTheBaselineAcrossFonts) {
    // "H" (12 px) and "x" (18 px bold) sit on their own vertically centred lines; each
    // glyph's lowest inked row is its line's baseline.
    Canvas f = host_.Capture();
    // Scans downwards and overwrites row at each inked pixel, so the last inked row remains. It
    // gives -1 if the range has no ink, which the assertions below catch.
    auto lowest = [&](int x0, int x1) {
        int row = -1;
        for (int y = 160; y < 190; ++y)
            for (int x = x0; x < x1; ++x)
                if ((f.At(x, y) & 0xFF) < 160) row = y;
        return row;
    };
    const int h = lowest(10, 60), x = lowest(60, 110);
    ASSERT_GT(h, 0);
    ASSERT_GT(x, 0);
    auto* pm = &window_.GetPaintManager();
    const UiFont* small = pm->GetFont(0);
    const UiFont* big = pm->GetFont(1);
    // Expected baselines: line box centred in the 30 px rectangle.
    EXPECT_NEAR(h, 160 + (30 - small->LineHeight()) / 2 + small->Ascent() - 1, 1);
    EXPECT_NEAR(x, 160 + (30 - big->LineHeight()) / 2 + big->Ascent() - 1, 1);
    EXPECT_GT(big->MeasureText(u"x"), small->MeasureText(u"x"));
}

TEST_F(KitWindow, SettersChangeTheFrame) {
    auto* logo = Find<CLabelUI>(u"Logo");
    logo->SetVisible(false);
    // The white is the root's background. A hidden control is neither drawn nor found by a lookup
    // at its position.
    EXPECT_EQ(Pixel(216, 56), 0xFFFFFFFFu);
    EXPECT_NE(window_.GetPaintManager().FindControl(UiPoint{216, 56}), logo);
    logo->SetVisible(true);
    logo->SetBkImage(u"blue.png");
    EXPECT_EQ(Pixel(216, 56), kBlue);
    // An image that cannot be found draws nothing. The earlier blue one does not linger, and a
    // background colour set afterwards still shows.
    logo->SetBkImage(u"missing.png");
    EXPECT_EQ(Pixel(216, 56), 0xFFFFFFFFu);
    logo->SetBkColor(0xFF00FF00u);
    EXPECT_EQ(Pixel(216, 56), kGreen);
    auto* prog = Find<CProgressUI>(u"Prog");
    // Values are clamped to the skin's range of 0 to 100. At 100 the fill reaches x 255, near the
    // bar's right end, and at 0 even x 161 shows the track.
    prog->SetValue(150);
    EXPECT_EQ(prog->GetValue(), 100);
    EXPECT_EQ(Pixel(255, 165), kBlue);
    prog->SetValue(-5);
    EXPECT_EQ(Pixel(161, 165), kGrey);
    // Moving a floating control.
    logo->SetPos({0, 190, 300, 191});
    EXPECT_EQ(logo->GetFixedRect(), (UiRect{0, 190, 300, 191}));
}

TEST_F(KitWindow, ControlTimersNotifyTheirControl) {
    auto& pm = window_.GetPaintManager();
    auto* web = Find<CControlUI>(u"Web");
    auto* prog = Find<CControlUI>(u"Prog");
    ASSERT_TRUE(pm.SetTimer(web, 1988, 10));
    ASSERT_TRUE(pm.SetTimer(prog, 1982, 50));
    ASSERT_TRUE(pm.SetTimer(prog, 1988, 100));  // same id on another control is separate
    // Expected ticks are the elapsed time over the interval: 100/10 = 10, 100/50 = 2 and 100/100 =
    // 1. A tick due exactly at the end of the span counts. Web gets its ticks although it is
    // hidden.
    host_.AdvanceTime(100);
    auto timers = window_.Take(u"timer");
    int web1988 = 0, prog1982 = 0, prog1988 = 0;
    for (const Note& n : timers) {
        web1988 += n.sender == u"Web" && n.wParam == 1988;
        prog1982 += n.sender == u"Prog" && n.wParam == 1982;
        prog1988 += n.sender == u"Prog" && n.wParam == 1988;
    }
    EXPECT_EQ(web1988, 10);
    EXPECT_EQ(prog1982, 2);
    EXPECT_EQ(prog1988, 1);
    EXPECT_TRUE(pm.KillTimer(web, 1988));
    // The second call finds nothing left to stop and reports that with false.
    EXPECT_FALSE(pm.KillTimer(web, 1988));
    // Without an id it stops both of this control's timers, 1982 and 1988.
    pm.KillTimer(prog);
    window_.notes.clear();
    host_.AdvanceTime(500);
    EXPECT_TRUE(window_.Take(u"timer").empty());
}

TEST_F(KitWindow, PostedWorkRunsOnTheWindowThread) {
    const auto uiThread = std::this_thread::get_id();
    std::thread::id ranOn;
    std::thread worker([&] {
        window_.PostTask([&] { ranOn = std::this_thread::get_id(); });
        window_.PostMessage(wm::kUser + 5, 42);
    });
    // Joining before pumping makes sure both posts are queued. The task writes to a local by
    // reference, so it has to run before this function returns. If it did not run at all, ranOn
    // would keep its default value, which matches no running thread.
    worker.join();
    host_.PumpMessages();
    EXPECT_EQ(ranOn, uiThread);
    EXPECT_EQ(window_.custom, std::vector<uintptr_t>{42});
}

// The caption rectangle 0,0,250,30 leaves out its right and bottom edges: 249,29 is inside, while
// x 250 and y 30 are outside. A button in the band is client area, or it could not be clicked.
TEST_F(KitWindow, DefaultHitTestUsesTheCaption) {
    const struct {
        int x, y, expected;
    } cases[] = {
        {5, 5, kHtCaption},     // caption band, background
        {240, 10, kHtClient},   // button inside the band
        {249, 29, kHtCaption},  // last caption pixel
        {250, 10, kHtClient},   // right of the band
        {100, 30, kHtClient},   // below the band
    };
    for (const auto& c : cases) EXPECT_EQ(host_.HitTest(c.x, c.y), c.expected) << c.x << "," << c.y;
}

TEST_F(KitWindow, ResizeKeepsWidthAndRelaysOut) {
    // -1 leaves that dimension as it is, so just the height changes.
    window_.ResizeClient(-1, 150);
    EXPECT_EQ(host_.GetWindowRect().Width(), 300);
    EXPECT_EQ(host_.GetWindowRect().Height(), 150);
    Canvas f = host_.Capture();
    EXPECT_EQ(f.Height(), 150);
    // Row 149 is the last one of the shorter frame, so the root must have been laid out again for
    // its bottom border to be there.
    EXPECT_EQ(f.At(150, 149) | 0xFF000000u, 0xFFC0C0C0u);  // the root's frame follows
}

TEST_F(KitWindow, CloseDeliversTheFinalMessage) {
    // Closing finishes within the call: the final message has arrived without pumping, and later
    // posts are refused.
    window_.Close();
    EXPECT_TRUE(window_.finalMessage);
    EXPECT_FALSE(window_.IsWindow());
    EXPECT_FALSE(window_.PostMessage(wm::kUser + 5));
}

// Uses no fixture, since SetUp would already create a window with a valid skin. The resolver does
// return data, but data that is no archive, so creation must fail and leave the host without a
// window.
TEST(KitWindowSkin, CreateFailsWithoutASkin) {
    HeadlessHost host;
    TestWindow w;
    w.SetResourceResolver(
        [](std::u16string_view, int) { return std::optional<std::string>("not a zip"); });
    EXPECT_FALSE(w.Create(&host, u"x"));
    EXPECT_FALSE(host.IsCreated());
    EXPECT_FALSE(w.IsWindow());
    EXPECT_FALSE(w.PostMessage(wm::kUser + 5));
    // A window that was not created gets no final message.
    EXPECT_FALSE(w.finalMessage);
}

}  // namespace
}  // namespace qyx
