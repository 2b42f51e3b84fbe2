// Shell port: known folder paths and directory creation (with missing parents).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qyx {

// The shell's folder ids (CSIDL values on Windows).
enum class KnownFolder : int {
    Desktop = 0x0000,          // the user's desktop
    AppData = 0x001A,          // roaming application data
    LocalAppData = 0x001C,     // local application data
    Windows = 0x0024,          // the Windows folder
    System = 0x0025,           // the system folder
    ProgramFiles = 0x0026,     // program files of this process's bitness
    CommonDesktop = 0x0019,    // the public desktop
    CommonAppData = 0x0023,    // program data
    CommonDocuments = 0x002E,  // the public documents folder
    CommonProgramFiles = 0x002B,
};

class Shell {
  public:
    virtual ~Shell() = default;
    // Path without a trailing backslash; nothing when the shell does not report it.
    virtual std::optional<std::u16string> FolderPath(KnownFolder folder) = 0;
    // Creates the directory and every missing parent. False when it could not be made,
    // including when it already exists (callers that do not care ignore the result).
    virtual bool CreateDirectoryTree(std::u16string_view path) = 0;
};

}  // namespace qyx
