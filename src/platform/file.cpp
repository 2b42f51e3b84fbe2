// Chooses the file system that portable code uses.
#include "platform/file.h"

#include "platform/platform.h"

namespace qyx {

FileSystem& Files() {
    FileSystem* chosen = CurrentPlatform().files;
    return chosen ? *chosen : NativeFileSystem();
}

}  // namespace qyx
