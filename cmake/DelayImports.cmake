# System DLLs outside the KnownDLLs list are delay-loaded. A program started from a
# Downloads folder would otherwise have the loader take a planted copy of such a DLL
# from its own folder before the first instruction of the entry point runs; delay-loaded,
# each one is loaded at its first call, after the entry point has limited the search to
# System32 (platform/win32/dll_search_win.h).
#
# For each name below a delay-import library is generated from mingw's own import
# library (its __imp_ symbols become the .def) and made an imported target of the same
# name, so every `target_link_libraries(... version ...)` in the tree links the delayed
# form without knowing it.
set(QYX_DELAY_LOADED_DLLS version wintrust crypt32 oleacc secur32 winhttp CACHE INTERNAL "")

# GNU ld drops the jump stub of an import member when code only calls through its
# __imp_ pointer (a dllimport declaration), but a delay-load slot starts out pointing at
# that stub: the first call would jump to 0. wincrypt.h is the one header of these DLLs
# that declares dllimport (through WINIMPM); without it calls go through the stub. The
# planting test checks the linked installer for dropped stubs.
add_compile_definitions(WINIMPM=)

find_program(QYX_MINGW_NM NAMES i686-w64-mingw32-nm REQUIRED)
find_program(QYX_MINGW_DLLTOOL NAMES i686-w64-mingw32-dlltool REQUIRED)
set(qyx_delay_dir ${CMAKE_BINARY_DIR}/delay-imports)
file(MAKE_DIRECTORY ${qyx_delay_dir})

foreach(dll ${QYX_DELAY_LOADED_DLLS})
  find_file(qyx_implib_${dll} lib${dll}.a PATHS ${CMAKE_FIND_ROOT_PATH}/lib NO_DEFAULT_PATH REQUIRED)
  execute_process(COMMAND ${QYX_MINGW_NM} -g --defined-only ${qyx_implib_${dll}}
                  OUTPUT_VARIABLE symbols COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "I __imp__[^\r\n]+" imports "${symbols}")
  string(TOUPPER ${dll} upper)
  set(def "LIBRARY ${upper}.dll\nEXPORTS\n")
  foreach(entry ${imports})
    string(REPLACE "I __imp__" "" name "${entry}")
    string(APPEND def "${name}\n")
  endforeach()
  # Written and rebuilt only when the export list changed, so a reconfigure leaves the
  # library (and everything linked with it) untouched.
  set(def_file ${qyx_delay_dir}/${dll}.def)
  set(lib ${qyx_delay_dir}/lib${dll}_delay.a)
  set(old_def "")
  if(EXISTS ${def_file})
    file(READ ${def_file} old_def)
  endif()
  if(NOT old_def STREQUAL def OR NOT EXISTS ${lib})
    # The .def takes its place only after dlltool succeeded, so a failed run is redone.
    file(WRITE ${def_file}.new "${def}")
    execute_process(COMMAND ${QYX_MINGW_DLLTOOL} -k --input-def ${def_file}.new
                            --dllname ${upper}.dll --output-delaylib ${lib}
                    COMMAND_ERROR_IS_FATAL ANY)
    file(RENAME ${def_file}.new ${def_file})
  endif()
  add_library(${dll} STATIC IMPORTED GLOBAL)
  set_target_properties(${dll} PROPERTIES IMPORTED_LOCATION ${lib})
endforeach()
