# Shared compile settings and the test helper used by every area.

set(QYX_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC 12 at -O3 reports -Wrestrict on std::string's own inlined memcpy when a literal
  # is prepended to a temporary (a known false positive in libstdc++), not on our code.
  list(APPEND QYX_WARNINGS -Wno-restrict)
endif()

if(QYX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()
if(QYX_TSAN)
  add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
  add_link_options(-fsanitize=thread)
endif()
if(QYX_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QYX_FUZZ needs clang (configure with the native-fuzz preset)")
  endif()
  # Every library carries libFuzzer's coverage instrumentation and the sanitizers, so a
  # harness sees the code it drives; only the harnesses link the engine itself
  # (-fsanitize=fuzzer, tests/fuzz/CMakeLists.txt).
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer
                      -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

if(WIN32)
  add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  # One self-contained executable: no libgcc/libstdc++/winpthread DLLs beside it.
  add_link_options(-static -static-libgcc -static-libstdc++)
  # A section per function and object, so the installer's link drops what it does not
  # use; no build folder in the objects, so every folder builds the same image.
  add_compile_options(-ffunction-sections -fdata-sections
                      -ffile-prefix-map=${CMAKE_SOURCE_DIR}=. -ffile-prefix-map=${CMAKE_BINARY_DIR}=.)
  # The installer is downloaded before anything else happens, so its own size counts:
  # everything is built for size except the libraries that move the setup program's
  # bytes (sockets, file writes, MD5), which keep -O2.
  set(CMAKE_C_FLAGS_RELEASE "-O2 -DNDEBUG")
  set(CMAKE_CXX_FLAGS_RELEASE "-O2 -DNDEBUG")
  set(QYX_SPEED_LIBRARIES qyx_download qyx_net qyx_platform_win32)
endif()
include(${CMAKE_CURRENT_LIST_DIR}/QyxImage.cmake)

# qyx_library(name SOURCES ... DEPS ...): a static library of our own code.
function(qyx_library name)
  cmake_parse_arguments(Q "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} STATIC ${Q_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  target_compile_options(${name} PRIVATE ${QYX_WARNINGS})
  if(WIN32 AND CMAKE_BUILD_TYPE STREQUAL "Release" AND NOT name IN_LIST QYX_SPEED_LIBRARIES)
    target_compile_options(${name} PRIVATE -Os)
  endif()
  target_link_libraries(${name} PUBLIC ${Q_DEPS} ${Q_PUBLIC_DEPS})
endfunction()

# qyx_test(name SOURCES ... DEPS ... [LABELS ...] [TIMEOUT s]):
# a GoogleTest executable registered with ctest. Natively each case is its own ctest
# entry ("<name>.<Suite>.<Case>"), so a failure names its case; TIMEOUT then bounds
# each case. In the win32 tree the binary is one entry and runs under Wine through
# CMAKE_CROSSCOMPILING_EMULATOR (listing and starting each case under Wine would
# cost a Wine start per case).
include(GoogleTest)
function(qyx_test name)
  cmake_parse_arguments(Q "" "TIMEOUT" "SOURCES;DEPS;LABELS" ${ARGN})
  # The TSan tree runs only the threaded cases (label tsan): the other test binaries stay
  # defined but are neither built by default nor registered, which halves that tree's build.
  set(skip_in_tree OFF)
  if(QYX_TSAN AND NOT "tsan" IN_LIST Q_LABELS)
    set(skip_in_tree ON)
  endif()
  if(skip_in_tree)
    add_executable(${name} EXCLUDE_FROM_ALL ${Q_SOURCES})
  else()
    add_executable(${name} ${Q_SOURCES})
  endif()
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src ${CMAKE_SOURCE_DIR}/tests)
  target_compile_options(${name} PRIVATE ${QYX_WARNINGS})
  target_link_libraries(${name} PRIVATE ${Q_DEPS} GTest::gtest GTest::gtest_main GTest::gmock)
  target_compile_definitions(${name} PRIVATE QYX_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
                                             QYX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  if(WIN32)
    set(labels wine ${Q_LABELS})
  else()
    set(labels native ${Q_LABELS})
  endif()
  if(skip_in_tree)
    return()
  endif()
  if(NOT Q_TIMEOUT)
    set(Q_TIMEOUT 600)
  endif()
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
    set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${Q_TIMEOUT}
                         ENVIRONMENT "QYX_BUILD_DIR=${CMAKE_BINARY_DIR}")
  else()
    gtest_discover_tests(${name} TEST_PREFIX "${name}." EXTRA_ARGS --gtest_color=no
                         TEST_LIST ${name}_cases DISCOVERY_TIMEOUT 60
                         PROPERTIES TIMEOUT ${Q_TIMEOUT}
                                    ENVIRONMENT "QYX_BUILD_DIR=${CMAKE_BINARY_DIR}")
    # Discovery passes properties on as single words, so a list of labels is set on
    # the discovered cases by a file that ctest reads after theirs.
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_file} "if(${name}_cases)\n"
         "  set_tests_properties(\${${name}_cases} PROPERTIES LABELS \"${labels}\")\n"
         "endif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endif()
endfunction()
