# The portable core's sources: the one list that the host, DOS, Windows,
# test and fuzz builds take. Each platform adds its layer from
# src/platform/<platform>/: the POSIX layer's list is here too, since the
# host, test and fuzz builds take it.
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH kesto_root)
set(KESTO_CORE_SOURCES kesto.cpp cmdline.cpp interval.cpp interval_log.cpp log_listing.cpp log_place.cpp log_search.cpp
                       messages.cpp options.cpp period.cpp run_log.cpp text.cpp)
list(TRANSFORM KESTO_CORE_SOURCES PREPEND ${kesto_root}/src/)
# The POSIX layer's, its start-up left out: the tests bring their own.
set(KESTO_POSIX_SOURCES posix.cpp posix_mountinfo.cpp)
list(TRANSFORM KESTO_POSIX_SOURCES PREPEND ${kesto_root}/src/platform/posix/)
