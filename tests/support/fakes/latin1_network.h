// The code-page conversions of the tests' networks: Latin-1 as a stand-in for an ANSI
// code page, one byte per unit, '?' above 0xFF, ending at the first NUL.
#pragma once

#include <string>
#include <string_view>

#include "platform/socket.h"

namespace qyx::test {

class Latin1Network : public Network {
  public:
    std::string ToAnsi(std::u16string_view text) override {
        std::string out;
        for (char16_t c : text) {
            if (c == 0) break;
            out.push_back(c <= 0xFF ? static_cast<char>(c) : '?');
        }
        return out;
    }
    std::u16string FromAnsi(std::string_view bytes) override {
        std::u16string out;
        for (unsigned char c : bytes) {
            if (c == 0) break;
            out.push_back(c);
        }
        return out;
    }
};

}  // namespace qyx::test
