// Private messages of the installer window and its state values. Worker threads post
// the messages; the window handles them on its own thread.
#pragma once

#include <cstdint>

namespace qyx {

inline constexpr uint32_t UM_PREPARE = 0x8064;    // start the preparation thread
inline constexpr uint32_t UM_DOWNLOAD = 0x8065;   // save settings, Progress page, download
inline constexpr uint32_t UM_INSTALLED = 0x8066;  // Finished page, window back in front
inline constexpr uint32_t UM_QUIT = 0x81BC;       // a cancelled error question: quit
inline constexpr uint32_t UM_TRAY = 0x87C0;       // the tray icon's mouse messages

// Control timers.
inline constexpr uint32_t TIMER_PROGRESS = 1982;
inline constexpr uint32_t TIMER_LICENCE = 1988;

// Tray menu command.
inline constexpr uint32_t ID_TRAY_EXIT = 520;

// The licence question's accepting button (its refusing one, labelled OK, is IDCANCEL).
inline constexpr int kIdAcceptLicence = 100;

enum WindowState : int32_t {
    StateInitial = 0,
    StateDownloading = 1,
    StateDownloaded = 2,
    StateInstalling = 3,
    StateFinished = 4,
};

}  // namespace qyx
