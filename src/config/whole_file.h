// Writes a file whole: created or truncated, every byte written, nothing else left in it.
// Used for the extracted checker program, which is run later and so must hold exactly
// the bytes we meant.
#pragma once

#include <string>
#include <string_view>

namespace qyx {

// False when the file could not be created or not every byte reached it.
bool WriteWholeFile(const std::u16string& path, std::string_view bytes);

}  // namespace qyx
