# KESTO.EXE for real-mode DOS: the portable core, unchanged, and the DOS
# layer, compiled by g++ for real mode (-m16, which is 386 code) with flags of
# their own, and linked by src/platform/dos.ld into a tiny-model MZ program.
# The program file holds the image packed, behind an unpacker of our own. It
# lands in build/dos with README.DOC, and is tested under DOSBox.
set(KESTO_DOS_DIR ${CMAKE_CURRENT_BINARY_DIR}/dos)
# Objects, linked ELF files, link maps and the tests' helpers.
set(KESTO_DOS_WORK ${CMAKE_CURRENT_BINARY_DIR}/dos-work)
set(kesto_src ${CMAKE_CURRENT_SOURCE_DIR}/src)

# g++ it must be, whichever compiler builds the rest: dos.ld keeps in memory
# the strings of the functions that run after the command by the sections
# g++ gives each function's strings. clang puts all of a file's strings in
# one section, which would go back to DOS with the transient part.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(KESTO_DOS_CXX ${CMAKE_CXX_COMPILER})
else()
  find_program(KESTO_DOS_CXX g++)
endif()

# The program is linked as an ELF file for i386, which objcopy writes out.
set(kesto_dos_link_flags -m16 -nostdlib -static -Wl,--gc-sections -Wl,--build-id=none -Wl,--no-warn-rwx-segments)

# Sets result false unless the program candidate is one of GNU's binutils.
function(kesto_is_gnu_tool result candidate)
  execute_process(COMMAND ${candidate} --version RESULT_VARIABLE status OUTPUT_VARIABLE version ERROR_QUIET)
  if(NOT status EQUAL 0 OR NOT version MATCHES "^GNU ")
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()

# GNU's objcopy and readelf, which go with the linker that g++ uses: the
# image is written out with --gap-fill, which LLVM's objcopy lacks, and the
# tests read the parts' functions by the names GNU's readelf gives clones.
# The g++ build has them as its own tools; clang's tools are LLVM's.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(KESTO_DOS_OBJCOPY ${CMAKE_OBJCOPY})
  set(KESTO_DOS_READELF ${CMAKE_READELF})
else()
  find_program(KESTO_DOS_OBJCOPY NAMES objcopy gobjcopy VALIDATOR kesto_is_gnu_tool)
  find_program(KESTO_DOS_READELF NAMES readelf greadelf VALIDATOR kesto_is_gnu_tool)
endif()

# Can it compile and link real-mode code on this machine?
set(kesto_dos_ok FALSE)
if(KESTO_DOS_CXX AND KESTO_DOS_OBJCOPY)
  set(probe ${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/dos_probe)
  file(WRITE ${probe}.cpp "extern \"C\" void start() { asm volatile(\"int $0x21\"); }\n")
  execute_process(
    COMMAND ${KESTO_DOS_CXX} -fno-pic -ffreestanding ${kesto_dos_link_flags} -Wl,-e,start ${probe}.cpp -o ${probe}
    RESULT_VARIABLE link_status OUTPUT_QUIET ERROR_QUIET)
  if(link_status EQUAL 0)
    execute_process(COMMAND ${KESTO_DOS_OBJCOPY} -O binary --gap-fill 0 ${probe} ${probe}.bin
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

# Compiles source into an object of the DOS build, with the flags that
# follow it as well; appends it to the list named by list_name.
function(kesto_dos_compile list_name source)
  get_filename_component(name ${source} NAME)
  set(object ${KESTO_DOS_WORK}/${name}.o)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${KESTO_DOS_CXX} ${kesto_dos_flags} ${ARGN} -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "Compiling ${name} for DOS"
    COMMAND_EXPAND_LISTS VERBATIM)
  set(${list_name} ${${list_name}} ${object} PARENT_SCOPE)
endfunction()

# The unpacker moves the packed image this high in the program's segment,
# above all memory the program uses (both link scripts check it).
set(kesto_dos_unpack_from -Wl,--defsym,UNPACK_FROM=0xC000)

# Links the objects into the DOS program file output: the memory image
# (dos.ld), packed (dos_pack.h), behind an MZ header and the unpacker
# (dos_exe.ld). The ELF files and link maps stay in the work directory.
function(kesto_dos_link output)
  get_filename_component(program ${output} NAME)
  set(linked ${KESTO_DOS_WORK}/${program}.elf)
  set(image ${KESTO_DOS_WORK}/${program}.image)
  set(packed ${KESTO_DOS_WORK}/${program}.packed)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${KESTO_DOS_CXX} ${kesto_dos_link_flags} ${kesto_dos_unpack_from} -Wl,-T,${kesto_src}/platform/dos.ld
            -Wl,-Map,${linked}.map -o ${linked} ${ARGN}
    COMMAND ${KESTO_DOS_OBJCOPY} -O binary --gap-fill 0 ${linked} ${image}
    COMMAND kesto_dos_pack ${image} ${packed}
    COMMAND ${KESTO_DOS_CXX} ${kesto_dos_link_flags} ${kesto_dos_unpack_from} -Wl,-T,${kesto_src}/platform/dos_exe.ld
            -Wl,-Map,${KESTO_DOS_WORK}/${program}.file.map -o ${output} ${kesto_dos_unpacker} -Wl,-b,binary,${packed}
    DEPENDS ${ARGN} ${kesto_dos_unpacker} kesto_dos_pack
            ${kesto_src}/platform/dos.ld ${kesto_src}/platform/dos_exe.ld
    COMMENT "Linking ${program}"
    COMMAND_EXPAND_LISTS VERBATIM)
endfunction()

if(kesto_dos_ok)
  file(MAKE_DIRECTORY ${KESTO_DOS_WORK} ${KESTO_DOS_DIR})
  # The packer runs on the build machine.
  add_executable(kesto_dos_pack ${kesto_src}/platform/dos_pack.cpp ${kesto_src}/platform/dos_pack_main.cpp)
  target_compile_options(kesto_dos_pack PRIVATE ${KESTO_WARNINGS})
  set(kesto_dos_unpacker)
  kesto_dos_compile(kesto_dos_unpacker ${kesto_src}/platform/dos_unpack.S)
  set(layer)
  foreach(source ${kesto_src}/platform/dos_start.S ${kesto_src}/platform/dos_start.cpp
                 ${kesto_src}/platform/dos_tail.cpp ${kesto_src}/platform/dos.cpp)
    kesto_dos_compile(layer ${source})
  endforeach()
  set(core)
  # The core's main runs before the command and after it, so it stays in
  # memory while the command runs: the steps it calls are kept out of it,
  # so that those that run only before go back to DOS with the rest (dos.ld).
  kesto_dos_compile(core ${kesto_src}/kesto.cpp -fno-inline-functions-called-once -fno-inline-small-functions)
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
    # SHOWTAIL stands in for COMMAND.COM, FREEMEM measures free memory.
    foreach(source errto show_tail free_mem)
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
