// The desktop shortcut that lets the user resume an interrupted installation: it points
// at the running installer, is created when the installer ends before the product is
// installed and removed once the download has completed or the product is installed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qyx {

class Links;

// Desktop folder + "\" + fileName + ".lnk"; nothing when the desktop is unknown.
std::optional<std::u16string> ResumeShortcutPath(Links& links, std::u16string_view fileName);

// Creates (or overwrites) the shortcut to folder + "\" + fileName with `folder` as its
// working folder. True when COM could be initialised, whatever happened afterwards.
bool createResumeShortcut(Links& links, std::u16string_view fileName, std::u16string_view folder);

// Removes the shortcut of the program at `programPath` (its file name after the last
// backslash). True when the shell removed it or the desktop is unknown; false when the
// shell operation failed (a missing shortcut is one), after a plain delete was tried.
bool deleteResumeShortcut(Links& links, std::u16string_view programPath);

}  // namespace qyx
