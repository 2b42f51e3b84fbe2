# Crash capture: the address lookup is header-only and portable; the filter itself is
# Windows code that posts the usage report.
if(WIN32)
  qyx_library(qyx_crash_capture SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/crash_capture_win.cpp
              DEPS qyx_usage_report qyx_report qyx_base)
else()
  add_library(qyx_crash_capture INTERFACE)
  target_include_directories(qyx_crash_capture INTERFACE ${CMAKE_SOURCE_DIR}/src)
  target_link_libraries(qyx_crash_capture INTERFACE qyx_report)
endif()
