// Snapshot helpers: compare a rendered frame with a committed reference PNG within a
// tolerance. On a mismatch the actual frame (and a difference image) are written
// beside the build tree so the change can be looked at; with QYX_UPDATE_SNAPSHOTS=1
// in the environment the reference itself is (re)written instead.
#pragma once

#include <memory>
#include <string>

#include "ui/kit/canvas.h"

namespace qyx::testing {

struct SnapshotTolerance {
    int channel = 24;                 // largest per-channel difference that still matches
    double badPixelFraction = 0.002;  // share of pixels allowed beyond `channel`
};

struct SnapshotResult {
    bool ok = false;
    std::string message;  // why it failed, with the paths written
    int badPixels = 0;
    int maxDifference = 0;
};

// Reads a PNG file; null when missing or unreadable.
std::shared_ptr<UiImage> LoadPngFile(const std::string& path);
bool SavePngFile(const std::string& path, const Canvas& frame);

// Compares `frame` with the PNG at `referencePath`. `actualPath` receives the frame
// (and `actualPath` + ".diff.png" the differences) when they do not match.
SnapshotResult CompareSnapshot(const Canvas& frame, const std::string& referencePath,
                               const std::string& actualPath, SnapshotTolerance tolerance = {});

}  // namespace qyx::testing
