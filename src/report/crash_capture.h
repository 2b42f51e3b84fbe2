// Crash capture: when an exception reaches the top of a thread unhandled, the filter
// finds the module and section that hold the faulting address, fills the usage record's
// crash fields, sends the usage report and lets the process end without the system's
// error dialog. Locating an address is written against a small view of the process
// memory, so the header walk runs natively on fake images; Windows reads the live
// process (crash_capture_win.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "config/usage_record.h"

namespace qyx {

struct MemoryRegion {
    bool free = true;              // nothing reserved or committed at the address
    uintptr_t allocationBase = 0;  // base of the allocation the address belongs to
};

// The process memory as crash capture sees it.
class CrashMemory {
  public:
    virtual ~CrashMemory() = default;
    // The region holding `address`; false when it cannot be queried.
    virtual bool Query(uintptr_t address, MemoryRegion& region) = 0;
    // Full path of the module loaded at `base` (at most 260 units); empty when none is.
    virtual std::u16string ModuleFileName(uintptr_t base) = 0;
    // Copies up to `size` readable bytes from `address`; returns how many it copied.
    virtual size_t Read(uintptr_t address, void* out, size_t size) = 0;
    // A section name's bytes as text in the user's default code page.
    virtual std::u16string SectionText(std::string_view name) = 0;
};

struct LocatedAddress {
    std::u16string moduleFile;
    std::string section;  // the name's bytes, at most 8
    uint32_t offset = 0;  // from the start of the section
};

namespace crash_detail {

inline bool ReadExact(CrashMemory& memory, uintptr_t base, uint64_t at, void* out, size_t size) {
    // Offsets come from the image itself: one that wraps the address space reads nothing.
    uint64_t address = static_cast<uint64_t>(base) + at;
    if (address < base || address > UINTPTR_MAX - size) return false;
    return memory.Read(static_cast<uintptr_t>(address), out, size) == size;
}

inline uint32_t Le(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

}  // namespace crash_detail

// The module, section and offset of `address`. False for free memory, memory that is no
// module's, an image without sections, headers that cannot be read, or an address in
// no section.
inline bool LocateAddress(CrashMemory& memory, uintptr_t address, LocatedAddress& out) {
    using crash_detail::Le;
    using crash_detail::ReadExact;
    MemoryRegion region;
    if (!memory.Query(address, region) || region.free) return false;
    const uintptr_t base = region.allocationBase;
    if (address < base) return false;
    std::u16string file = memory.ModuleFileName(base);
    if (file.empty()) return false;

    unsigned char word[4];
    if (!ReadExact(memory, base, 60, word, 4)) return false;
    const uint64_t pe = Le(word, 4);
    unsigned char fileHeader[24];
    if (!ReadExact(memory, base, pe, fileHeader, sizeof fileHeader)) return false;
    const uint32_t count = Le(fileHeader + 6, 2);
    const uint32_t optionalSize = Le(fileHeader + 20, 2);
    if (count == 0) return false;

    const uint64_t rva = static_cast<uint64_t>(address - base);
    const uint64_t table = pe + 24 + optionalSize;
    for (uint32_t i = 0; i < count; ++i) {
        unsigned char entry[40];
        if (!ReadExact(memory, base, table + 40ull * i, entry, sizeof entry)) return false;
        const uint64_t virtualSize = Le(entry + 8, 4);
        const uint64_t virtualAddress = Le(entry + 12, 4);
        const uint64_t rawSize = Le(entry + 16, 4);
        const uint64_t extent = virtualSize > rawSize ? virtualSize : rawSize;
        if (virtualAddress <= rva && rva <= virtualAddress + extent) {
            size_t length = 0;
            while (length < 8 && entry[length] != 0) ++length;  // eight bytes carry no NUL
            out.moduleFile = std::move(file);
            out.section.assign(reinterpret_cast<const char*>(entry), length);
            out.offset = static_cast<uint32_t>(rva - virtualAddress);
            return true;
        }
    }
    return false;
}

// The crash fields for exception `code` at `address`: flag, code and address always;
// module, section and offset when the address lies in a module's section.
inline CrashRecord CaptureCrash(CrashMemory& memory, uint32_t code, uintptr_t address) {
    CrashRecord record;
    record.crash = true;
    record.crashcode = code;
    record.crashattr = static_cast<uint32_t>(address);
    LocatedAddress where;
    if (LocateAddress(memory, address, where)) {
        record.crashfilename = std::move(where.moduleFile);
        record.crashoffset = where.offset;
        record.crashsection = memory.SectionText(where.section);
    }
    return record;
}

// Windows: installs the process-wide unhandled-exception filter and the handler of C++
// exceptions that nothing caught (std::terminate and FatalError), once, before anything
// else runs. A crash on any thread is captured into Usage(), reported with
// SendUsageReport over `platform` on the crashing thread (a stack overflow leaves it too
// little stack, so a helper thread reports while it waits), and the process then ends with the
// exception code as its exit code, without the system's error dialog. A second crash
// while the first is being reported is not captured again.
struct Platform;
void InstallCrashCapture(Platform& platform);
// Windows: forgets the bundle before it goes (the entry point's last step). A crash
// after that still leaves its minidump and ends the process, but sends no report: the
// report would call adapters that no longer exist.
void ForgetCrashPlatform();

// The exception code of an uncaught C++ exception (the one the system's C++ runtime uses).
inline constexpr uint32_t kCppExceptionCode = 0xE06D7363;

// Windows: where a crash leaves a small minidump (the crashing thread's stack and the
// exception) beside the report, as "crash-<time>-<process>.dmp"; only the newest
// kCrashDumpsKept stay. Empty (the default) writes none.
inline constexpr int kCrashDumpsKept = 3;
void SetCrashDumpFolder(const std::u16string& folder);

}  // namespace qyx
