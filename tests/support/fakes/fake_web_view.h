// WebView fake: records every view made and every call on it (navigations, refreshes,
// placements, visibility), and lets a test raise the browser's events and ask the host
// callbacks on a view, as the real browser would on the window's thread. Creation can
// be refused to stand for a system without a browser.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/web_view.h"

namespace qyx {

class FakeWebViews : public WebViews {
  public:
    // What one view was asked to do, in order; kept after the view is gone.
    struct Record {
        void* parent = nullptr;
        std::u16string classId;
        WebViewEvents* events = nullptr;
        HostRect rect;
        bool shown = false;
        bool alive = true;
        std::vector<std::u16string> navigations;
        int refreshes = 0;
        int zoom = 100;                     // the last SetZoom
        std::vector<std::u16string> calls;  // "rect", "show", "hide", "navigate:url", "refresh"

        // The browser's events and questions.
        void Complete(std::u16string_view url) {
            if (alive) events->OnNavigateComplete(url);
        }
        void Fail(std::u16string_view url, int32_t status = 404) {
            if (alive) events->OnNavigateError(url, status);
        }
        int32_t HostInfo(WebHostInfo& info) { return events->OnGetHostInfo(info); }
        int32_t ContextMenu() { return events->OnShowContextMenu(); }
    };

    std::unique_ptr<WebView> Create(void* parent, std::u16string_view classId, const HostRect& rect,
                                    WebViewEvents* events) override {
        ++attempts;
        if (refuse) return nullptr;
        auto record = std::make_shared<Record>();
        record->parent = parent;
        record->classId = classId;
        record->events = events;
        record->rect = rect;
        views.push_back(record);
        return std::make_unique<View>(record, *this);
    }

    // The view made for the n-th successful Create.
    Record& At(size_t index) { return *views.at(index); }
    // The last view made for `events` (a kit control), or null.
    Record* For(const WebViewEvents* events) {
        for (auto it = views.rbegin(); it != views.rend(); ++it)
            if ((*it)->events == events) return it->get();
        return nullptr;
    }

    bool refuse = false;     // Create answers nothing
    bool navigateOk = true;  // Navigate's and Refresh's answer
    int attempts = 0;
    std::vector<std::shared_ptr<Record>> views;

  private:
    class View : public WebView {
      public:
        View(std::shared_ptr<Record> record, FakeWebViews& owner)
            : record_(std::move(record)), owner_(owner) {}
        ~View() override { record_->alive = false; }
        void SetRect(const HostRect& rect) override {
            record_->rect = rect;
            record_->calls.push_back(u"rect");
        }
        void Show(bool show) override {
            record_->shown = show;
            record_->calls.push_back(show ? u"show" : u"hide");
        }
        bool Navigate(std::u16string_view url) override {
            record_->navigations.emplace_back(url);
            record_->calls.push_back(u"navigate:" + std::u16string(url));
            return owner_.navigateOk;
        }
        void SetZoom(int percent) override { record_->zoom = percent; }
        bool Refresh() override {
            ++record_->refreshes;
            record_->calls.push_back(u"refresh");
            return owner_.navigateOk;
        }

      private:
        std::shared_ptr<Record> record_;
        FakeWebViews& owner_;
    };
};

}  // namespace qyx
