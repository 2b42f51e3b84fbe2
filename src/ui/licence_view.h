// The licence view's browser handler: the browser shows its own context menu, and
// documents are hosted without borders, scroll bars or theme. Where no browser can show
// the licence page, the handler reads the page itself: it fetches the address over
// HTTP on a worker thread (at most CHttpClient::kResponseLimit bytes), turns the HTML
// into paragraphs and shows them in a scrollable text in the browser's place, with a
// link that opens the address in the user's own browser. When that fetch fails too,
// one line says so with the address.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/kit/web_browser.h"

namespace qyx {

class CHttpClient;
class CScrollTextUI;
class Network;

class CWebBrowserEventHandlerEx : public CWebBrowserEventHandler {
  public:
    // Runs a task on the window's thread; false when the window is gone.
    using Poster = std::function<bool(std::function<void()>)>;
    // Opens an http or https address in the user's default browser.
    using Opener = std::function<void(const std::u16string&)>;
    // The stand-in's texts; "%s" is the address.
    struct Texts {
        std::u16string name = u"Licence agreement";  // what screen readers call the text
        std::u16string loading = u"Loading the licence agreement...";
        std::u16string link = u"Open the licence agreement in your browser: %s";
        std::u16string failed = u"The licence agreement could not be loaded from %s";
    };

    CWebBrowserEventHandlerEx() = default;
    ~CWebBrowserEventHandlerEx() override;
    CWebBrowserEventHandlerEx(const CWebBrowserEventHandlerEx&) = delete;
    CWebBrowserEventHandlerEx& operator=(const CWebBrowserEventHandlerEx&) = delete;

    // Set on the window's thread before the browser reports anything.
    void SetPoster(Poster post) { post_ = std::move(post); }
    void SetOpener(Opener open) { open_ = std::move(open); }
    void SetTexts(Texts texts) { texts_ = std::move(texts); }
    // The network the page is read over (not owned); without one every read fails.
    void SetNetwork(Network* network) { network_ = network; }

    int32_t ShowContextMenu(CWebBrowserUI*) override { return kWebFalse; }
    int32_t GetHostInfo(CWebBrowserUI*, WebHostInfo& info) override;
    void NavigateUnavailable(CWebBrowserUI* browser, std::u16string_view url) override;

    // Ends a fetch in progress and waits for its thread; the browser is not touched
    // afterwards. Also done by the destructor.
    void Stop();
    // The address whose text is shown or being fetched.
    const std::u16string& ShownUrl() const { return shownUrl_; }

  private:
    void Fetch(std::u16string url, uint64_t generation);
    void Show(uint64_t generation, const std::u16string& url, bool ok,
              std::vector<std::u16string> paragraphs);
    CScrollTextUI* StandIn();

    Poster post_;
    Opener open_;
    Texts texts_;
    Network* network_ = nullptr;
    CWebBrowserUI* browser_ = nullptr;  // window thread only
    std::u16string shownUrl_;           // window thread only
    bool lastFailed_ = false;           // window thread only
    std::thread worker_;
    std::atomic<uint64_t> generation_{0};
    std::atomic<bool> stop_{false};
    std::mutex clientMutex_;
    CHttpClient* client_ = nullptr;  // the worker's client, for Shutdown
    // Tasks posted by the worker hold it weakly: a task left after the handler is gone
    // does nothing.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

}  // namespace qyx
