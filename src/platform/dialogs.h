// Dialogs port: modal message boxes owned by a window, the shell's folder chooser, and
// answering a box that is still open. Values use the Win32 numbering on every platform,
// so portable code and the adapter speak the same flags and answers.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qyx {

// Message-box buttons and icons (Win32 MB_* values) and answers (Win32 ID* values;
// kIdNone means the box could not be shown).
namespace msgbox {
inline constexpr uint32_t kOk = 0x00000000;
inline constexpr uint32_t kOkCancel = 0x00000001;
inline constexpr uint32_t kRetryCancel = 0x00000005;
inline constexpr uint32_t kIconError = 0x00000010;
inline constexpr uint32_t kIconWarning = 0x00000030;
inline constexpr uint32_t kIconInformation = 0x00000040;
inline constexpr int kIdNone = 0;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;
inline constexpr int kIdRetry = 4;
}  // namespace msgbox

// A button of a choice box: the answer it gives and its label.
struct ChoiceButton {
    int id = 0;
    std::u16string label;
};

// Folder chooser flags: only file-system folders, an edit box, the resizable dialog.
inline constexpr uint32_t kBrowseFolderFlags = 0x51;

class Dialogs {
  public:
    virtual ~Dialogs() = default;

    // Shows a modal box owned by `owner` (native window handle, may be null) and
    // returns the button chosen, or msgbox::kIdNone when the box could not be shown.
    // May be called from any thread; the box runs on the calling thread.
    virtual int ShowMessage(void* owner, std::u16string_view text, std::u16string_view caption,
                            uint32_t flags) = 0;

    // A modal box owned by `owner` whose answers are its labelled buttons: the id of the
    // button clicked; msgbox::kIdCancel when it is dismissed (Esc, Alt+F4, its close
    // button), so no button is ever chosen by dismissing; msgbox::kIdNone when no box
    // could be shown. `icon` is one of the msgbox::kIcon* values. Where the system has no
    // such box, a plain OK/Cancel box stands in and answers the first button's id for OK
    // and kIdCancel otherwise.
    virtual int ShowChoice(void* owner, std::u16string_view text, std::u16string_view caption,
                           uint32_t icon, const std::vector<ChoiceButton>& buttons) = 0;

    // The shell's folder dialog owned by `owner`, titled `title`, without a root.
    // The chosen folder's path, or empty on cancel or a choice outside the file system.
    virtual std::u16string ChooseFolder(void* owner, std::u16string_view title,
                                        uint32_t flags = kBrowseFolderFlags) = 0;

    // Finds a top-level dialog box titled `caption` and answers it with Cancel (its
    // own thread sees IDCANCEL). With a non-null `owner` only a box owned by that window
    // counts. True when a box was found and answered.
    virtual bool CancelOpenBox(void* owner, std::u16string_view caption) = 0;
};

}  // namespace qyx
