// The sample product build's resources, mapped to the files that the installer embeds,
// so native tests load the real descriptor, texts, images and skin archive.
#pragma once

#include "support/fakes/file_resources.h"

namespace qyx::test {

// Adds XML 106 (descriptor), XML 103 (texts), PNG 104/108, ZIPRES 102 (the built skin
// archive), EXE 105 (the checker, or a stand-in file natively) and ICON 101.
void AddProductResources(FileResources& resources);

}  // namespace qyx::test
