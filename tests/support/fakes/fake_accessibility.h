// Accessibility fake: keeps the source of the attached window, as a screen reader would
// reach it, and records every event raised; object requests are counted and answered
// with a marker. Called on the window's thread only.
#pragma once

#include <memory>
#include <vector>

#include "platform/accessibility.h"

namespace qyx {

class FakeAccessibility : public Accessibility {
  public:
    struct Raised {
        AccessibleEvent event;
        int childId;
    };
    static constexpr intptr_t kAnswer = 0x0ACC;

    std::unique_ptr<AccessibleWindow> Attach(void* window, AccessibleSource& s) override {
        if (refuse) return nullptr;
        source = &s;
        this->window = window;
        return std::make_unique<Window>(*this);
    }

    // Events of one kind, in order.
    std::vector<int> Ids(AccessibleEvent event) const {
        std::vector<int> ids;
        for (const Raised& r : raised)
            if (r.event == event) ids.push_back(r.childId);
        return ids;
    }

    bool refuse = false;
    AccessibleSource* source = nullptr;  // null when no window is attached
    void* window = nullptr;
    int requests = 0;
    std::vector<Raised> raised;

  private:
    class Window : public AccessibleWindow {
      public:
        explicit Window(FakeAccessibility& owner) : owner_(owner) {}
        ~Window() override { owner_.source = nullptr; }
        bool AnswerObjectRequest(uintptr_t, intptr_t, intptr_t& result) override {
            ++owner_.requests;
            result = kAnswer;
            return true;
        }
        void Raise(AccessibleEvent event, int childId) override {
            owner_.raised.push_back({event, childId});
        }

      private:
        FakeAccessibility& owner_;
    };
};

}  // namespace qyx
