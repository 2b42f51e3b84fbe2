// Links port: the desktop folder, shell shortcuts and the shell's file operations, used
// for the resume shortcut and for removing downloaded setup programs.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qyx {

struct ShortcutResult {
    bool comReady = false;  // COM could be initialised for the operation
    bool saved = false;     // the shortcut file was written
};

class Links {
  public:
    virtual ~Links() = default;

    // The user's desktop folder (no trailing backslash); nothing when the shell has none.
    virtual std::optional<std::u16string> DesktopFolder() = 0;

    // Writes a shell link at `linkPath` (overwriting one of that name) that points at
    // `target` with `workingFolder`; no arguments, description or icon of its own.
    // COM is initialised for the call; an empty `linkPath` only tells whether it could be.
    virtual ShortcutResult CreateShortcut(std::u16string_view linkPath, std::u16string_view target,
                                          std::u16string_view workingFolder) = 0;

    // Deletes one file through the shell, silently and without the recycle bin.
    // False when the shell reports an error (a missing file is one).
    virtual bool ShellDelete(std::u16string_view path) = 0;

    // Plain file deletion; false when nothing was deleted.
    virtual bool RemoveFile(std::u16string_view path) = 0;
};

}  // namespace qyx
