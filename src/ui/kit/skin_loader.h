// Builds a control tree from skin XML.
//
// Skin format (UTF-8 XML). Colours are #AARRGGBB, rectangles "left,top,right,bottom",
// booleans "true"/"false".
// Fills (bkcolor, list item colours) blend with their alpha and draw nothing at alpha 0;
// text and border colours are always opaque (their alpha byte is ignored, so #00A0A0A4
// draws a grey frame and #00FFFFFF white text).
//
//   <Window size="652,546" caption="0,0,598,32" mininfo="w,h">
//     <Font name="微软雅黑" size="12" bold="false" underline="false" default="true"/>
//         Fonts are numbered 0, 1, 2... in document order; controls use font="n".
//         The first font, or the one marked default="true", is used when a control
//         names none. (Alternative spelling id="n" is accepted and ignored.)
//     <Default name="Button" value="textcolor=&quot;#FF000000&quot; ..."/>
//         An attribute list applied to every control of that class before its own.
//     <VerticalLayout name="MainLayOut" ...> ...controls... </VerticalLayout>
//   </Window>
//
// Window attributes besides size and caption: textcolor, disabledtextcolor, linkcolor
// (defaults for every text).
//
// Element names and their classes: Control, Container, VerticalLayout,
// HorizontalLayout, Label, Button, Option, CheckBox, Text, Edit, Progress, Combo,
// ListLabelElement (inside Combo), WebBrowser. Unknown elements are asked from the
// builder callback, then skipped with their children.
//
// Attributes of every control:
//   name, text, tooltip (ignored), userdata, visible, enabled, mouse,
//   pos="l,t,r,b"      with float="true": client coordinates of the window (not of
//                      the parent); otherwise only r-l and b-t count as fixed width
//                      and height for the parent's layout
//   float="true"       absolutely positioned (every control of our skin is)
//   width, height      fixed size for layouts
//   bkcolor            background fill (alpha 0 draws nothing)
//   bkimage            background image (see image descriptions below)
//   bordersize, bordercolor   a frame inside the rectangle
// Containers (and the layouts): inset="l,t,r,b", childpadding="n".
// Label, Text, Button, Option, CheckBox, Edit, Progress:
//   font="n", textcolor, disabledtextcolor, align="left|center|right" (horizontal),
//   valign="top|vcenter|bottom", textpadding="l,t,r,b", showhtml="true" (inline
//   markup: {f n} {c #..} {u} {l} and their closers {/f} {/c} {/u} {/l}, {n} breaks)
// Button: normalimage, hotimage, pushedimage, focusedimage, disabledimage,
//   hottextcolor, pushedtextcolor.
// Option / CheckBox: as Button plus selected="true", selectedimage,
//   selectedhotimage, group.
// Text: wraps to several lines.
// Edit: maxchar, readonly, password, normalimage, hotimage, focusedimage,
//   disabledimage.
// Progress: min, max, value, hor="true|false", foreimage (drawn over the filled part).
// Combo: normalimage, hotimage, pushedimage, disabledimage, textpadding, font,
//   textcolor, dropboxsize="w,h" (0 = combo width / 30 px per item),
//   itemselectedbkcolor (#FF1398F0), itemhotbkcolor (#FFAFDCFA), itemtextcolor,
//   itemselectedtextcolor, itembkcolor, dropbordercolor. Children: ListLabelElement
//   with text and selected="true" for the initial choice.
// WebBrowser: clsid, delaycreate="false", homepage.
//
// Image descriptions: either a bare file name in the skin ("box_normal.png"), or
// an attribute list: file='box_normal.png' (or res='104' [restype='PNG'] for an
// embedded resource through the window's resolver), source='l,t,r,b' (part of the
// image, default all), corner='l,t,r,b' (widths kept unscaled at the four edges:
// 9-slice), dest='l,t,r,b' (relative to the control, default the whole control),
// fade='0..255'. A bare "res=104" is accepted as well.
#pragma once

#include <string_view>

#include "ui/kit/controls.h"

namespace qyx {

class CPaintManagerUI;

// Creates controls for element names the kit does not know.
class IDialogBuilderCallback {
  public:
    virtual ~IDialogBuilderCallback() = default;
    virtual CControlUI* CreateControl(std::u16string_view className) = 0;
};

// A new control for a kit element name, or null.
CControlUI* CreateKitControl(std::u16string_view className);

class CDialogBuilder {
  public:
    // Parses the skin text, sets the window-level settings (size, caption, fonts,
    // defaults) on `manager` and returns the root control (owned by the caller until it
    // is attached), or null when the text is not a skin.
    CControlUI* Create(std::u16string_view xmlText, CPaintManagerUI* manager,
                       IDialogBuilderCallback* callback = nullptr);
};

}  // namespace qyx
