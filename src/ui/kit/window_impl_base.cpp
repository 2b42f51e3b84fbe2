// The window base: skin loading on creation, message dispatch to the paint manager and
// the hooks, default notification routing, posted closures.
#include "ui/kit/window_impl_base.h"

#include "base/text.h"
#include "platform/file_bytes.h"
#include "xml/xml_document.h"

namespace qyx {

namespace {
// Skin folders and archives named by path are read from this build's real files.
std::optional<std::string> ReadWholeFile(const std::u16string& path) {
    return ReadFileBytes(NativeFileSystem(), path);
}
std::u16string JoinPath(std::u16string folder, std::u16string_view name) {
    if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\') folder += u'/';
    return folder + std::u16string(name);
}
}  // namespace

WindowImplBase::WindowImplBase() = default;

WindowImplBase::~WindowImplBase() {
    accessible_.reset();
    m_PaintManager.SetAccessibleListener(nullptr);
    m_PaintManager.RemoveNotifier(this);
    m_PaintManager.RemoveMessageFilter(this);
    m_PaintManager.DetachDialog();
    if (host_ && host_->IsCreated()) {
        // A window deleted before its final message: detach from the host first so the
        // host does not call back into a dead object.
        host_->Destroy();
    }
}

void WindowImplBase::SetResourceResolver(ResourceResolver resolver) {
    resolver_ = std::move(resolver);
    m_PaintManager.SetResourceResolver(resolver_);
}

void WindowImplBase::SetFontProvider(FontProvider* provider) {
    fontProvider_ = provider;
    m_PaintManager.SetFontProvider(provider);
}

bool WindowImplBase::Create(WindowHost* host, std::u16string_view title) {
    if (!host || host->IsCreated()) return false;
    host_ = host;
    postTarget_ = host;
    accessibleTree_.SetWindowName(std::u16string(title));
    m_PaintManager.Init(host);
    if (!fontProvider_) {
        ownFonts_ = CreateSystemFontProvider();
        m_PaintManager.SetFontProvider(ownFonts_.get());
    }
    // The skin decides the size; it is loaded in OnCreate, so start with a placeholder.
    if (!host->Create(this, GetWindowClassName(), title, 1, 1)) {
        // Nothing was made: later posts must fail rather than queue for no window.
        postTarget_ = nullptr;
        return false;
    }
    return m_PaintManager.GetRoot() != nullptr;
}

bool WindowImplBase::LoadSkin() {
    const UILIB_RESOURCETYPE type = GetResourceType();
    if (type == UILIB_ZIPRESOURCE || type == UILIB_RESOURCE || type == UILIB_ZIP) {
        std::optional<std::string> bytes;
        if (type == UILIB_ZIP)
            bytes = ReadWholeFile(JoinPath(GetSkinFolder(), GetZIPFileName()));
        else if (resolver_)
            bytes = resolver_(u"ZIPRES", GetResourceID());
        if (!bytes) return false;
        zip_ = std::make_unique<ZipReader>();
        if (!zip_->Open(std::move(*bytes))) return false;
        const ZipReader* zip = zip_.get();
        std::u16string folder = GetSkinFolder();
        m_PaintManager.SetSkinFileLoader([zip, folder, type](std::u16string_view name) {
            std::string n =
                Utf16ToUtf8(type == UILIB_ZIP ? name : std::u16string_view(JoinPath(folder, name)));
            if (!n.empty() && n[0] == '/') n.erase(0, 1);
            return zip->Read(n);
        });
    } else {
        std::u16string folder = GetSkinFolder();
        m_PaintManager.SetSkinFileLoader(
            [folder](std::u16string_view name) { return ReadWholeFile(JoinPath(folder, name)); });
    }
    std::optional<std::string> xml = m_PaintManager.GetSkinFileLoader()(GetSkinFile());
    if (!xml) return false;
    CDialogBuilder builder;
    CControlUI* root = builder.Create(Utf8ToUtf16(*xml), &m_PaintManager, this);
    if (!root) return false;
    m_PaintManager.AttachDialog(root);
    return true;
}

intptr_t WindowImplBase::OnCreate(uint32_t, uintptr_t, intptr_t, bool& handled) {
    handled = true;
    m_PaintManager.AddNotifier(this);
    m_PaintManager.AddMessageFilter(this);
    // The skin is laid out at the window's DPI from the start.
    m_PaintManager.SetDpi(host_->GetDpi());
    if (!LoadSkin()) return -1;
    AttachAccessible();
    UiSize size = m_PaintManager.GetInitSize();
    if (size.cx > 0 && size.cy > 0) {
        m_PaintManager.SetClientSize(size);
        const UiSize device = m_PaintManager.GetDeviceClientSize();
        host_->SetClientSize(device.cx, device.cy);
    }
    InitWindow();
    return 0;
}

void WindowImplBase::AttachAccessible() {
    if (!accessibility_ || accessible_) return;
    accessible_ = accessibility_->Attach(host_->NativeHandle(), accessibleTree_);
    if (!accessible_) return;
    m_PaintManager.SetAccessibleListener([this](CControlUI* control, AccessibleEvent event) {
        if (!accessible_) return;
        // Null is the window itself (the focus left every control); controls that are no
        // item (layouts, a combo's entries) have nothing to tell.
        const int id = accessibleTree_.ChildIdOf(control);
        if (control && id == 0) return;
        accessible_->Raise(event, id);
    });
}

intptr_t WindowImplBase::OnClose(uint32_t, uintptr_t, intptr_t, bool& handled) {
    handled = false;  // the host's default destroys the window
    return 0;
}

intptr_t WindowImplBase::OnDestroy(uint32_t, uintptr_t, intptr_t, bool& handled) {
    handled = false;
    return 0;
}

intptr_t WindowImplBase::OnSize(uint32_t, uintptr_t, intptr_t lParam, bool& handled) {
    handled = false;
    m_PaintManager.SetDeviceClientSize({PointX(lParam) & 0xFFFF, PointY(lParam) & 0xFFFF});
    return 0;
}

intptr_t WindowImplBase::OnDpiChanged(uint32_t, uintptr_t wParam, intptr_t lParam, bool& handled) {
    handled = true;
    const UiSize logical = m_PaintManager.GetClientSize();
    m_PaintManager.SetDpi(static_cast<int>(wParam & 0xFFFF));
    // The suggested rectangle places the window on its new monitor; its size is the old
    // one at the new scale, which the layout takes back as the same logical size.
    if (const auto* suggested = reinterpret_cast<const HostRect*>(lParam)) {
        host_->SetWindowRect(*suggested);  // in one step, as the system asks
    } else {
        const UiSize device = m_PaintManager.GetScale().ToDevice(logical);
        host_->SetClientSize(device.cx, device.cy);
    }
    m_PaintManager.Invalidate();
    return 0;
}

int WindowImplBase::OnNcHitTest(UiPoint client) {
    const UiRect& caption = m_PaintManager.GetCaptionRect();
    if (caption.Contains(client)) {
        CControlUI* c = m_PaintManager.FindControl(client);
        bool clickable =
            dynamic_cast<CButtonUI*>(c) || dynamic_cast<CEditUI*>(c) || dynamic_cast<CComboUI*>(c);
        if (!clickable) return kHtCaption;
    }
    return kHtClient;
}

intptr_t WindowImplBase::OnSysCommand(uint32_t, uintptr_t, intptr_t, bool& handled) {
    handled = false;
    return 0;
}

intptr_t WindowImplBase::OnMouseWheel(uint32_t, uintptr_t, intptr_t, bool& handled) {
    handled = false;
    return 0;
}

intptr_t WindowImplBase::OnKeyDown(uint32_t, uintptr_t, intptr_t, bool& handled) {
    handled = false;
    return 0;
}

intptr_t WindowImplBase::HandleCustomMessage(uint32_t, uintptr_t, intptr_t, bool& handled) {
    handled = false;
    return 0;
}

intptr_t WindowImplBase::MessageHandler(uint32_t, uintptr_t, intptr_t, bool& handled) {
    handled = false;
    return 0;
}

CControlUI* WindowImplBase::CreateControl(std::u16string_view) {
    return nullptr;
}

void WindowImplBase::Notify(TNotifyUI& msg) {
    if (msg.sType == u"click")
        OnClick(msg);
    else if (msg.sType == u"selectchanged")
        OnSelectChanged(msg);
    else if (msg.sType == u"itemselect")
        OnItemSelect(msg);
}

void WindowImplBase::OnClick(TNotifyUI&) {}

intptr_t WindowImplBase::HandleMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    bool handled = false;
    intptr_t result = 0;
    switch (msg) {
        case wm::kCreate:
            result = OnCreate(msg, wParam, lParam, handled);
            break;
        case wm::kClose:
            result = OnClose(msg, wParam, lParam, handled);
            break;
        case wm::kDestroy:
            result = OnDestroy(msg, wParam, lParam, handled);
            break;
        case wm::kSize:
            result = OnSize(msg, wParam, lParam, handled);
            break;
        case wm::kNcHitTest:
            handled = true;
            result = OnNcHitTest(
                m_PaintManager.GetScale().PixelToLogical(UiPoint{PointX(lParam), PointY(lParam)}));
            break;
        case wm::kDpiChanged:
            result = OnDpiChanged(msg, wParam, lParam, handled);
            break;
        case wm::kSysCommand:
            result = OnSysCommand(msg, wParam, lParam, handled);
            break;
        case wm::kMouseWheel:
            result = OnMouseWheel(msg, wParam, lParam, handled);
            break;
        case wm::kKeyDown:
            result = OnKeyDown(msg, wParam, lParam, handled);
            break;
        case wm::kGetObject:
            if (accessible_) handled = accessible_->AnswerObjectRequest(wParam, lParam, result);
            break;
        case kMsgRunTasks:
            RunTasks();
            handled = true;
            break;
        default:
            if (msg >= wm::kUser) result = HandleCustomMessage(msg, wParam, lParam, handled);
            break;
    }
    if (handled) return result;
    if (m_PaintManager.PreMessageHandler(msg, wParam, lParam, result)) return result;
    if (m_PaintManager.MessageHandler(msg, wParam, lParam, result)) return result;
    lastHandled_ = false;
    return 0;
}

intptr_t WindowImplBase::OnHostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam,
                                       bool& handled) {
    if (msg == wm::kNcDestroy) {
        // Readers holding the window's objects get errors from now on.
        accessible_.reset();
        m_PaintManager.SetAccessibleListener(nullptr);
        m_PaintManager.DetachDialog();
        host_ = nullptr;  // the host is done with us; no Destroy from the destructor
        postTarget_ = nullptr;
        handled = true;
        OnFinalMessage();  // may delete this
        return 0;
    }
    // Nested messages (sent while one is handled) keep their own answer.
    const bool outer = lastHandled_;
    lastHandled_ = true;
    intptr_t r = HandleMessage(msg, wParam, lParam);
    handled = lastHandled_;
    lastHandled_ = outer;
    return r;
}

FrameView WindowImplBase::OnHostPaint() {
    const Canvas& c = m_PaintManager.Render();
    return {c.Pixels(), c.Width(), c.Height()};
}

void WindowImplBase::ShowWindow(bool show) {
    if (host_) host_->Show(show);
}

void WindowImplBase::CenterWindow() {
    if (host_) host_->Center();
}

void WindowImplBase::Close() {
    if (host_ && host_->IsCreated()) host_->Destroy();
}

void WindowImplBase::ResizeClient(int width, int height) {
    if (!host_) return;
    UiSize now = m_PaintManager.GetClientSize();
    if (width < 0) width = now.cx;
    m_PaintManager.SetClientSize({width, height});
    const UiSize device = m_PaintManager.GetDeviceClientSize();
    const HostRect was = host_->GetWindowRect();
    HostRect want{was.left, was.top, was.left + device.cx, was.top + device.cy};
    // A window that grows stays on its monitor's work area; one that shrinks stays put.
    if (device.cx > was.Width() || device.cy > was.Height())
        want = KeepInside(want, host_->GetWorkArea());
    if (want.left == was.left && want.top == was.top)
        host_->SetClientSize(device.cx, device.cy);
    else
        host_->SetWindowRect(want);
}

HostRect KeepInside(const HostRect& rect, const HostRect& area) {
    // Moved back by what lies beyond the right or bottom edge, but never past the left
    // or top one (a window larger than the area keeps its top left corner in sight).
    auto shift = [](int lo, int hi, int areaLo, int areaHi) {
        int by = hi > areaHi ? areaHi - hi : 0;
        if (lo + by < areaLo) by = areaLo - lo;
        return by;
    };
    const int dx = shift(rect.left, rect.right, area.left, area.right);
    const int dy = shift(rect.top, rect.bottom, area.top, area.bottom);
    return {rect.left + dx, rect.top + dy, rect.right + dx, rect.bottom + dy};
}

UiRect WindowImplBase::GetWindowRect() const {
    if (!host_) return {};
    HostRect r = host_->GetWindowRect();
    return {r.left, r.top, r.right, r.bottom};
}

bool WindowImplBase::PostMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
    WindowHost* host = postTarget_.load();
    return host && host->Post(msg, wParam, lParam);
}

bool WindowImplBase::PostTask(std::function<void()> task) {
    if (!task) return false;
    {
        std::lock_guard<std::mutex> lock(tasksMutex_);
        tasks_.push_back(std::move(task));
    }
    return PostMessage(kMsgRunTasks);
}

void WindowImplBase::RunTasks() {
    std::deque<std::function<void()>> batch;
    {
        std::lock_guard<std::mutex> lock(tasksMutex_);
        batch.swap(tasks_);
    }
    for (auto& task : batch) task();
}

}  // namespace qyx
