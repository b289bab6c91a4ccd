# kesto.exe for Windows, built with MinGW-w64 in a build of its own
# (build/windows) and tested under wine; and the zip for Windows users.
find_program(KESTO_MINGW_CXX x86_64-w64-mingw32-g++)
set(KESTO_WINDOWS_DIR ${CMAKE_CURRENT_BINARY_DIR}/windows)
set(KESTO_WINDOWS_ZIP ${CMAKE_CURRENT_BINARY_DIR}/kesto-${PROJECT_VERSION}-windows-x86_64.zip)
if(KESTO_MINGW_CXX)
  include(ExternalProject)
  ExternalProject_Add(kesto_windows
    SOURCE_DIR ${CMAKE_CURRENT_SOURCE_DIR}/cmake/windows
    BINARY_DIR ${KESTO_WINDOWS_DIR}
    CMAKE_ARGS
      -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_SOURCE_DIR}/cmake/mingw-w64.cmake
      -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE}
    CMAKE_CACHE_ARGS
      -DKESTO_SOURCE_DIR:PATH=${CMAKE_CURRENT_SOURCE_DIR}
      -DKESTO_WARNINGS:STRING=${KESTO_WARNINGS}
      -DKESTO_CORE_FLAGS:STRING=${KESTO_CORE_FLAGS}
      -DKESTO_USER_LOG_FLAGS:STRING=${KESTO_USER_LOG_FLAGS}
    BUILD_BYPRODUCTS ${KESTO_WINDOWS_DIR}/kesto_user_log.exe
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)

  # The zip: kesto.exe built with each user's own log in LOCALAPPDATA, so
  # that it may lie in a directory that every user shares, beside the
  # README for Windows and the licence, both in CR LF text for Notepad.
  set(zip_files ${CMAKE_CURRENT_BINARY_DIR}/windows-zip)
  configure_file(packaging/windows/README.md ${zip_files}/README.md @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE ${zip_files}/LICENSE @ONLY NEWLINE_STYLE CRLF)
  add_custom_command(
    OUTPUT ${KESTO_WINDOWS_ZIP}
    COMMAND ${CMAKE_COMMAND} -E copy ${KESTO_WINDOWS_DIR}/kesto_user_log.exe ${zip_files}/kesto.exe
    COMMAND ${CMAKE_COMMAND} -E rm -f ${KESTO_WINDOWS_ZIP}
    COMMAND ${CMAKE_COMMAND} -E chdir ${zip_files}
            ${CMAKE_COMMAND} -E tar cf ${KESTO_WINDOWS_ZIP} --format=zip kesto.exe README.md LICENSE
    DEPENDS ${KESTO_WINDOWS_DIR}/kesto_user_log.exe ${zip_files}/README.md ${zip_files}/LICENSE
    COMMENT "Packing ${KESTO_WINDOWS_ZIP}"
    VERBATIM)
  add_custom_target(kesto_windows_zip ALL DEPENDS ${KESTO_WINDOWS_ZIP})
  add_dependencies(kesto_windows_zip kesto_windows)
else()
  set(kesto_no_mingw "x86_64-w64-mingw32-g++ not found (Debian package g++-mingw-w64-x86-64)")
  message(STATUS "kesto.exe for Windows not built: ${kesto_no_mingw}")
  add_custom_target(kesto_windows_zip
    COMMAND ${CMAKE_COMMAND} -E echo "The zip for Windows cannot be made: ${kesto_no_mingw}"
    COMMAND ${CMAKE_COMMAND} -E false
    VERBATIM)
endif()

# The tests under wine, each in a wine prefix of its own: the program end to
# end, the layer's system calls failing in turn, a call waiting for the
# log's lock, and the zip as a user unpacks and runs it. Each runs alone,
# away from the load of the other tests.
if(BUILD_TESTING)
  foreach(test e2e faults lock_wait)
    add_test(NAME windows_${test}
             COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/${test}.sh ${KESTO_WINDOWS_DIR})
  endforeach()
  add_test(NAME windows_zip
           COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tests/windows/zip.sh ${KESTO_WINDOWS_ZIP} ${CMAKE_CURRENT_SOURCE_DIR})
  set_tests_properties(windows_e2e windows_faults windows_lock_wait windows_zip
                       PROPERTIES LABELS windows SKIP_RETURN_CODE 77 RUN_SERIAL TRUE)
endif()
