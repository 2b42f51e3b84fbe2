// Snapshot comparison: per-channel difference with a count of pixels beyond the
// tolerance, reference update on request, actual and difference images on failure.
#include "snapshot/snapshot.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace qyx::testing {

// Loads and saves PNG files and judges a rendered frame against a stored reference.
// CompareSnapshot either rewrites the reference and stops, or loads it and goes through presence,
// size and pixels in that order, returning at the first of these that fails. A null from
// LoadPngFile, for a file that cannot be opened, is what it reports as a missing reference.
std::shared_ptr<UiImage> LoadPngFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return nullptr;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return DecodeImage(bytes);
}

// Encoding comes before the file is opened, since opening truncates it: a failed encode leaves an
// existing file as it was.
bool SavePngFile(const std::string& path, const Canvas& frame) {
    std::string png = EncodePng(frame.Pixels(), frame.Width(), frame.Height());
    if (png.empty()) return false;
    std::ofstream out(path, std::ios::binary);
    out.write(png.data(), static_cast<std::streamsize>(png.size()));
    return static_cast<bool>(out);
}

SnapshotResult CompareSnapshot(const Canvas& frame, const std::string& referencePath,
                               const std::string& actualPath, SnapshotTolerance tolerance) {
    SnapshotResult r;
    const char* update = std::getenv("QYX_UPDATE_SNAPSHOTS");
    // Only the exact value "1" updates; "0" or "true" still compares. Returning before the
    // reference is read lets a missing one be created.
    if (update && std::string(update) == "1") {
        r.ok = SavePngFile(referencePath, frame);
        r.message = r.ok ? "reference written: " + referencePath : "cannot write " + referencePath;
        return r;
    }
    auto ref = LoadPngFile(referencePath);
    if (!ref) {
        SavePngFile(actualPath, frame);
        r.message = "no reference " + referencePath + " (actual frame: " + actualPath +
                    "; run with QYX_UPDATE_SNAPSHOTS=1 to create it)";
        return r;
    }
    // Must precede the pixel loop, which reads the reference at the frame's coordinates.
    if (ref->width != frame.Width() || ref->height != frame.Height()) {
        SavePngFile(actualPath, frame);
        r.message = "size " + std::to_string(frame.Width()) + "x" + std::to_string(frame.Height()) +
                    " differs from the reference's " + std::to_string(ref->width) + "x" +
                    std::to_string(ref->height) + " (actual frame: " + actualPath + ")";
        return r;
    }
    Canvas diff(frame.Width(), frame.Height());
    diff.Clear(0xFFFFFFFF);
    for (int y = 0; y < frame.Height(); ++y)
        for (int x = 0; x < frame.Width(); ++x) {
            // Forcing the top byte to the same value and looping over the lower three leaves alpha
            // out of the comparison.
            uint32_t a = frame.At(x, y) | 0xFF000000u, b = ref->At(x, y) | 0xFF000000u;
            int d = 0;
            for (int s = 0; s < 24; s += 8)
                d = std::max(d, std::abs(static_cast<int>((a >> s) & 0xFF) -
                                         static_cast<int>((b >> s) & 0xFF)));
            // Taken before the tolerance test, so a passing result also tells how close it came.
            r.maxDifference = std::max(r.maxDifference, d);
            if (d > tolerance.channel) {
                ++r.badPixels;
                diff.Pixels()[static_cast<size_t>(y) * frame.Width() + x] = 0xFFFF0000u;
            }
        }
    // With the default fraction a 640x480 frame allows 614.4, so 614 bad pixels pass and 615 fail.
    const double allowed = tolerance.badPixelFraction * frame.Width() * frame.Height();
    r.ok = r.badPixels <= allowed;
    if (!r.ok) {
        SavePngFile(actualPath, frame);
        SavePngFile(actualPath + ".diff.png", diff);
        r.message = std::to_string(r.badPixels) + " pixels differ by more than " +
                    std::to_string(tolerance.channel) + " (actual: " + actualPath +
                    ", differences: " + actualPath + ".diff.png)";
    }
    return r;
}

}  // namespace qyx::testing
