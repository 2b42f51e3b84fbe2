// Crash capture's address lookup over fake process memory: section matching by the PE
// headers, the cases that locate nothing, and the crash fields built from either.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "base/text.h"
#include "report/crash_capture.h"

using namespace qyx;

namespace {

struct Section {
    std::string name;  // up to 8 bytes
    uint32_t virtualAddress;
    uint32_t virtualSize;
    uint32_t rawSize;
};

// The headers of an image as they lie in memory: the PE offset at byte 60, the file
// header, an optional header of `optionalSize` bytes and the section table.
std::vector<unsigned char> Headers(const std::vector<Section>& sections,
                                   uint16_t optionalSize = 0xE0, uint32_t peOffset = 0x80) {
    auto put = [](std::vector<unsigned char>& b, size_t at, uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    const size_t table = peOffset + 24 + optionalSize;
    std::vector<unsigned char> b(table + 40 * sections.size(), 0);
    b[0] = 'M';
    b[1] = 'Z';
    put(b, 60, peOffset, 4);
    std::memcpy(&b[peOffset], "PE\0\0", 4);
    put(b, peOffset + 6, static_cast<uint32_t>(sections.size()), 2);
    put(b, peOffset + 20, optionalSize, 2);
    for (size_t i = 0; i < sections.size(); ++i) {
        const Section& s = sections[i];
        const size_t e = table + 40 * i;
        std::memcpy(&b[e], s.name.data(), s.name.size());
        put(b, e + 8, s.virtualSize, 4);
        put(b, e + 12, s.virtualAddress, 4);
        put(b, e + 16, s.rawSize, 4);
    }
    return b;
}

// Allocations at fixed addresses; only the header bytes of each can be read.
class FakeMemory : public CrashMemory {
  public:
    struct Allocation {
        uintptr_t size;
        std::u16string file;  // empty: not a module
        std::vector<unsigned char> bytes;
    };
    std::map<uintptr_t, Allocation> allocations;
    bool queryFails = false;

    bool Query(uintptr_t address, MemoryRegion& region) override {
        if (queryFails) return false;
        region = {};
        for (const auto& [base, a] : allocations) {
            if (address >= base && address - base < a.size) {
                region.free = false;
                region.allocationBase = base;
            }
        }
        return true;
    }
    std::u16string ModuleFileName(uintptr_t base) override {
        auto it = allocations.find(base);
        return it == allocations.end() ? std::u16string() : it->second.file;
    }
    size_t Read(uintptr_t address, void* out, size_t size) override {
        for (const auto& [base, a] : allocations) {
            if (address < base || address - base >= a.bytes.size()) continue;
            size_t n = std::min(size, a.bytes.size() - (address - base));
            std::memcpy(out, a.bytes.data() + (address - base), n);
            return n;
        }
        return 0;
    }
    std::u16string SectionText(std::string_view name) override {
        std::u16string text = u"[";  // marks that the port did the conversion
        text += FromAscii(name);
        text += u"]";
        return text;
    }
};

constexpr uintptr_t kBase = 0x400000;
const std::u16string kExe = u"C:\\Program Files\\Qyx\\setup.exe";

class LocateTest : public ::testing::Test {
  protected:
    void Map(std::vector<unsigned char> headers, uintptr_t base = kBase,
             std::u16string file = kExe) {
        memory.allocations[base] = {0x10000, std::move(file), std::move(headers)};
    }
    FakeMemory memory;
};

TEST_F(LocateTest, FindsTheSectionAndOffsetOfAnAddress) {
    // .text is longer on disk than in memory, .rdata the other way round; sections end
    // inclusively, so an address just past one still counts as inside it.
    Map(Headers({{".text", 0x1000, 0x800, 0xA00},
                 {".rdata", 0x2000, 0x300, 0x200},
                 {"LONGNAME", 0x3000, 0x100, 0},
                 {".data", 0x3100, 0x100, 0x100}}));
    struct Case {
        uintptr_t rva;
        const char* section;
        uint32_t offset;
    } cases[] = {
        {0x1000, ".text", 0},        {0x1234, ".text", 0x234},
        {0x1A00, ".text", 0xA00},     // the raw size reaches further
        {0x2300, ".rdata", 0x300},    // the virtual size reaches further
        {0x3050, "LONGNAME", 0x50},   // eight characters, no terminator in the entry
        {0x3100, "LONGNAME", 0x100},  // shared boundary: the earlier entry wins
        {0x3101, ".data", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rva);
        LocatedAddress where;
        ASSERT_TRUE(LocateAddress(memory, kBase + c.rva, where));
        EXPECT_EQ(where.moduleFile, kExe);
        EXPECT_EQ(where.section, c.section);
        EXPECT_EQ(where.offset, c.offset);
    }
}

TEST_F(LocateTest, ReadsTheSectionTableAfterTheOptionalHeaderItNames) {
    Map(Headers({{".text", 0x1000, 0x1000, 0x1000}}, /*optionalSize=*/0x60, /*peOffset=*/0x40));
    LocatedAddress where;
    ASSERT_TRUE(LocateAddress(memory, kBase + 0x1010, where));
    EXPECT_EQ(where.section, ".text");
    EXPECT_EQ(where.offset, 0x10u);
}

TEST_F(LocateTest, LocatesNothingOutsideAModuleSection) {
    const auto sections = Headers({{".text", 0x1000, 0x800, 0x800}});
    auto cut = sections;
    cut.resize(cut.size() - 1);  // the last entry cannot be read whole
    auto farPe = sections;
    farPe[60] = farPe[61] = farPe[62] = 0xFF;
    farPe[63] = 0xFF;  // a PE offset that wraps the address space
    struct Case {
        const char* what;
        std::vector<unsigned char> headers;
        std::u16string file;
        uintptr_t address;
        bool queryFails;
    } cases[] = {
        {"free memory", sections, kExe, 0x90000000, false},
        {"query fails", sections, kExe, kBase + 0x1010, true},
        {"no module there", sections, u"", kBase + 0x1010, false},
        {"in the headers", sections, kExe, kBase + 0x10, false},
        {"past the last section", sections, kExe, kBase + 0x1801, false},
        {"no sections", Headers({}), kExe, kBase + 0x1010, false},
        {"section table cut short", cut, kExe, kBase + 0x1010, false},
        {"PE offset out of reach", farPe, kExe, kBase + 0x1010, false},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        memory.allocations.clear();
        memory.queryFails = c.queryFails;
        Map(c.headers, kBase, c.file);
        LocatedAddress where;
        EXPECT_FALSE(LocateAddress(memory, c.address, where));
    }
}

TEST_F(LocateTest, CrashFieldsCarryTheLocationOnlyWhenFound) {
    Map(Headers({{".text", 0x1000, 0x800, 0x800}}));
    CrashRecord found = CaptureCrash(memory, 0xC0000005, kBase + 0x1234);
    EXPECT_TRUE(found.crash);
    EXPECT_EQ(found.crashcode, 0xC0000005u);
    EXPECT_EQ(found.crashattr, kBase + 0x1234);
    EXPECT_EQ(found.crashoffset, 0x234u);
    EXPECT_EQ(found.crashfilename, kExe);
    EXPECT_EQ(found.crashsection, u"[.text]");

    CrashRecord lost = CaptureCrash(memory, 0xC000001D, 0x7FFE0000);
    EXPECT_TRUE(lost.crash);
    EXPECT_EQ(lost.crashcode, 0xC000001Du);
    EXPECT_EQ(lost.crashattr, 0x7FFE0000u);
    EXPECT_EQ(lost.crashoffset, 0u);
    EXPECT_EQ(lost.crashfilename, u"-");
    EXPECT_EQ(lost.crashsection, u"-");
}

}  // namespace
