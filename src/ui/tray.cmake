# The tray icon, the message-box catalogue and the window's desktop prompts (portable,
# over the Tray and Dialogs ports); in the win32 tree also the real adapters behind those ports.
set(qyx_ui_shell_sources ${CMAKE_CURRENT_LIST_DIR}/tray_icon.cpp
    ${CMAKE_CURRENT_LIST_DIR}/message_boxes.cpp ${CMAKE_CURRENT_LIST_DIR}/desktop_prompts.cpp
    ${CMAKE_CURRENT_LIST_DIR}/taskbar_progress.cpp)
if(WIN32)
  list(APPEND qyx_ui_shell_sources ${CMAKE_SOURCE_DIR}/src/platform/win32/dialogs_win.cpp
       ${CMAKE_SOURCE_DIR}/src/platform/win32/tray_win.cpp
       ${CMAKE_SOURCE_DIR}/src/platform/win32/taskbar_win.cpp)
endif()
qyx_library(qyx_ui_shell SOURCES ${qyx_ui_shell_sources}
            DEPS qyx_uikit qyx_lang qyx_config qyx_platform qyx_base)
if(WIN32)
  target_link_libraries(qyx_ui_shell PUBLIC shell32 ole32 uuid user32)
endif()
# The window uses both; linking them here also brings the adapters into the installer.
if(TARGET qyx_ui)
  target_link_libraries(qyx_ui PUBLIC qyx_ui_shell)
endif()
