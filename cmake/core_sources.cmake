# The portable core's sources: the one list that the host, DOS, Windows,
# test and fuzz builds take. Each platform adds its layer from
# src/platform/<platform>/.
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH kesto_root)
set(KESTO_CORE_SOURCES kesto.cpp cmdline.cpp log_search.cpp messages.cpp options.cpp run_log.cpp text.cpp)
list(TRANSFORM KESTO_CORE_SOURCES PREPEND ${kesto_root}/src/)
