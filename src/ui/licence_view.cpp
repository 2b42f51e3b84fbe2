// The licence view's handler and its stand-in for a missing browser.
#include "ui/licence_view.h"

#include <vector>

#include "base/text.h"
#include "net/http_client.h"
#include "ui/html_text.h"
#include "ui/kit/scroll_text.h"

namespace qyx {

namespace {

bool IsWebAddress(std::u16string_view url) {
    const std::u16string lower = AsciiLower(url.substr(0, 8));
    return lower.starts_with(u"http://") || lower.starts_with(u"https://");
}

}  // namespace

// The worker uses this object's members, and destroying a joinable std::thread would terminate the
// program, so it is joined first.
CWebBrowserEventHandlerEx::~CWebBrowserEventHandlerEx() {
    Stop();
}

int32_t CWebBrowserEventHandlerEx::GetHostInfo(CWebBrowserUI*, WebHostInfo& info) {
    info.size = 20;
    info.flags |=
        dochost::kNo3dBorder | dochost::kScrollNo | dochost::kNoTheme | dochost::kNo3dOuterBorder;
    info.doubleClick = 0;
    return kWebOk;
}

void CWebBrowserEventHandlerEx::Stop() {
    // Set before the lock is taken: a worker that has not yet published its client sees the flag
    // under the mutex and quits, while one that has is reached by Shutdown. The new generation
    // makes results already posted stale.
    stop_.store(true);
    ++generation_;
    {
        std::lock_guard<std::mutex> lock(clientMutex_);
        if (client_) client_->Shutdown();
    }
    // Joined with the mutex released, because Fetch needs it to clear client_. The flag is reset
    // only afterwards, so the old worker cannot miss it and the next fetch can start.
    if (worker_.joinable()) worker_.join();
    stop_.store(false);
}

CScrollTextUI* CWebBrowserEventHandlerEx::StandIn() {
    if (!browser_) return nullptr;
    if (auto* text = dynamic_cast<CScrollTextUI*>(browser_->GetFallback())) return text;
    auto* text = new CScrollTextUI;
    text->SetName(browser_->GetName() + u"_Text");
    text->SetToolTip(texts_.name);
    browser_->SetFallback(text);
    return text;
}

void CWebBrowserEventHandlerEx::NavigateUnavailable(CWebBrowserUI* browser,
                                                    std::u16string_view url) {
    // The start-up page and other local addresses have nothing to read.
    if (!IsWebAddress(url)) return;
    browser_ = browser;
    if (url == shownUrl_ && !lastFailed_) return;  // shown, or on its way
    CScrollTextUI* text = StandIn();
    if (!text) return;
    // Must precede the assignment to worker_, since assigning over a joinable thread terminates
    // the program.
    Stop();
    shownUrl_ = url;
    lastFailed_ = false;
    text->SetParagraphs({texts_.loading});
    text->SetLink({}, nullptr);
    // Stop also advances the counter: a first call goes from 0 to 1 there and to 2 here. The next
    // address gets 4, so a late result carrying 2 is dropped in Show.
    const uint64_t generation = ++generation_;
    // The address is copied into the lambda, so the worker never reads shownUrl_.
    worker_ = std::thread([this, address = shownUrl_, generation] { Fetch(address, generation); });
}

void CWebBrowserEventHandlerEx::Fetch(std::u16string url, uint64_t generation) {
    std::vector<char> page(CHttpClient::kResponseLimit);
    size_t length = page.size();
    bool ok = false;
    if (network_) {
        CHttpClient client(*network_);
        client.SetBodyCapacity(CHttpClient::kResponseLimit);
        {
            std::lock_guard<std::mutex> lock(clientMutex_);
            if (stop_.load()) return;
            client_ = &client;
        }
        ok = client.Get(url, page.data(), length) == 0;
        std::lock_guard<std::mutex> lock(clientMutex_);
        client_ = nullptr;
    }
    std::vector<std::u16string> paragraphs;
    if (ok) paragraphs = HtmlToParagraphs(std::string_view(page.data(), length));
    if (stop_.load() || !post_) return;
    // Checked when the task runs, before the captured `this` is used.
    std::weak_ptr<int> alive = alive_;
    post_([this, alive, generation, url, ok, paragraphs = std::move(paragraphs)]() mutable {
        if (alive.expired()) return;
        Show(generation, url, ok, std::move(paragraphs));
    });
}

void CWebBrowserEventHandlerEx::Show(uint64_t generation, const std::u16string& url, bool ok,
                                     std::vector<std::u16string> paragraphs) {
    if (generation != generation_.load()) return;  // a later address replaced it
    CScrollTextUI* text = StandIn();
    if (!text) return;
    auto open = [this, url] {
        if (open_) open_(url);
    };
    // A page that yields no paragraphs counts as a failure even when the fetch succeeded. Setting
    // lastFailed_ then lets the same address be tried again.
    if (ok && !paragraphs.empty()) {
        text->SetParagraphs(std::move(paragraphs));
        text->SetLink(Format(texts_.link, url), open);
        return;
    }
    lastFailed_ = true;
    text->SetParagraphs({});
    text->SetLink(Format(texts_.failed, url), open);
}

}  // namespace qyx
