# KESTO.EXE for real-mode DOS: the portable core, unchanged, and the DOS
# layer, compiled by g++ for real mode (-m16, which is 386 code) with flags of
# their own, and linked by src/platform/dos/dos.ld into a tiny-model MZ program.
# The program file holds the image packed, behind an unpacker of our own. It
# lands in build/dos with README.DOC and KESTO.ZIP, the package for FreeDOS,
# and is tested under DOSBox.
set(KESTO_DOS_DIR ${CMAKE_CURRENT_BINARY_DIR}/dos)
# Objects, linked ELF files, link maps and the tests' helpers.
set(KESTO_DOS_WORK ${CMAKE_CURRENT_BINARY_DIR}/dos-work)
set(kesto_src ${CMAKE_CURRENT_SOURCE_DIR}/src)
# The most that KESTO.EXE may take on the disk: 8 KB, and 1 KB more for the
# periods. The link fails past it.
set(KESTO_DOS_SIZE_LIMIT 9216)
set(kesto_dos_src ${kesto_src}/platform/dos)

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

# GNU's objcopy and objdump, which go with the linker that g++ uses: the
# image is written out with --gap-fill, which LLVM's objcopy lacks, and the
# check of the kept parts reads GNU objdump's listing. The g++ build has
# them as its own tools; clang's tools are LLVM's.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  set(KESTO_DOS_OBJCOPY ${CMAKE_OBJCOPY})
  set(KESTO_DOS_OBJDUMP ${CMAKE_OBJDUMP})
else()
  find_program(KESTO_DOS_OBJCOPY NAMES objcopy gobjcopy VALIDATOR kesto_is_gnu_tool)
  find_program(KESTO_DOS_OBJDUMP NAMES objdump gobjdump VALIDATOR kesto_is_gnu_tool)
endif()

# Can it compile and link real-mode code on this machine?
set(kesto_dos_ok FALSE)
if(KESTO_DOS_CXX AND KESTO_DOS_OBJCOPY AND KESTO_DOS_OBJDUMP)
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
# into calls of them. Arguments in registers save code in every call. Data
# is aligned only as the ABI asks: the 32 bytes that g++ gives an array for
# speed left gaps in the memory held while the command runs.
set(kesto_dos_flags
  -m16 -march=i386 -Os -malign-data=abi -mregparm=3 -mpreferred-stack-boundary=2
  -fno-pic -fomit-frame-pointer -fno-asynchronous-unwind-tables -fno-stack-protector
  -fno-tree-loop-distribute-patterns -ffunction-sections -fdata-sections
  ${KESTO_CORE_FLAGS} ${KESTO_WARNINGS}
  -I${kesto_src} -I${kesto_src}/platform/shared -I${kesto_dos_src})

# Compiles source into an object of the DOS build, with the flags that
# follow it as well; appends it to the list named by list_name. The object
# is named after the source, or as OBJECT NAME says.
function(kesto_dos_compile list_name source)
  cmake_parse_arguments(PARSE_ARGV 2 compile "" OBJECT "")
  get_filename_component(name ${source} NAME)
  if(compile_OBJECT)
    set(name ${compile_OBJECT})
  endif()
  set(object ${KESTO_DOS_WORK}/${name}.o)
  add_custom_command(
    OUTPUT ${object}
    COMMAND ${KESTO_DOS_CXX} ${kesto_dos_flags} ${compile_UNPARSED_ARGUMENTS} -MD -MF ${object}.d -c ${source} -o ${object}
    DEPENDS ${source}
    DEPFILE ${object}.d
    COMMENT "Compiling ${name} for DOS"
    COMMAND_EXPAND_LISTS VERBATIM)
  set(${list_name} ${${list_name}} ${object} PARENT_SCOPE)
endfunction()

# The core calls take_out only in a run that has asked await_take_out to
# keep it (platform.h): the one way into the retry part of dos.ld.
set(kesto_dos_retry_entry _ZN5kesto8take_outE)

# Links the objects into the DOS program file output: the memory image
# (dos.ld), packed (dos_pack.h), behind an MZ header and the unpacker
# (dos_exe.ld), which takes the image's ends from the ELF file and where
# to unpack it from the packer's script. The ELF
# files, which keep their relocations, and the link maps stay in the work
# directory. With CHECK_KEPT before the objects, the link fails when what
# the program keeps while its command runs refers to memory that it gives
# back (tools/dos_kept/dos_kept_main.cpp). With OLD_CPU_OUTPUT, the same
# image also goes behind the unpacker that always takes the old CPU's
# branch, for the tests. With SIZE_LIMIT, the link fails when the program
# file is larger than that many bytes.
function(kesto_dos_link output)
  cmake_parse_arguments(PARSE_ARGV 1 link CHECK_KEPT "OLD_CPU_OUTPUT;SIZE_LIMIT" "")
  set(objects ${link_UNPARSED_ARGUMENTS})
  get_filename_component(program ${output} NAME)
  set(linked ${KESTO_DOS_WORK}/${program}.elf)
  set(image ${KESTO_DOS_WORK}/${program}.image)
  set(packed ${KESTO_DOS_WORK}/${program}.packed)
  set(check)
  set(checker)
  if(link_CHECK_KEPT)
    set(checker kesto_dos_kept)
    set(check COMMAND ${checker} ${KESTO_DOS_OBJDUMP} ${linked} ${kesto_dos_retry_entry})
  endif()
  set(file_link ${KESTO_DOS_CXX} ${kesto_dos_link_flags} -Wl,-T,${kesto_dos_src}/dos_exe.ld
                -Wl,--just-symbols=${linked})
  set(size_check)
  if(link_SIZE_LIMIT)
    set(size_check COMMAND ${CMAKE_COMMAND} -DFILE=${output} -DLIMIT=${link_SIZE_LIMIT}
                           -P ${CMAKE_CURRENT_SOURCE_DIR}/cmake/size_limit.cmake)
  endif()
  set(old_cpu)
  if(link_OLD_CPU_OUTPUT)
    get_filename_component(old_cpu_program ${link_OLD_CPU_OUTPUT} NAME)
    set(old_cpu COMMAND ${file_link} -Wl,-Map,${KESTO_DOS_WORK}/${old_cpu_program}.file.map
                        -o ${link_OLD_CPU_OUTPUT} ${kesto_dos_old_cpu_unpacker} ${packed}.ld -Wl,-b,binary,${packed})
  endif()
  add_custom_command(
    OUTPUT ${output} ${link_OLD_CPU_OUTPUT}
    COMMAND ${KESTO_DOS_CXX} ${kesto_dos_link_flags} -Wl,-T,${kesto_dos_src}/dos.ld
            -Wl,-q -Wl,-Map,${linked}.map -o ${linked} ${objects}
    ${check}
    COMMAND ${KESTO_DOS_OBJCOPY} -O binary --gap-fill 0 ${linked} ${image}
    COMMAND kesto_dos_pack ${image} ${packed} ${packed}.ld
    COMMAND ${file_link} -Wl,-Map,${KESTO_DOS_WORK}/${program}.file.map -o ${output} ${kesto_dos_unpacker}
            ${packed}.ld -Wl,-b,binary,${packed}
    ${size_check}
    ${old_cpu}
    DEPENDS ${objects} ${kesto_dos_unpacker} ${kesto_dos_old_cpu_unpacker} kesto_dos_pack ${checker}
            ${kesto_dos_src}/dos.ld ${kesto_dos_src}/dos_exe.ld
    COMMENT "Linking ${program}"
    COMMAND_EXPAND_LISTS VERBATIM)
endfunction()

if(kesto_dos_ok)
  file(MAKE_DIRECTORY ${KESTO_DOS_WORK} ${KESTO_DOS_DIR})
  # The packer and the check of the kept parts run on the build machine.
  add_executable(kesto_dos_pack ${CMAKE_CURRENT_SOURCE_DIR}/tools/dos_pack/dos_pack.cpp
                                ${CMAKE_CURRENT_SOURCE_DIR}/tools/dos_pack/dos_pack_main.cpp)
  target_compile_options(kesto_dos_pack PRIVATE ${KESTO_WARNINGS})
  add_executable(kesto_dos_kept ${CMAKE_CURRENT_SOURCE_DIR}/tools/dos_kept/dos_kept.cpp
                                ${CMAKE_CURRENT_SOURCE_DIR}/tools/dos_kept/dos_kept_main.cpp)
  target_compile_options(kesto_dos_kept PRIVATE ${KESTO_WARNINGS})
  set(kesto_dos_unpacker)
  kesto_dos_compile(kesto_dos_unpacker ${kesto_dos_src}/dos_unpack.S)
  set(kesto_dos_old_cpu_unpacker)
  if(BUILD_TESTING)
    kesto_dos_compile(kesto_dos_old_cpu_unpacker ${kesto_dos_src}/dos_unpack.S
                      OBJECT dos_unpack_old_cpu.S -DASSUME_OLD_CPU)
  endif()
  set(layer)
  foreach(source ${kesto_dos_src}/dos_start.S ${kesto_dos_src}/dos_start.cpp
                 ${kesto_src}/platform/shared/dos_tail.cpp ${kesto_dos_src}/dos.cpp)
    kesto_dos_compile(layer ${source})
  endforeach()
  # What runs only before the command is kept out of main, which stays in
  # memory while the command runs: the core marks it (KESTO_TRANSIENT).
  set(core)
  foreach(source ${KESTO_CORE_SOURCES})
    kesto_dos_compile(core ${source})
  endforeach()
  # OLDCPU.EXE: KESTO.EXE as an 8086 or a 286 runs it, for the tests.
  set(old_cpu_program)
  if(BUILD_TESTING)
    set(old_cpu_program OLD_CPU_OUTPUT ${KESTO_DOS_WORK}/OLDCPU.EXE)
  endif()
  kesto_dos_link(${KESTO_DOS_DIR}/KESTO.EXE CHECK_KEPT SIZE_LIMIT ${KESTO_DOS_SIZE_LIMIT} ${old_cpu_program} ${layer}
                 ${core})
  # The layer's text helpers, for the tests' helpers, which bring a main of
  # their own.
  set(core_text ${core})
  list(FILTER core_text INCLUDE REGEX "/text\\.cpp\\.o$")
  add_custom_command(
    OUTPUT ${KESTO_DOS_DIR}/README.DOC
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/doc/README.DOC ${KESTO_DOS_DIR}/README.DOC
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/doc/README.DOC
    VERBATIM)
  set(kesto_dos_outputs ${KESTO_DOS_DIR}/KESTO.EXE ${KESTO_DOS_DIR}/README.DOC)
  # KESTO.ZIP, the package that FreeDOS's FDINST and FDNPKG install: its
  # description in APPINFO, the program in BIN, its manual in DOC\KESTO;
  # 8.3 names in upper case, text in CR LF. Packed by Info-ZIP's zip: FDINST
  # refuses entries with extra fields or with their sizes and CRC in a data
  # descriptor after the data, as `cmake -E tar --format=zip` writes them.
  # -X leaves out the extra fields (Unix times and owners), and zip writes
  # no data descriptor into a file, which it can seek back in to fill in
  # the local headers (it does write them into a pipe).
  find_program(KESTO_ZIP zip)
  if(KESTO_ZIP)
    set(package ${KESTO_DOS_WORK}/package)
    configure_file(${CMAKE_CURRENT_SOURCE_DIR}/doc/KESTO.LSM.in ${package}/APPINFO/KESTO.LSM NEWLINE_STYLE CRLF)
    set(package_files APPINFO/KESTO.LSM BIN/KESTO.EXE DOC/KESTO/README.DOC)
    add_custom_command(
      OUTPUT ${KESTO_DOS_DIR}/KESTO.ZIP
      COMMAND ${CMAKE_COMMAND} -E copy ${KESTO_DOS_DIR}/KESTO.EXE ${package}/BIN/KESTO.EXE
      COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/doc/README.DOC ${package}/DOC/KESTO/README.DOC
      COMMAND ${CMAKE_COMMAND} -E rm -f ${KESTO_DOS_DIR}/KESTO.ZIP
      COMMAND ${CMAKE_COMMAND} -E chdir ${package} ${KESTO_ZIP} -X -q ${KESTO_DOS_DIR}/KESTO.ZIP ${package_files}
      DEPENDS ${KESTO_DOS_DIR}/KESTO.EXE ${CMAKE_CURRENT_SOURCE_DIR}/doc/README.DOC ${package}/APPINFO/KESTO.LSM
      COMMENT "Packing KESTO.ZIP for FreeDOS"
      VERBATIM)
    list(APPEND kesto_dos_outputs ${KESTO_DOS_DIR}/KESTO.ZIP)
  else()
    message(STATUS "KESTO.ZIP for FreeDOS not built: Info-ZIP's zip is missing (Debian package zip)")
  endif()
  if(BUILD_TESTING)
    list(APPEND kesto_dos_outputs ${KESTO_DOS_WORK}/OLDCPU.EXE)
    # The tests' helpers, each named as its source file without the
    # underscore: ERRTO runs a program with standard error in a file,
    # SHOWTAIL stands in for COMMAND.COM, STAYRES too and stays resident,
    # FREEMEM measures free memory, LOWMEM runs a program in little of it.
    foreach(source errto show_tail stay_res free_mem low_mem)
      string(REPLACE "_" "" program ${source})
      string(TOUPPER ${program} program)
      set(helper)
      kesto_dos_compile(helper ${CMAKE_CURRENT_SOURCE_DIR}/tests/dos/${source}.cpp)
      kesto_dos_link(${KESTO_DOS_WORK}/${program}.EXE ${layer} ${core_text} ${helper})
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
