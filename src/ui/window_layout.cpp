// The page table of the installer window (see window_layout.h).
#include "ui/window_layout.h"

namespace qyx {

namespace {

using Names = std::vector<std::u16string_view>;

// Controls of the options area that Compact and Licence hide and Customize shows.
const Names kOptions = {u"Lbl_InstallFolder",    u"Edit_InstallFolder", u"Btn_SelectFolder",
                        u"CheckBox_JoinUserExp", u"Lbl_JoinUserExp",    u"CB_selectlang",
                        u"Lbl_selectlang"};

// Appends the lists in the order given and keeps duplicates. Only views are copied; the names
// themselves are string literals, so a plan may outlive this call.
Names Join(std::initializer_list<Names> parts) {
    Names out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

}  // namespace

// Starts from an empty plan and fills in what the page changes; a field left alone keeps its
// default. A control in neither list is not mentioned by the plan, so it keeps the visibility an
// earlier page gave it. A new control therefore has to be considered for each page, not just the
// one that shows it.
LayoutPlan PlanLayout(Layout layout, bool softBoundOffered) {
    LayoutPlan p;
    switch (layout) {
        case Layout::Initial:
            p.height = 366;
            // The next pages that set this are Progress (2) and Finished (3). Compact, Customize
            // and Licence leave it at 0, so moving among them keeps collecting into field 1.
            p.actionIndex = 1;
            p.fillInstallFolder = true;
            // The extension controls shown here lie below the 366-pixel edge.
            p.shown = Join({{u"Caption_Icon", u"Caption_Close", u"Caption_Minimal", u"Product_Logo",
                             u"Btn_Install", u"Btn_Icon", u"CheckBox_License", u"Btn_License",
                             u"Btn_Modify", u"Btn_RightIcon"},
                            {u"Lbl_InstallFolder", u"Edit_InstallFolder", u"Btn_SelectFolder",
                             u"CheckBox_JoinUserExp", u"Lbl_JoinUserExp"},
                            {u"LicenseIE", u"Lbl_LicenseIELine", u"Lbl_Line1", u"CB_selectlang",
                             u"Lbl_selectlang"}});
            p.hidden = {u"Btn_Run",
                        u"AdvertisingIE",
                        u"Btn_DownIcon",
                        u"Progress_Install",
                        u"Lbl_ProgressTip",
                        u"Btn_Minimal",
                        u"Lbl_Line2",
                        u"CheckBox_SoftBoundInstall",
                        u"Lbl_SoftBoundInstall",
                        u"Txt_SoftBoundTip",
                        u"Lbl_Installed"};
            p.selected = {u"CheckBox_License", u"CheckBox_JoinUserExp"};
            break;
        case Layout::Compact:
            p.height = 366;
            // Initial has the same 366 height, so Compact requested straight after Initial changes
            // nothing. It takes effect when coming back from Customize (502) or Licence (546).
            p.skipWhenSameHeight = true;
            p.shown = {u"Btn_RightIcon"};
            // Hides what the two taller pages add below the edge. The background stays at 0 here,
            // so the colour they set is kept.
            p.hidden = Join(
                {{u"Btn_DownIcon"}, kOptions, {u"LicenseIE", u"Lbl_LicenseIELine", u"Lbl_Line2"}});
            break;
        case Layout::Customize:
            // 136 pixels more than the compact 366, which makes room for the options area.
            p.height = 502;
            p.skipWhenSameHeight = true;
            p.extBackground = 0xFFF6F6F6;
            // Btn_DownIcon takes the place of Btn_RightIcon while the options are open; Initial,
            // Compact and Licence show the reverse pair, and Progress and Finished hide both.
            p.shown = Join({{u"Btn_DownIcon"}, kOptions, {u"Lbl_Line2"}});
            p.hidden = {u"Btn_RightIcon", u"LicenseIE", u"Lbl_LicenseIELine"};
            break;
        case Layout::Licence:
            p.height = 546;
            p.skipWhenSameHeight = true;
            p.navigateLicence = true;
            p.extBackground = 0xFFF6F6F6;
            p.shown = {u"Btn_RightIcon", u"LicenseIE", u"Lbl_LicenseIELine", u"Lbl_Line2"};
            // The options and the licence view share the area below the edge, so each of the two
            // pages hides the other's controls.
            p.hidden = Join({{u"Btn_DownIcon"}, kOptions});
            break;
        case Layout::Progress:
            p.height = 396;
            p.actionIndex = 2;
            p.closeWarningBox = true;
            p.extBackground = 0xFFFFFFFF;
            p.shown = {u"Progress_Install", u"Lbl_ProgressTip", u"Btn_Minimal"};
            // The caption buttons go too, leaving Btn_Minimal as the page's own button.
            // AdvertisingIE is in neither list, so this plan leaves it as it was; Finished hides
            // it.
            p.hidden =
                Join({{u"Caption_Icon", u"Caption_Close", u"Caption_Minimal", u"Product_Logo",
                       u"Btn_Install", u"Btn_Run", u"Btn_Icon", u"CheckBox_License", u"Btn_License",
                       u"Btn_Modify", u"Btn_DownIcon", u"Btn_RightIcon"},
                      {u"Lbl_InstallFolder", u"Edit_InstallFolder", u"Btn_SelectFolder",
                       u"CheckBox_JoinUserExp", u"Lbl_JoinUserExp"},
                      {u"LicenseIE", u"Lbl_LicenseIELine", u"Lbl_Line1", u"Lbl_Line2",
                       u"CB_selectlang", u"Lbl_selectlang", u"CheckBox_SoftBoundInstall",
                       u"Lbl_SoftBoundInstall", u"Txt_SoftBoundTip", u"Lbl_Installed"}});
            break;
        case Layout::Finished:
            // The offer adds 59 pixels for its three controls: 375 instead of 316.
            p.height = softBoundOffered ? 375 : 316;
            p.actionIndex = 3;
            p.closeWarningBox = true;
            p.shown = {u"Caption_Icon", u"Caption_Close", u"Caption_Minimal", u"Product_Logo",
                       u"Btn_Run",      u"Btn_Icon",      u"Lbl_Installed"};
            // Without the offer these controls are in neither list and stay hidden only because
            // Initial and Progress hid them.
            if (softBoundOffered) {
                p.shown.insert(p.shown.end(), {u"CheckBox_SoftBoundInstall",
                                               u"Lbl_SoftBoundInstall", u"Txt_SoftBoundTip"});
                p.selected = {u"CheckBox_SoftBoundInstall"};
            }
            // Clears away the progress controls, while the caption and logo that Progress hid are
            // back in the shown list above.
            p.hidden =
                Join({{u"Btn_Install", u"AdvertisingIE", u"Lbl_IEDefault", u"CheckBox_License",
                       u"Btn_License", u"Btn_Modify", u"Btn_DownIcon", u"Btn_RightIcon"},
                      {u"Lbl_InstallFolder", u"Edit_InstallFolder", u"Btn_SelectFolder",
                       u"CheckBox_JoinUserExp", u"Lbl_JoinUserExp"},
                      {u"LicenseIE", u"Lbl_LicenseIELine", u"Progress_Install", u"Lbl_ProgressTip",
                       u"Btn_Minimal", u"Lbl_Line1", u"Lbl_Line2", u"CB_selectlang",
                       u"Lbl_selectlang"}});
            break;
    }
    return p;
}

// Returns string literals, so the caller must not free them.
const char* LayoutName(Layout layout) {
    switch (layout) {
        case Layout::Initial:
            return "Initial";
        case Layout::Compact:
            return "Compact";
        case Layout::Customize:
            return "Customize";
        case Layout::Licence:
            return "Licence";
        case Layout::Progress:
            return "Progress";
        case Layout::Finished:
            return "Finished";
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer.
    return "?";
}

}  // namespace qyx
