# The core's sources, named once: the core's own build (core/CMakeLists.txt) and the fuzz
# targets (fuzz/CMakeLists.txt) both take them from here, so a file added to the core is
# compiled wherever the core is.
#
# One folder per module under src/ (single-file modules stay at the top); new files are
# picked up on the next build.
file(GLOB_RECURSE MAVROLE_CORE_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp)
# The modules at src/'s top level and the wire protocol: the readers of outside input with
# no socket or main loop behind them, which the fuzz targets build on.
file(GLOB MAVROLE_CORE_READER_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/src/*.cpp
  ${CMAKE_CURRENT_LIST_DIR}/src/protocol/*.cpp)
# The libraries the core builds on: the arrangement geometry, the clipboard-type table and
# the rule for peers' text.
set(MAVROLE_CORE_LIB_DIR ${CMAKE_CURRENT_LIST_DIR}/../libs)
file(GLOB MAVROLE_CORE_LIB_SOURCES CONFIGURE_DEPENDS ${MAVROLE_CORE_LIB_DIR}/arrangement/*.cpp
  ${MAVROLE_CORE_LIB_DIR}/cliptypes/*.cpp ${MAVROLE_CORE_LIB_DIR}/peertext/*.cpp)
