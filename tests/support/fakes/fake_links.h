// Links fake: the desktop folder, the shortcuts saved and the files that exist are
// tables; removals and shell deletes are logged.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/links.h"

namespace qyx {

class FakeLinks : public Links {
  public:
    std::optional<std::u16string> desktop = u"C:\\Users\\me\\Desktop";
    bool comReady = true;
    std::set<std::u16string> files;  // files that exist
    struct Link {
        std::u16string target, folder;
    };
    std::map<std::u16string, Link> links;
    std::vector<std::u16string> removed;  // RemoveFile calls
    std::vector<std::u16string> shellDeleted;

    std::optional<std::u16string> DesktopFolder() override { return desktop; }
    ShortcutResult CreateShortcut(std::u16string_view linkPath, std::u16string_view target,
                                  std::u16string_view workingFolder) override {
        ShortcutResult r;
        r.comReady = comReady;
        if (!comReady || linkPath.empty()) return r;
        links[std::u16string(linkPath)] = {std::u16string(target), std::u16string(workingFolder)};
        r.saved = true;
        return r;
    }
    bool ShellDelete(std::u16string_view path) override {
        shellDeleted.emplace_back(path);
        return links.erase(std::u16string(path)) > 0;
    }
    bool RemoveFile(std::u16string_view path) override {
        removed.emplace_back(path);
        return files.erase(std::u16string(path)) > 0 || links.erase(std::u16string(path)) > 0;
    }
};

}  // namespace qyx
