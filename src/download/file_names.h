// File names derived from addresses and request paths, path parts made safe for the
// file system, and files created at a reserved size. Paths are UTF-16.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace qyx {

class FileSystem;

// Path buffers hold 260 units with the terminator: 259 usable.
inline constexpr size_t kMaxPathUnits = 259;

// Folder part (with its separator) and file part of a path. A path that names an
// existing folder on `fs` is all folder part. False when the folder part would exceed
// kMaxPathUnits.
bool SplitDirFile(std::u16string_view path, std::u16string& dir, std::u16string& file,
                  FileSystem& fs);
// Base name and extension (the run of ASCII letters and digits after the last dot).
bool SplitNameExt(std::u16string_view name, std::u16string& base, std::u16string& ext);
bool SplitPath(std::u16string_view path, std::u16string& dir, std::u16string& base,
               std::u16string& ext, FileSystem& fs);

// File part of an address; empty when the address is empty or the split fails.
std::u16string UrlFileName(std::u16string_view url, FileSystem& fs);
// File name for a request path: base name and extension, "%20" -> blank, "%2B" -> "+".
// "/files/setup.exe?lang=en" gives "setup.exe".
std::u16string DerivedFileName(std::u16string_view path, FileSystem& fs);

enum class PathPartMode { Folder, Name };
// Name: \ / : * ? " < > | become '_'. Folder: a drive, leading and trailing separators
// stay, separators inside stay, the other characters of that set become '_'.
std::u16string SanitizePathPart(std::u16string_view text, PathPartMode mode);

// Makes a file name derived from outside input a plain name inside its folder: control
// characters become '_', trailing dots and blanks go, "." and ".." and Windows device
// names (CON, PRN, AUX, NUL, COM0-9, LPT0-9, with or without extension) get a leading
// '_', and an empty result becomes "download".
std::u16string PlainFileName(std::u16string_view name);

enum ReserveResult {
    kReserveOk = 0,
    kReserveNotCreated = 1,
    kReserveNoSize = 2,
    kReserveNoPath = 3
};
// Replaces any file of that name with a new one of `size` bytes; the file is deleted
// again on failure.
int ReserveFile(std::u16string_view path, int64_t size, FileSystem& fs);

}  // namespace qyx
