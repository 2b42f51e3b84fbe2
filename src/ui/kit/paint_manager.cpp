// The paint manager: tree ownership, message routing, notifications, control timers,
// image and font caches, and frame rendering.
#include "ui/kit/paint_manager.h"

#include <algorithm>
#include <chrono>

#include "base/text.h"

namespace qyx {

// Runs one window's control tree between the host and the controls. MessageHandler converts mouse
// points to logical pixels and passes window messages on as TEventUI events, while SendNotify
// carries notifications to the registered receivers. The tree is owned through root_; focus_,
// hot_, pushed_, popup_ and the timer list merely point into it, and ReapControl or DetachDialog
// clears them. Layout works in logical pixels, but fonts, scaled images and the canvas are in
// device pixels, so SetDpi drops the cached ones. Render paints the tree, then the focus mark,
// then an open popup.
ImageDesc ParseImageDesc(std::u16string_view text) {
    ImageDesc d;
    std::u16string t = Trim(text);
    if (t.empty()) return d;
    // Text without an equals sign is a plain file name, and all other fields keep their defaults.
    if (t.find(u'=') == std::u16string::npos) {
        d.file = t;
        d.valid = true;
        return d;
    }
    // Attribute list: key='value' pairs; a bare res=104 has no quotes.
    size_t i = 0;
    while (i < t.size()) {
        while (i < t.size() && t[i] == u' ') ++i;
        size_t eq = t.find(u'=', i);
        if (eq == std::u16string::npos) break;
        std::u16string key = AsciiLower(Trim(std::u16string_view(t).substr(i, eq - i)));
        size_t v = eq + 1;
        std::u16string value;
        if (v < t.size() && (t[v] == u'\'' || t[v] == u'"')) {
            // The value ends at the same kind of quote that opened it, so the other kind may occur
            // inside. Without a closing quote the value takes the rest of the text, and i then
            // lies past the end, which stops the loop.
            size_t end = t.find(t[v], v + 1);
            if (end == std::u16string::npos) end = t.size();
            value = t.substr(v + 1, end - v - 1);
            i = end + 1;
        } else {
            size_t end = t.find(u' ', v);
            if (end == std::u16string::npos) end = t.size();
            value = t.substr(v, end - v);
            i = end;
        }
        if (key == u"file")
            d.file = value;
        else if (key == u"res")
            d.res = LeadingInt(value);
        else if (key == u"restype")
            d.resType = value;
        else if (key == u"source")
            d.source = ParseRect(value);
        else if (key == u"corner")
            d.corner = ParseRect(value);
        else if (key == u"dest")
            d.dest = ParseRect(value);
        else if (key == u"fade")
            d.fade = std::clamp(LeadingInt(value), 0, 255);
    }
    // A list that names no picture, such as "corner='1,1,1,1'" alone, stays invalid, and GetImage
    // returns null for it without a look-up.
    d.valid = !d.file.empty() || d.res != 0;
    return d;
}

CPaintManagerUI::CPaintManagerUI() = default;

CPaintManagerUI::~CPaintManagerUI() {
    DetachDialog();
}

// Takes ownership of root. The old tree goes first, even when root is null, so a failed call
// leaves the window empty.
bool CPaintManagerUI::AttachDialog(CControlUI* root) {
    DetachDialog();
    if (!root) return false;
    root_.reset(root);
    root_->SetManager(this, nullptr);
    // No size has been set yet, so the initial size stands in for it; otherwise the first layout
    // would be done in an empty rectangle.
    if (clientSize_.cx == 0 && clientSize_.cy == 0) {
        clientSize_ = initSize_;
        deviceSize_ = scale_.ToDevice(initSize_);
    }
    root_->SetPos({0, 0, clientSize_.cx, clientSize_.cy});
    Invalidate();
    return true;
}

void CPaintManagerUI::DetachDialog() {
    if (!root_) return;
    // Timers and pointers are cleared before the tree is destroyed, because they refer to controls
    // inside it.
    for (const Timer& t : timers_)
        if (host_) host_->KillTimer(t.hostId);
    timers_.clear();
    focus_ = hot_ = pushed_ = popup_ = nullptr;
    root_.reset();
}

CControlUI* CPaintManagerUI::FindControl(std::u16string_view name) const {
    return root_ && !name.empty() ? root_->FindControlByName(name) : nullptr;
}

CControlUI* CPaintManagerUI::FindControl(UiPoint pt) const {
    // An open popup may lie over other controls, so it is tested before the tree. A hit on it
    // yields its owner.
    if (popup_ && popup_->HasPopup() && popup_->GetPopupRect().Contains(pt)) return popup_;
    return root_ ? root_->FindControlAt(pt) : nullptr;
}

void CPaintManagerUI::AddNotifier(INotifyUI* n) {
    if (n && std::find(notifiers_.begin(), notifiers_.end(), n) == notifiers_.end())
        notifiers_.push_back(n);
}
void CPaintManagerUI::RemoveNotifier(INotifyUI* n) {
    notifiers_.erase(std::remove(notifiers_.begin(), notifiers_.end(), n), notifiers_.end());
}
void CPaintManagerUI::AddMessageFilter(IMessageFilterUI* f) {
    if (f && std::find(filters_.begin(), filters_.end(), f) == filters_.end())
        filters_.push_back(f);
}
void CPaintManagerUI::RemoveMessageFilter(IMessageFilterUI* f) {
    filters_.erase(std::remove(filters_.begin(), filters_.end(), f), filters_.end());
}

void CPaintManagerUI::SendNotify(CControlUI* sender, std::u16string_view type, uintptr_t wParam,
                                 intptr_t lParam) {
    TNotifyUI msg;
    msg.sType = type;
    msg.pSender = sender;
    msg.wParam = wParam;
    msg.lParam = lParam;
    SendNotify(msg);
}

void CPaintManagerUI::SendNotify(TNotifyUI& msg) {
    msg.dwTimestamp = Now();
    // A receiver may remove itself (or others) while handling: iterate over a copy.
    auto receivers = notifiers_;
    // The second search skips a receiver that was removed earlier in this round and may no longer
    // exist. One added during the round is first called at the next notification.
    for (INotifyUI* n : receivers)
        if (std::find(notifiers_.begin(), notifiers_.end(), n) != notifiers_.end()) n->Notify(msg);
}

// Controls choose their own ids, which may coincide between controls, so each (control, id) pair
// gets a host id of its own. Setting an existing pair again passes the new interval to the host
// under the same host id and adds no second entry.
bool CPaintManagerUI::SetTimer(CControlUI* control, uint32_t id, uint32_t elapseMs) {
    if (!control || !host_) return false;
    for (Timer& t : timers_)
        if (t.control == control && t.id == id) return host_->SetTimer(t.hostId, elapseMs);
    Timer t{control, id, nextTimerId_++};
    if (!host_->SetTimer(t.hostId, elapseMs)) return false;
    timers_.push_back(t);
    return true;
}

bool CPaintManagerUI::KillTimer(CControlUI* control, uint32_t id) {
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->control == control && it->id == id) {
            if (host_) host_->KillTimer(it->hostId);
            timers_.erase(it);
            return true;
        }
    return false;
}

void CPaintManagerUI::KillTimer(CControlUI* control) {
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it->control == control) {
            if (host_) host_->KillTimer(it->hostId);
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
}

// Has to run before a control is destroyed while the window lives on; otherwise a later message or
// timer would be sent to a dead pointer. No KillFocus or MouseLeave event is sent here.
void CPaintManagerUI::ReapControl(CControlUI* control) {
    KillTimer(control);
    if (focus_ == control) focus_ = nullptr;
    if (hot_ == control) hot_ = nullptr;
    if (pushed_ == control) pushed_ = nullptr;
    if (popup_ == control) popup_ = nullptr;
}

namespace {
// The key names just the picture, for example "res:PNG:104" or "file:logo.png". Descriptions that
// differ only in source, corner, dest or fade thus share one decoded image.
std::u16string ImageKey(const ImageDesc& desc) {
    return desc.res ? u"res:" + desc.resType + u":" + Format(u"%d", desc.res)
                    : u"file:" + desc.file;
}
// The same image drawn at twice the size: "name@2x.png", or resource type + "2X".
ImageDesc TwiceSizeDesc(const ImageDesc& desc) {
    ImageDesc d = desc;
    if (d.res) {
        d.resType += u"2X";
    } else {
        const size_t dot = d.file.rfind(u'.');
        const size_t slash = d.file.find_last_of(u"/\\");
        if (dot == std::u16string::npos || (slash != std::u16string::npos && dot < slash))
            d.file += u"@2x";
        else
            d.file.insert(dot, u"@2x");
    }
    return d;
}
}  // namespace

std::shared_ptr<UiImage> CPaintManagerUI::GetImage(const ImageDesc& desc) {
    if (!desc.valid) return nullptr;
    std::u16string key = ImageKey(desc);
    auto it = images_.find(key);
    if (it != images_.end()) return it->second;
    std::optional<std::string> bytes;
    // A non-zero resource number wins over a file name, as it does in ImageKey, so key and content
    // match.
    if (desc.res) {
        if (resolver_) bytes = resolver_(desc.resType, desc.res);
    } else if (loader_) {
        bytes = loader_(desc.file);
    }
    std::shared_ptr<UiImage> image = bytes ? DecodeImage(*bytes) : nullptr;
    // Missing images are remembered too, so every frame does not look again.
    images_[key] = image;
    return image;
}

// Returns the picture at its device size. At identity scale that is the decoded image itself;
// otherwise the result is cached under the same key as the base image but in scaledImages_, which
// SetDpi empties.
std::shared_ptr<UiImage> CPaintManagerUI::GetScaledImage(const ImageDesc& desc) {
    if (!desc.valid) return nullptr;
    std::shared_ptr<UiImage> base = GetImage(desc);
    if (scale_.IsIdentity()) return base;
    const std::u16string key = ImageKey(desc);
    auto it = scaledImages_.find(key);
    if (it != scaledImages_.end()) return it->second;
    std::shared_ptr<UiImage> twice =
        scale_.ImageSet() == 2 ? GetImage(TwiceSizeDesc(desc)) : nullptr;
    std::shared_ptr<UiImage> scaled;
    // The logical size comes from the base image, or from half the double-size one if there is no
    // base. A base 20 pixels wide is drawn 30 wide at 150 %, whether its pixels are taken from the
    // 20 or the 40 pixel picture.
    const int baseW = base ? base->width : twice ? twice->width / 2 : 0;
    const int baseH = base ? base->height : twice ? twice->height / 2 : 0;
    const std::shared_ptr<UiImage>& from = twice ? twice : base;
    if (from && baseW > 0 && baseH > 0) {
        const int w = std::max(1, scale_.ToDevice(baseW));
        const int h = std::max(1, scale_.ToDevice(baseH));
        // Resampled once per image and scale; drawing then copies device pixels.
        scaled = from->width == w && from->height == h ? from : ResampleImage(*from, w, h);
    }
    scaledImages_[key] = scaled;
    return scaled;
}

void CPaintManagerUI::SetDpi(int dpi) {
    const DpiScale next(dpi);
    if (next == scale_) return;
    scale_ = next;
    // Only the built fonts are dropped. The specs stay, so font indices remain valid and FontOf
    // builds each font again on its next use, but pointers obtained from GetFont before this call
    // are dead.
    for (FontSpec& f : fonts_) {
        f.font.reset();
        f.underlined.reset();
    }
    defaultSpec_.font.reset();
    defaultSpec_.underlined.reset();
    // The decoded originals in images_ do not depend on the scale and are kept.
    scaledImages_.clear();
    deviceSize_ = scale_.ToDevice(clientSize_);
    if (root_) root_->SetPos({0, 0, clientSize_.cx, clientSize_.cy});
    Invalidate();
    // Every control moved on the screen.
    NotifyAccessible(nullptr, AccessibleEvent::Reorder);
}

// The returned index is the position in fonts_, so the order of the calls decides the numbers.
int CPaintManagerUI::AddFont(std::u16string_view face, int size, bool bold, bool underline) {
    fonts_.push_back({std::u16string(face), size, bold, underline, nullptr, nullptr});
    return static_cast<int>(fonts_.size()) - 1;
}

const UiFont* CPaintManagerUI::FontOf(FontSpec& desc, bool underline) {
    // A spec that is underlined already uses its main slot for both requests, so the same font is
    // not built twice.
    std::unique_ptr<UiFont>& slot = underline && !desc.underline ? desc.underlined : desc.font;
    if (!slot) {
        // Without a provider set from outside, the system one is created at the first font request
        // and kept for later ones.
        if (!fontProvider_) {
            ownFontProvider_ = CreateSystemFontProvider();
            fontProvider_ = ownFontProvider_.get();
        }
        // The skin's size is logical; bold widens by one logical pixel.
        slot = std::make_unique<UiFont>(fontProvider_->Faces(desc.face), scale_.ToDevice(desc.size),
                                        desc.bold, desc.underline || underline,
                                        scale_.ToDeviceMin1(1));
    }
    return slot.get();
}

const UiFont* CPaintManagerUI::GetFont(int index) {
    return GetFont(index, false);
}

const UiFont* CPaintManagerUI::GetFont(int index, bool underline) {
    // Falls back in two steps: with three fonts and defaultFont_ 1, index 7 gives fonts_[1]; if
    // defaultFont_ is out of range as well, defaultSpec_ is used.
    if (index < 0 || index >= static_cast<int>(fonts_.size())) index = defaultFont_;
    if (index < 0 || index >= static_cast<int>(fonts_.size()))
        return FontOf(defaultSpec_, underline);
    return FontOf(fonts_[static_cast<size_t>(index)], underline);
}

void CPaintManagerUI::AddDefaultAttributeList(std::u16string_view className,
                                              std::u16string_view list) {
    // A second list for the same class replaces the first; the two are not merged.
    defaultAttributes_[std::u16string(className)] = list;
}

std::u16string CPaintManagerUI::GetDefaultAttributeList(std::u16string_view className) const {
    auto it = defaultAttributes_.find(std::u16string(className));
    return it == defaultAttributes_.end() ? std::u16string() : it->second;
}

void CPaintManagerUI::SetClientSize(UiSize size) {
    const UiSize device = scale_.ToDevice(size);
    if (size == clientSize_ && device == deviceSize_) return;
    clientSize_ = size;
    deviceSize_ = device;
    if (root_) root_->SetPos({0, 0, size.cx, size.cy});
    Invalidate();
    // A new height brings controls into sight or cuts them off.
    NotifyAccessible(nullptr, AccessibleEvent::Reorder);
}

void CPaintManagerUI::SetDeviceClientSize(UiSize size) {
    const UiSize logical = scale_.LengthToLogical(size);
    if (size == deviceSize_ && logical == clientSize_) return;
    deviceSize_ = size;
    // Above 100 % several device sizes round to one logical size. The layout then stays as it is,
    // but deviceSize_ keeps the exact size given, because Render sizes the canvas by it.
    if (!(logical == clientSize_)) {
        clientSize_ = logical;
        if (root_) root_->SetPos({0, 0, logical.cx, logical.cy});
        NotifyAccessible(nullptr, AccessibleEvent::Reorder);
    }
    Invalidate();
}

void CPaintManagerUI::SetFocus(CControlUI* control) {
    if (control == focus_) return;
    CControlUI* old = focus_;
    // Set before the events go out, so a KillFocus handler already sees the new focus. The handler
    // may also move the focus again; the later checks against focus_ then skip the events for a
    // control that has lost it.
    focus_ = control;
    if (old) {
        TEventUI e;
        e.type = UiEvent::KillFocus;
        e.pSender = old;
        old->DoEvent(e);
    }
    if (control && focus_ == control) {
        TEventUI e;
        e.type = UiEvent::SetFocus;
        e.pSender = control;
        control->DoEvent(e);
    }
    Invalidate();
    if (focus_ == control) NotifyAccessible(control, AccessibleEvent::Focus);
}

void CPaintManagerUI::SetPopupOwner(CControlUI* owner) {
    if (popup_ == owner) return;
    CControlUI* old = popup_;
    // The new owner is recorded before the old list is closed, so code running inside ClosePopup
    // finds popup_ already changed.
    popup_ = owner;
    if (old && old->HasPopup()) old->ClosePopup();
    Invalidate();
}

void CPaintManagerUI::Dispatch(CControlUI* c, UiEvent type, UiPoint pt, uintptr_t w, intptr_t l,
                               char16_t key) {
    if (!c) return;
    TEventUI e;
    e.type = type;
    e.pSender = c;
    e.dwTimestamp = Now();
    e.ptMouse = pt;
    e.wParam = w;
    e.lParam = l;
    e.chKey = key;
    c->DoEvent(e);
}

void CPaintManagerUI::SetHot(CControlUI* control, UiPoint pt) {
    if (control == hot_) return;
    CControlUI* old = hot_;
    hot_ = control;
    if (old) Dispatch(old, UiEvent::MouseLeave, pt);
    // The MouseLeave handler can change hot_ or reap the control, so MouseEnter is sent only if it
    // is still the hot one.
    if (control && hot_ == control) Dispatch(control, UiEvent::MouseEnter, pt);
}

bool CPaintManagerUI::PreMessageHandler(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                        intptr_t& result) {
    // Filters are asked in the order they were added, and the first to set handled supplies the
    // result and ends the round. The copy keeps the loop valid when a filter changes the list.
    auto filters = filters_;
    for (IMessageFilterUI* f : filters) {
        bool handled = false;
        intptr_t r = f->MessageHandler(msg, wParam, lParam, handled);
        if (handled) {
            result = r;
            return true;
        }
    }
    return false;
}

bool CPaintManagerUI::MessageHandler(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                     intptr_t& result) {
    // Stays 0 for each message handled here; the return value alone tells whether the message was
    // used up.
    result = 0;
    // Mouse points arrive in device pixels; the tree is hit-tested in logical ones.
    const UiPoint pt = scale_.PixelToLogical(UiPoint{PointX(lParam), PointY(lParam)});
    auto inPopup = [&] {
        return popup_ && popup_->HasPopup() && popup_->GetPopupRect().Contains(pt);
    };
    switch (msg) {
        case wm::kTimer: {
            for (const Timer& t : timers_)
                if (t.hostId == wParam) {
                    // The handler may add or kill timers and so move the elements of timers_. The
                    // entry is copied first, and the loop is left right after the call.
                    Timer copy = t;
                    Dispatch(copy.control, UiEvent::Timer, {}, copy.id, 0);
                    return true;
                }
            return false;
        }
        case wm::kMouseMove: {
            // Between press and release the pressed control gets all moves, even outside its
            // bounds, and hot_ stays unchanged.
            if (pushed_) {
                Dispatch(pushed_, UiEvent::MouseMove, pt);
                return true;
            }
            if (inPopup()) {
                SetHot(popup_, pt);
                Dispatch(popup_, UiEvent::MouseMove, pt);  // the owner's own hover
                TEventUI e;
                e.type = UiEvent::MouseMove;
                e.ptMouse = pt;
                e.pSender = popup_;
                popup_->PopupEvent(e);
                return true;
            }
            // The popup is open but the pointer is outside it, so the list is told that the
            // pointer has left.
            if (popup_ && popup_->HasPopup()) {
                TEventUI e;
                e.type = UiEvent::MouseLeave;
                e.ptMouse = pt;
                e.pSender = popup_;
                popup_->PopupEvent(e);
            }
            CControlUI* c = FindControl(pt);
            // A disabled control counts as empty space: it gets no hover, and the control that was
            // hot before receives MouseLeave.
            if (c && !c->IsEnabled()) c = nullptr;
            SetHot(c, pt);
            if (c) Dispatch(c, UiEvent::MouseMove, pt);
            return true;
        }
        case wm::kMouseLeave: {
            if (popup_ && popup_->HasPopup()) {
                TEventUI e;
                e.type = UiEvent::MouseLeave;
                e.pSender = popup_;
                popup_->PopupEvent(e);
            }
            if (!pushed_) SetHot(nullptr, pt);
            return true;
        }
        // A double click arrives in place of the second press, so the control sees ButtonDown,
        // ButtonUp, DoubleClick, ButtonUp.
        case wm::kLButtonDown:
        case wm::kLButtonDblClk: {
            // A press in the list changes neither focus_ nor pushed_, so the owner keeps the
            // keyboard and the release below finds its way to the list.
            if (inPopup()) {
                TEventUI e;
                e.type = UiEvent::ButtonDown;
                e.ptMouse = pt;
                e.pSender = popup_;
                popup_->PopupEvent(e);
                return true;
            }
            // A click on the kit takes the keyboard back from an embedded browser.
            if (host_) host_->TakeFocus();
            CControlUI* c = FindControl(pt);
            if (popup_ && popup_->HasPopup()) {
                CControlUI* owner = popup_;
                owner->ClosePopup();
                popup_ = nullptr;
                Invalidate();
                if (c == owner) return true;  // a click on the box itself just closes
            }
            if (!c || !c->IsEnabled()) {
                SetFocus(nullptr);
                return true;
            }
            // Focus and pushed_ are set before the event, so the press handler runs with the
            // control already focused and can open a popup or reap the control.
            SetFocus(c);
            pushed_ = c;
            if (host_) host_->SetCapture(true);
            Dispatch(c, msg == wm::kLButtonDown ? UiEvent::ButtonDown : UiEvent::DoubleClick, pt,
                     wParam, lParam);
            return true;
        }
        case wm::kLButtonUp: {
            // The click that opens a list still has pushed_ set, so its release goes to the
            // pressed control and is not taken as a choice in the new list.
            if (popup_ && popup_->HasPopup() && !pushed_) {
                TEventUI e;
                e.type = UiEvent::ButtonUp;
                e.ptMouse = pt;
                e.pSender = popup_;
                popup_->PopupEvent(e);
                return true;
            }
            CControlUI* c = pushed_;
            // Cleared before the event, so a handler that destroys the control or starts another
            // window leaves no stale press behind.
            pushed_ = nullptr;
            if (host_) host_->SetCapture(false);
            if (c) Dispatch(c, UiEvent::ButtonUp, pt, wParam, lParam);
            return true;
        }
        case wm::kMouseWheel:
            // The wheel goes to the control under the pointer, not to the focused one, and is
            // reported as unhandled even when a control received it.
            if (hot_) Dispatch(hot_, UiEvent::ScrollWheel, pt, wParam, lParam);
            return false;
        case wm::kKeyDown:
        case wm::kSysKeyDown:
            return HandleKeyDown(msg, wParam, lParam);
        case wm::kKeyUp:
            // Seen by the focused control (a button acts on Space's release); the key
            // stays the system's too.
            if (focus_)
                Dispatch(focus_, UiEvent::KeyUp, {}, wParam, lParam, static_cast<char16_t>(wParam));
            return false;
        case wm::kChar:
            if (focus_) {
                Dispatch(focus_, UiEvent::Char, {}, wParam, lParam, static_cast<char16_t>(wParam));
                return true;
            }
            return false;
        case wm::kSetFocus:
            windowFocused_ = true;
            if (focusMark_) Invalidate();
            return false;
        case wm::kKillFocus:
            // The focus left the window (to another program or an embedded browser): the
            // mark goes until it comes back.
            windowFocused_ = false;
            if (focusMark_) Invalidate();
            if (popup_ && popup_->HasPopup()) popup_->ClosePopup();
            if (pushed_) {
                CControlUI* c = pushed_;
                pushed_ = nullptr;
                // The release may never arrive once the focus is gone, so the press is ended here,
                // with a point outside the client area.
                Dispatch(c, UiEvent::ButtonUp, {-1, -1});
            }
            return false;
        default:
            return false;
    }
}

void CPaintManagerUI::Invalidate() {
    dirty_ = true;
    if (host_ && host_->IsCreated()) host_->Invalidate();
}

const Canvas& CPaintManagerUI::Render() {
    if (canvas_.Width() != deviceSize_.cx || canvas_.Height() != deviceSize_.cy)
        canvas_.Resize(deviceSize_.cx, deviceSize_.cy);
    canvas_.SetClip({0, 0, deviceSize_.cx, deviceSize_.cy});
    canvas_.Clear(0xFFFFFFFF);
    if (root_) root_->DoPaint(canvas_);
    // Painting the tree may leave a narrower clip, which would cut off the focus mark and the
    // popup. The popup is painted last and so covers the mark.
    canvas_.SetClip({0, 0, deviceSize_.cx, deviceSize_.cy});
    PaintFocusMark(canvas_);
    if (popup_ && popup_->HasPopup()) popup_->PaintPopup(canvas_);
    dirty_ = false;
    return canvas_;
}

uint32_t CPaintManagerUI::Now() {
    using namespace std::chrono;
    // The 32-bit count wraps after about 49.7 days. Elapsed times taken by unsigned subtraction
    // stay right across the wrap, but comparing two stamps by size does not.
    return static_cast<uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace qyx
