# KESTO.EXE for real-mode DOS: the portable core, unchanged, and the DOS
# layer, compiled by g++ for real mode (-m16, which is 386 code) with flags of
# their own, and linked by src/platform/dos.ld into a tiny-model MZ program.
# It lands in build/dos with README.DOC, and is tested under DOSBox.
set(KESTO_DOS_DIR ${CMAKE_CURRENT_BINARY_DIR}/dos)
# Objects, linked ELF files, link maps and the tests' helpers.
set(KESTO_DOS_WORK ${CMAKE_CURRENT_BINARY_DIR}/dos-work)
set(kesto_src ${CMAKE_CURRENT_SOURCE_DIR}/src)

# g++ it must be: the code relies on its -m16 and its inline assembly.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(KESTO_DOS_CXX ${CMAKE_CXX_COMPILER})
else()
  find_program(KESTO_DOS_CXX g++)
endif()

# The program is linked as an ELF file for i386, which objcopy writes out.
set(kesto_dos_link_flags -m16 -nostdlib -static -Wl,--gc-sections -Wl,--build-id=none -Wl,--no-warn-rwx-segments)

# Can it compile and link real-mode code on this machine?
set(kesto_dos_ok FALSE)
if(KESTO_DOS_CXX AND CMAKE_OBJCOPY)
  set(probe ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/dos_probe)
  file(WRITE ${probe}.cpp "extern \"C\" void start() { asm volatile(\"int $0x21\"); }\n")
  execute_process(
    COMMAND ${KESTO_DOS_CXX} -fno-pic -ffreestanding ${kesto_dos_link_flags} -Wl,-e,start ${probe}.cpp -o ${probe}
    RESULT_VARIABLE link_status OUTPUT_QUIET ERROR_QUIET)
  if(link_status EQUAL 0)
    execute_process(COMMAND ${CMAKE_OBJCOPY} -O binary ${probe} ${probe}.bin
                    RESULT_VARIABLE copy_status OUTPUT_QUIET ERROR_QUIET)
    if(copy_status EQUAL 0)
      set(kesto_dos_ok TRUE)
    endif()
  endif()
endif()

# 386 code for real mode, small; no library at all, so the DOS layer
# provides what g++ may call (memcpy and its kin) and must not be turned
# into calls of them. Arguments in registers save code in every call.
set(kesto_dos_flags
  -m16 -march=i386 -Os -mregparm=3 -mpreferred-stack-boundary=2
  -fno-pic -fomit-frame-pointer -fno-asynchronous-unwind-tables -fno-stack-protector
  -fno-tree-loop-distribute-patterns -ffunction-sections -fdata-sections
  ${KESTO_CORE_FLAGS} ${KESTO_WARNINGS}
  -I${kesto_src} -I${kesto_src}/platform -I${kesto_src}/platform/dos)

# Compiles source into an object of the DOS build; appends it to the list
# named by list_name.
function(kesto_dos_compile list_name source)
  get_filename_component(name ${source} NAME)
  set(object ${KESTO_DOS_WORK}/${name}.o)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${KESTO_DOS_CXX} ${kesto_dos_flags} -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "Compiling ${name} for DOS"
    COMMAND_EXPAND_LISTS VERBATIM)
  set(${list_name} ${${list_name}} ${object} PARENT_SCOPE)
endfunction()

# Links the objects into the DOS program file output.
function(kesto_dos_link output)
  get_filename_component(program ${output} NAME)
  set(linked ${KESTO_DOS_WORK}/${program}.elf)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${KESTO_DOS_CXX} ${kesto_dos_link_flags} -Wl,-T,${kesto_src}/platform/dos.ld
            -Wl,-Map,${linked}.map -o ${linked} ${ARGN}
    COMMAND ${CMAKE_OBJCOPY} -O binary ${linked} ${output}
    DEPENDS ${ARGN} ${kesto_src}/platform/dos.ld
    COMMENT "Linking ${program}"
    COMMAND_EXPAND_LISTS VERBATIM)
endfunction()

if(kesto_dos_ok)
  file(MAKE_DIRECTORY ${KESTO_DOS_WORK} ${KESTO_DOS_DIR})
  set(layer)
  foreach(source ${kesto_src}/platform/dos_start.S ${kesto_src}/platform/dos_start.cpp
                 ${kesto_src}/platform/dos_tail.cpp ${kesto_src}/platform/dos.cpp)
    kesto_dos_compile(layer ${source})
  endforeach()
  set(core)
  kesto_dos_compile(core ${kesto_src}/kesto.cpp)
  kesto_dos_compile(core ${kesto_src}/cmdline.cpp)
  kesto_dos_link(${KESTO_DOS_DIR}/KESTO.EXE ${layer} ${core})
  add_custom_command(
    OUTPUT ${KESTO_DOS_DIR}/README.DOC
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/doc/README.DOC ${KESTO_DOS_DIR}/README.DOC
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/doc/README.DOC
    VERBATIM)
  set(kesto_dos_outputs ${KESTO_DOS_DIR}/KESTO.EXE ${KESTO_DOS_DIR}/README.DOC)
  if(BUILD_TESTING)
    # The tests' helpers, each named as its source file without the
    # underscore: ERRTO runs a program with standard error in a file,
    # SHOWTAIL stands in for COMMAND.COM.
    foreach(source errto show_tail)
      string(REPLACE "_" "" program ${source})
      string(TOUPPER ${program} program)
      set(helper)
      kesto_dos_compile(helper ${CMAKE_CURRENT_SOURCE_DIR}/tests/dos/${source}.cpp)
      kesto_dos_link(${KESTO_DOS_WORK}/${program}.EXE ${layer} ${helper})
      list(APPEND kesto_dos_outputs ${KESTO_DOS_WORK}/${program}.EXE)
    endforeach()
  endif()
  add_custom_target(kesto_dos ALL DEPENDS ${kesto_dos_outputs})
else()
  message(STATUS "KESTO.EXE for DOS not built: no g++ here compiles and links "
                 "real-mode code (g++ -m16 and binutils for i386)")
endif()

if(BUILD_TESTING)
  add_subdirectory(tests/dos)
endif()
