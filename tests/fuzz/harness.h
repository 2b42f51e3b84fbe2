// What the harnesses share: the abort that the fuzzer reports as a finding, and the
// first line of the network harnesses' inputs, which holds their numeric settings.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace qyx::fuzz {

// Aborts, naming the broken condition, when it does not hold.
#define QYX_REQUIRE(condition) ::qyx::fuzz::Require((condition), #condition, __FILE__, __LINE__)
inline void Require(bool condition, const char* text, const char* file, int line) {
    if (condition) return;
    std::fprintf(stderr, "%s:%d: requirement failed: %s\n", file, line, text);
    std::abort();
}

// Removes the first line (up to '\n') from `input` and returns it.
inline std::string_view TakeLine(std::string_view& input) {
    const size_t end = input.find('\n');
    std::string_view line = input.substr(0, end);
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
    return line;
}

// The decimal numbers of a line, in order, separated by anything else; `count` of them,
// 0 for those missing. A number out of range counts as 0.
inline std::vector<int64_t> Numbers(std::string_view line, size_t count) {
    std::vector<int64_t> out;
    const char* p = line.data();
    const char* end = p + line.size();
    while (p < end && out.size() < count) {
        if ((*p >= '0' && *p <= '9') || (*p == '-' && p + 1 < end && p[1] >= '0' && p[1] <= '9')) {
            int64_t v = 0;
            auto r = std::from_chars(p, end, v);
            out.push_back(r.ec == std::errc() ? v : 0);
            p = r.ptr;
            while (p < end && *p >= '0' && *p <= '9') ++p;
        } else {
            ++p;
        }
    }
    out.resize(count, 0);
    return out;
}

}  // namespace qyx::fuzz
