// Trust fake: a scripted verdict and signer per path (a path not listed cannot be
// opened), the paths asked for in order, and a count of the handles still held.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/trust.h"

namespace qyx {

class FakeTrust : public Trust {
  public:
    struct Held : HeldFile {
        explicit Held(int* open) : open_(open) { ++*open_; }
        ~Held() override { --*open_; }
        int* open_;
    };
    struct Answer {
        TrustVerdict verdict = TrustVerdict::kTrusted;
        SignerIdentity signer;
    };
    std::map<std::u16string, Answer> files;  // a path not here cannot be opened
    std::vector<std::u16string> asked;
    int openHandles = 0;

    VerifiedFile OpenAndVerify(std::u16string_view path) override {
        asked.emplace_back(path);
        VerifiedFile v;
        auto it = files.find(std::u16string(path));
        if (it == files.end()) return v;
        v.file = std::make_unique<Held>(&openHandles);
        v.verdict = it->second.verdict;
        if (v.verdict == TrustVerdict::kTrusted) v.signer = it->second.signer;
        return v;
    }
};

}  // namespace qyx
