# kesto.exe for Windows, built with MinGW-w64 in a build of its own
# (build/windows) and tested under wine.
find_program(KESTO_MINGW_CXX x86_64-w64-mingw32-g++)
if(KESTO_MINGW_CXX)
  include(ExternalProject)
  ExternalProject_Add(kesto_windows
    SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows
    BINARY_DIR ${CMAKE_CURRENT_BINARY_DIR}/windows
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_SOURCE_DIR}/cmake/mingw-w64.cmake
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    CMAKE_CACHE_ARGS
      -DKESTO_SOURCE_DIR:PATH=${CMAKE_CURRENT_SOURCE_DIR}
      -DKESTO_WARNINGS:STRING=${KESTO_WARNINGS}
      -DKESTO_CORE_FLAGS:STRING=${KESTO_CORE_FLAGS}
      -DKESTO_USER_LOG_FLAGS:STRING=${KESTO_USER_LOG_FLAGS}
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
else()
  message(STATUS "kesto.exe for Windows not built: x86_64-w64-mingw32-g++ not found "
                 "(Debian package g++-mingw-w64-x86-64)")
endif()

# The tests under wine, each in a wine prefix of its own: the program end to
# end, the layer's system calls failing in turn, and a call waiting for the
# log's lock. Each runs alone: on a loaded machine wine now and then fails
# to start cmd.exe ("Internal error"), which would fail a case for nothing.
if(BUILD_TESTING)
  foreach(test e2e faults lock_wait)
    add_test(NAME windows_${test}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/${test}.sh ${CMAKE_CURRENT_BINARY_DIR}/windows)
    set_tests_properties(windows_${test} PROPERTIES LABELS windows SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
  endforeach()
endif()
