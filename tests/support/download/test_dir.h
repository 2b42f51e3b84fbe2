// A scratch folder per test under the build tree, emptied when the test ends. The
// process id keeps cases that run as parallel processes apart.
#pragma once

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>

#include "base/text.h"

namespace qyx {

// Construction builds a unique path and creates an empty folder there; destruction deletes it with
// all its contents. Tests write and read files by plain name through the std::filesystem path,
// while Folder and Path give the same places as UTF-16 text for the code under test. Copying is
// disabled because two owners would delete the same folder.
class TestDir {
  public:
    explicit TestDir(const std::string& name) {
        // The environment variable overrides the build folder compiled in.
        const char* build = std::getenv("QYX_BUILD_DIR");
        // The counter separates several folders of one name within a process.
        root_ = std::filesystem::path(build ? build : QYX_BINARY_DIR) / "scratch" / "download" /
                (name + "-" + std::to_string(ProcessId()) + "-" + std::to_string(Counter()++));
        // Clears leftovers of an earlier run that had the same process id.
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
    }
    ~TestDir() {
        std::error_code ec;
        // The error_code overload reports failure without throwing, as an exception leaving a
        // destructor would end the program.
        std::filesystem::remove_all(root_, ec);
    }
    TestDir(const TestDir&) = delete;
    TestDir& operator=(const TestDir&) = delete;

    // The folder with a trailing separator, as the engine takes it.
    std::u16string Folder() const { return Text(root_.string()) + Sep(); }
    std::u16string Path(std::u16string_view name) const { return Folder() + std::u16string(name); }
    std::filesystem::path Native(const std::string& name) const { return root_ / name; }

    void Write(const std::string& name, const std::string& bytes) const {
        std::ofstream(root_ / name, std::ios::binary) << bytes;
    }
    std::string Read(const std::string& name) const {
        std::ifstream in(root_ / name, std::ios::binary);
        // A file that cannot be opened reads as empty text.
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    bool Exists(const std::string& name) const { return std::filesystem::exists(root_ / name); }

  private:
    static int& Counter() {
        static int counter = 0;
        return counter;
    }
    static int ProcessId() {
#ifdef _WIN32
        return _getpid();
#else
        return static_cast<int>(getpid());
#endif
    }
    static std::u16string Sep() {
#ifdef _WIN32
        return u"\\";
#else
        return u"/";
#endif
    }
    static std::u16string Text(const std::string& s) {
        return FromAscii(s);
    }

    std::filesystem::path root_;
};

}  // namespace qyx
