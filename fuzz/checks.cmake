# The fuzzers' checks (fuzz/<check>.cpp), each built with a driver: the
# libFuzzer entry for fuzz/run, the replay of the stored inputs for the test
# suite. The caller sets KESTO_CORE_FLAGS, the flags the core is built with,
# and may set KESTO_WARNINGS.
#
# kesto_fuzz_checks(PREFIX DRIVER [LIBRARY...]) makes
#   PREFIX_log_search            the log search, with the POSIX host's capacities;
#   PREFIX_log_path_<platform>   find_dbase, once with each platform's capacities;
#   PREFIX_dos_tail              the DOS command-tail splitter;
# each linked with the libraries given, and lists them in KESTO_FUZZ_CHECKS.

cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH KESTO_ROOT)
include(${KESTO_ROOT}/cmake/core_sources.cmake)

# One check's executable; its stored inputs are known to the replay driver.
function(kesto_fuzz_check executable check driver)
  add_executable(${executable} ${driver} ${KESTO_ROOT}/fuzz/${check}.cpp)
  target_include_directories(${executable} PRIVATE ${KESTO_ROOT}/fuzz)
  target_compile_definitions(${executable} PRIVATE
    SEED_DIR="${KESTO_ROOT}/fuzz/corpus/${check}"
    FOUND_DIR="${KESTO_ROOT}/tests/fuzz-regressions/${check}")
  target_compile_options(${executable} PRIVATE ${KESTO_WARNINGS})
  target_link_libraries(${executable} PRIVATE ${ARGN})
  set(checks ${checks} ${executable} PARENT_SCOPE)
endfunction()

function(kesto_fuzz_checks prefix driver)
  add_library(${prefix}_core OBJECT ${KESTO_CORE_SOURCES})
  target_include_directories(${prefix}_core PUBLIC ${KESTO_ROOT}/src ${KESTO_ROOT}/src/platform/posix)
  target_compile_options(${prefix}_core PRIVATE ${KESTO_WARNINGS} ${KESTO_CORE_FLAGS})
  add_library(${prefix}_posix OBJECT ${KESTO_POSIX_SOURCES})
  target_include_directories(${prefix}_posix PRIVATE ${KESTO_ROOT}/src ${KESTO_ROOT}/src/platform/posix)
  target_compile_options(${prefix}_posix PRIVATE ${KESTO_WARNINGS})
  kesto_fuzz_check(${prefix}_log_search log_search ${driver} ${prefix}_core ${prefix}_posix ${ARGN})

  # find_dbase needs nothing of a platform but its capacities.
  file(GLOB configs ${KESTO_ROOT}/src/platform/*/platform_config.h)
  foreach(config ${configs})
    get_filename_component(config_dir ${config} DIRECTORY)
    get_filename_component(platform ${config_dir} NAME)
    add_library(${prefix}_cmdline_${platform} OBJECT ${KESTO_ROOT}/src/cmdline.cpp ${KESTO_ROOT}/src/text.cpp)
    target_include_directories(${prefix}_cmdline_${platform} PUBLIC ${KESTO_ROOT}/src ${config_dir})
    target_compile_options(${prefix}_cmdline_${platform} PRIVATE ${KESTO_WARNINGS} ${KESTO_CORE_FLAGS})
    kesto_fuzz_check(${prefix}_log_path_${platform} log_path ${driver} ${prefix}_cmdline_${platform} ${ARGN})
  endforeach()

  add_library(${prefix}_dos_tail_split OBJECT ${KESTO_ROOT}/src/platform/shared/dos_tail.cpp)
  target_include_directories(${prefix}_dos_tail_split PUBLIC ${KESTO_ROOT}/src/platform/shared)
  target_compile_options(${prefix}_dos_tail_split PRIVATE ${KESTO_WARNINGS} ${KESTO_CORE_FLAGS})
  kesto_fuzz_check(${prefix}_dos_tail dos_tail ${driver} ${prefix}_dos_tail_split ${ARGN})
  set(KESTO_FUZZ_CHECKS ${checks} PARENT_SCOPE)
endfunction()
