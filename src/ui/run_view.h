// What an installation run asks of the window that shows it. The run calls Post and
// PostEvent from any of its threads; everything else only on the window's thread, from
// a task it posted or from a call the window made on it. The window alone touches
// controls, boxes, the tray and the taskbar button.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace qyx {

// State changes the window answers on its own thread.
enum class RunEvent {
    Installed,      // the product's setup succeeded: the Finished page
    Quit,           // an error question was cancelled: the run ends
    CompanionDone,  // the companion's thread is done: the window's loop ends
};

class RunView {
  public:
    virtual ~RunView() = default;

    // --- Any thread -------------------------------------------------------------------------
    // Runs `task` on the window's thread; false when the window cannot take it any more.
    virtual bool Post(std::function<void()> task) = 0;
    virtual void PostEvent(RunEvent event) = 0;

    // --- Window thread ----------------------------------------------------------------------
    // One of the run's Retry/Cancel questions; the button pressed (msgbox::kId*), 0 for none.
    virtual int Ask(std::u16string_view text, std::u16string_view caption, uint32_t style) = 0;
    // Out of the tray and in front, so the next question is seen.
    virtual void BringToFront() = 0;
    // Answers a "Warning" box of the run that is still open with Cancel.
    virtual void CloseWarningBox() = 0;
    // The licence view's page, and loading it.
    virtual void SetLicencePage(const std::u16string& address) = 0;
    virtual void LoadLicencePage() = 0;
    // The installation folder the run chose for the folder box.
    virtual void ShowFolder(const std::u16string& folder) = 0;
    // The languages the run offers (a comma-separated list, empty for no change).
    virtual void OfferLanguages(std::u16string_view languages) = 0;
    // The banner area: the brand image, a banner page being loaded (empty: none), then
    // the loaded page in place of the image.
    virtual void ShowBrandImage() = 0;
    virtual void LoadBanner(const std::u16string& address) = 0;
    virtual void ShowBanner() = 0;
    // The bar's timer runs while the run counts progress.
    virtual void ShowProgress(bool running) = 0;
};

}  // namespace qyx
