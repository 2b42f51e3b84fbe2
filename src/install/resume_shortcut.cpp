// Resume shortcut on the desktop (see resume_shortcut.h).
#include "install/resume_shortcut.h"

#include "platform/links.h"

namespace qyx {

// Derives the link's path from the desktop folder and a file name. Creating and deleting both go
// through it, so they reach the same link only when given the same file name. The extension stays:
// "setup.exe" gives "setup.exe.lnk".
std::optional<std::u16string> ResumeShortcutPath(Links& links, std::u16string_view fileName) {
    auto desktop = links.DesktopFolder();
    if (!desktop) return std::nullopt;
    std::u16string path = *desktop;
    path += u'\\';
    path += fileName;
    path += u".lnk";
    return path;
}

bool createResumeShortcut(Links& links, std::u16string_view fileName, std::u16string_view folder) {
    auto linkPath = ResumeShortcutPath(links, fileName);
    std::u16string target(folder);
    target += u'\\';
    target += fileName;
    if (!linkPath) {
        // No desktop: nothing to write, but the answer only reports COM's state.
        return links.CreateShortcut(u"", u"", u"").comReady;
    }
    return links.CreateShortcut(*linkPath, target, folder).comReady;
}

bool deleteResumeShortcut(Links& links, std::u16string_view programPath) {
    const size_t slash = programPath.find_last_of(u'\\');
    const std::u16string_view fileName =
        slash == std::u16string_view::npos ? programPath : programPath.substr(slash + 1);
    auto linkPath = ResumeShortcutPath(links, fileName);
    if (!linkPath) return true;
    if (links.ShellDelete(*linkPath)) return true;
    // The result of this plain delete is dropped, so the answer stays false even when it removes
    // the link after the shell could not.
    links.RemoveFile(*linkPath);
    return false;
}

}  // namespace qyx
