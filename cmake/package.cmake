# The Debian package, made by `cpack -G DEB` in a build configured by the
# package preset: the program built with KESTO_USER_LOG for /usr/bin, its
# manual page and completions, the README, and the files Debian asks of
# every package.

# Debian wants its manual pages, changelogs and long documents compressed,
# without the time stamp that would make every build's file differ.
find_program(KESTO_GZIP gzip)
function(kesto_gzip source output)
  add_custom_command(OUTPUT ${output}
                     COMMAND ${KESTO_GZIP} -9nc ${source} > ${output}
                     DEPENDS ${source} VERBATIM)
endfunction()

# Its description and manual page tell of each user's own run log.
if(NOT KESTO_USER_LOG)
  message(FATAL_ERROR "The Debian package keeps each user's run log among their state files: "
                      "configure it with KESTO_USER_LOG=ON, as the package preset does")
endif()

set(kesto_package_files ${CMAKE_CURRENT_BINARY_DIR}/package)
file(MAKE_DIRECTORY ${kesto_package_files})
# The manual page with the parts of this build and those of the package,
# which point to the README shipped beside the changelog.
set(KESTO_MANUAL_PAGE ${kesto_package_files}/kesto.1)
kesto_manual(${KESTO_MANUAL_PAGE} "${KESTO_LOG_RULE}" "in the package")
kesto_gzip(${KESTO_MANUAL_PAGE} ${kesto_package_files}/kesto.1.gz)
kesto_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${kesto_package_files}/changelog.gz)
kesto_gzip(${PROJECT_SOURCE_DIR}/README.md ${kesto_package_files}/README.md.gz)
add_custom_target(kesto_package_files ALL DEPENDS ${kesto_package_files}/kesto.1.gz ${kesto_package_files}/changelog.gz
                                                  ${kesto_package_files}/README.md.gz)

install(FILES ${kesto_package_files}/kesto.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES packaging/copyright ${kesto_package_files}/changelog.gz ${kesto_package_files}/README.md.gz
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/kesto)
# The one warning that stays, and why: packaging/lintian-overrides.
install(FILES packaging/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME kesto)

set(CPACK_PACKAGE_NAME kesto)
set(CPACK_PACKAGE_VENDOR "KESTO developers")
set(CPACK_PACKAGE_CONTACT "KESTO developers <kesto@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "start a command line at most once a day")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "kesto COMMAND starts COMMAND the first time it is called on a calendar day;
later calls that day with the same command line do nothing. It is made for
shell start-up files and login scripts that run far more often than the job
should. Each user keeps a run log of their own, in
~/.local/state/kesto/KESTO.LOG.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Depends as the program needs: nothing, where it is static.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
include(CPack)
