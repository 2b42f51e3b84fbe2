# The runtime query talks HTTP, so it is a library of its own above the transport.
qyx_library(qyx_runtime SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/runtime_query.cpp
            DEPS qyx_config qyx_net qyx_download qyx_report qyx_xml qyx_base)
