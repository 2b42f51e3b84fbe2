// The window's six pages as data: which controls each one shows and hides, the window
// height, the user-action field it selects and the few extra steps some pages take.
// QyxWnd applies a plan in one place (ShowLayout), so every page change is traceable.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/kit/ui_types.h"

namespace qyx {

enum class Layout { Initial, Compact, Customize, Licence, Progress, Finished };

struct LayoutPlan {
    int height = 0;
    // Which of the usage record's first/second/third action fields collects the user's
    // actions from now on; 0 leaves the current one.
    int actionIndex = 0;
    // Compact, Customize and Licence do nothing when the window already has their height.
    bool skipWhenSameHeight = false;
    // Progress and Finished first close a warning box that is still open.
    bool closeWarningBox = false;
    // Licence first sends the licence view to its page.
    bool navigateLicence = false;
    // ExtLayout's background, when the page sets it (0: unchanged).
    UiColor extBackground = 0;
    std::vector<std::u16string_view> shown;
    std::vector<std::u16string_view> hidden;
    // Check boxes the page selects (after the visibility changes).
    std::vector<std::u16string_view> selected;
    // Initial puts the installation folder into the edit box.
    bool fillInstallFolder = false;
};

// The plan of a page. Finished depends on whether the soft-bound companion is offered.
LayoutPlan PlanLayout(Layout layout, bool softBoundOffered);

const char* LayoutName(Layout layout);

}  // namespace qyx
