// Shell fake: known folders from a table; directory creation recorded and, by default,
// done for real on the host so file-writing code can run natively.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "platform/shell.h"

namespace qyx {

class FakeShell : public Shell {
  public:
    std::map<KnownFolder, std::u16string> folders;
    std::vector<std::u16string> created;  // every path asked for
    bool createOnDisk = true;

    std::optional<std::u16string> FolderPath(KnownFolder folder) override;
    bool CreateDirectoryTree(std::u16string_view path) override;
};

}  // namespace qyx
