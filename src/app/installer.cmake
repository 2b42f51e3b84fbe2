# Start-up logic (portable, tested natively with fakes) and, in the win32 tree, the
# installer executable of one product build with its resources.

qyx_library(qyx_startup SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/startup.cpp
            DEPS qyx_config qyx_lang qyx_report qyx_platform qyx_base)

# The skin archive, zipped from src/ui/skin at build time.
file(GLOB_RECURSE qyx_skin_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/ui/skin/*)
set(qyx_skin_zip ${CMAKE_CURRENT_BINARY_DIR}/skin.zip)
add_custom_command(OUTPUT ${qyx_skin_zip}
  COMMAND /usr/bin/python3 ${CMAKE_SOURCE_DIR}/cmake/make_zip.py ${CMAKE_SOURCE_DIR}/src/ui/skin ${qyx_skin_zip}
  DEPENDS ${qyx_skin_files} ${CMAKE_SOURCE_DIR}/cmake/make_zip.py
  COMMENT "Packing the skin archive")

add_custom_target(qyx_skin_zip ALL DEPENDS ${qyx_skin_zip})
set_property(GLOBAL PROPERTY QYX_SKIN_ZIP ${qyx_skin_zip})

if(NOT WIN32)
  return()
endif()

# Brand and product name for the version resource, read from the descriptor.
file(READ ${QYX_PRODUCT}/descriptor.xml qyx_descriptor)
string(REGEX MATCH "<ProductBrand>([^<]*)</ProductBrand>" _ "${qyx_descriptor}")
set(QYX_RC_BRAND "${CMAKE_MATCH_1}")
string(REGEX MATCH "<ProductName>([^<]*)</ProductName>" _ "${qyx_descriptor}")
set(QYX_RC_PRODUCT "${CMAKE_MATCH_1}")
string(REPLACE "." "," QYX_RC_VERSION_COMMAS "${QYX_VERSION}")

# The .NET checker: the managed program when the install area builds it, else a
# placeholder that says what it is.
if(TARGET qyx_checker AND QYX_CHECKER_EXE)
  set(QYX_RC_CHECKER ${QYX_CHECKER_EXE})
  set(qyx_checker_dep qyx_checker)
else()
  add_executable(qyx_placeholder_checker ${CMAKE_CURRENT_SOURCE_DIR}/placeholder_checker/main.c)
  set_target_properties(qyx_placeholder_checker PROPERTIES OUTPUT_NAME Veskan)
  set(QYX_RC_CHECKER $<TARGET_FILE:qyx_placeholder_checker>)
  set(qyx_checker_dep qyx_placeholder_checker)
endif()

set(QYX_RC_ICON ${QYX_PRODUCT}/icon.ico)
set(QYX_RC_SKIN ${qyx_skin_zip})
set(QYX_RC_LANG ${CMAKE_CURRENT_SOURCE_DIR}/lang.xml)
set(QYX_RC_LOGO ${QYX_PRODUCT}/logo.png)
set(QYX_RC_CAPTION ${QYX_PRODUCT}/caption_logo.png)
set(QYX_RC_MANIFEST ${CMAKE_CURRENT_SOURCE_DIR}/installer.manifest)
enable_language(RC)

# qyx_installer(target output-name descriptor): one product build. Tests make extra
# builds with other descriptors through this.
set(QYX_APP_DIR ${CMAKE_CURRENT_SOURCE_DIR} CACHE INTERNAL "")
set(QYX_APP_BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR} CACHE INTERNAL "")
foreach(v QYX_RC_ICON QYX_RC_SKIN QYX_RC_LANG QYX_RC_LOGO QYX_RC_CAPTION QYX_RC_MANIFEST QYX_RC_CHECKER
          QYX_RC_BRAND QYX_RC_PRODUCT QYX_RC_VERSION_COMMAS qyx_checker_dep qyx_skin_zip)
  set(${v} "${${v}}" CACHE INTERNAL "")
endforeach()

function(qyx_installer target outname descriptor)
  set(QYX_RC_DESCRIPTOR ${descriptor})
  set(rc ${QYX_APP_BINARY_DIR}/${target}.rc)
  configure_file(${QYX_APP_DIR}/installer.rc.in ${rc}.in @ONLY)
  file(GENERATE OUTPUT ${rc} INPUT ${rc}.in)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS
    "${qyx_skin_zip};${QYX_RC_ICON};${QYX_RC_LANG};${QYX_RC_LOGO};${descriptor};${QYX_RC_CAPTION};${QYX_RC_MANIFEST};${QYX_RC_CHECKER}")
  add_executable(${target} WIN32 ${QYX_APP_DIR}/main_win.cpp ${QYX_APP_DIR}/adapters_win.cpp
                 ${QYX_APP_DIR}/startup_win.cpp ${rc})
  add_dependencies(${target} qyx_skin_zip)
  target_compile_options(${target} PRIVATE ${QYX_WARNINGS})
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  target_link_options(${target} PRIVATE -municode)
  target_link_libraries(${target} PRIVATE qyx_startup qyx_crash_capture qyx_platform_win32_config ${QYX_APP_LIBS}
                        ole32 shell32 advapi32 user32 gdi32)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME ${outname}
                        RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  add_dependencies(${target} ${qyx_checker_dep})
  qyx_release_image(${target})
endfunction()

set(QYX_APP_LIBS "" CACHE INTERNAL "")
if(TARGET qyx_ui)
  set(QYX_APP_LIBS ${QYX_APP_LIBS} qyx_ui CACHE INTERNAL "")
endif()
if(TARGET qyx_install)
  set(QYX_APP_LIBS ${QYX_APP_LIBS} qyx_install CACHE INTERNAL "")
endif()
if(NOT QYX_DESCRIPTOR)
  set(QYX_DESCRIPTOR ${QYX_PRODUCT}/descriptor.xml)
endif()
qyx_installer(QyxSetup ${QYX_PRODUCT_FILE_NAME} ${QYX_DESCRIPTOR})
qyx_sign_product_image(QyxSetup)
