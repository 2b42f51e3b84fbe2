// Every question and error box the installer window shows: text key, fills, caption,
// buttons and icon in one table, and the rule that answers a "Warning" box left open
// by a worker thread when the window moves on to the Progress or Finished page.
// Captions are fixed English words; texts come from the string table.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qyx {

class CLang;
class Dialogs;
class QyxDownMgr;

enum class Box {
    Close,          // "tipmsg_close": Caption_Close before any download
    Close2,         // "tipmsg_close2" (brand, name): Caption_Close on the Finished page
    LicenseAccept,  // "tipmsg_licenseaccept": OK refuses the licence, Cancel accepts
    PathNoExist,    // "errmsg_pathnoexist": error, OK only
    Installed,      // "tipmsg_installed" (brand, name): OK installs over it
    InstallFailed,  // "errmsg_install" (brand, name): a setup program failed
    Md5,            // "errmsg_md5": download result 11
    Disk,           // "errmsg_disk" (brand, name): download result 10
    Connect,        // "errmsg_connect": download results 2 to 5
    DownFailed,     // "errmsg_downfailed" + error code line (brand, name, code)
};

inline constexpr char16_t kCaptionInformation[] = u"Information";
inline constexpr char16_t kCaptionError[] = u"Error";
inline constexpr char16_t kCaptionWarning[] = u"Warning";

struct BoxSpec {
    Box box;
    std::u16string_view key;     // string-table key of the text
    std::u16string_view suffix;  // appended to the text before it is filled
    std::u16string_view caption;
    uint32_t flags;     // msgbox:: buttons | icon
    bool fillsProduct;  // filled with brand and product name
    bool fillsCode;     // then with the result code
};

const BoxSpec& SpecOf(Box box);

// The box for a download result code other than 0 (0 asks nothing).
Box DownloadErrorBox(int32_t code);

struct BoxContent {
    std::u16string text;
    std::u16string caption;
    uint32_t flags = 0;
};

// The filled text, caption and flags of one box.
BoxContent ComposeBox(Box box, const CLang& lang, std::u16string_view brand,
                      std::u16string_view name, int32_t code = 0);

// Shows the catalogue's boxes through the Dialogs port, owned by the window. Safe to
// use from worker threads once set up (it only reads its members).
class MessageBoxes {
  public:
    // Neither is owned. A null `dialogs` means none: every box answers nothing.
    MessageBoxes(Dialogs* dialogs, const CLang* lang);

    // The owning window's native handle; set once before any box is shown.
    void SetOwner(void* window) { owner_ = window; }

    // Shows the box and returns the button (msgbox::kIdOk, msgbox::kIdCancel, msgbox::kIdRetry), or
    // msgbox::kIdNone when it could not be shown.
    int Ask(Box box, std::u16string_view brand = {}, std::u16string_view name = {},
            int32_t code = 0) const;
    // Brand and name from the product manager (productBrand, displayProductName).
    int Ask(Box box, const QyxDownMgr& mgr, int32_t code = 0) const;
    // The question for a download result code (not 0) with its Retry/Cancel answer.
    int AskDownloadError(const QyxDownMgr& mgr, int32_t code) const;

    // Before the Progress and Finished pages: answers an open "Warning" box of the
    // window with Cancel. True when one was open.
    bool CloseOpenWarning() const;

    // The folder chooser titled "SelectFolderTip"; empty on cancel.
    std::u16string ChooseFolder() const;

  private:
    Dialogs* port() const;

    Dialogs* dialogs_;
    const CLang* lang_;
    void* owner_ = nullptr;
};

}  // namespace qyx
