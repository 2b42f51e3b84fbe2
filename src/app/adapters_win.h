// Owns the real Windows adapters behind every port and fills the Platform bundle.
#pragma once

#include <windows.h>

#include <memory>

#include "platform/platform.h"

namespace qyx {

class Win32Adapters {
  public:
    explicit Win32Adapters(HINSTANCE instance);
    ~Win32Adapters();
    Win32Adapters(const Win32Adapters&) = delete;
    Win32Adapters& operator=(const Win32Adapters&) = delete;
    void Fill(Platform& platform);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qyx
