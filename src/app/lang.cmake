# The string table (CLang). lang.xml beside it is embedded as "XML" 103.
qyx_library(qyx_lang SOURCES ${CMAKE_CURRENT_LIST_DIR}/lang.cpp DEPS qyx_xml qyx_base)
