# The report posts over HTTP and reads machine facts, so it sits above config and net.
qyx_library(qyx_usage_report SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/usage_report.cpp
            DEPS qyx_runtime qyx_config qyx_net qyx_report qyx_xml qyx_base)
