# The manual page of one build: doc/kesto.1 less the parts that belong to
# other builds. A part is the lines from a line `.\" NAME {` to the next
# `.\" }`; where NAME is one of the names kept, its lines stay, without those
# two, and otherwise they go. The names:
#   beside the program     the run log beside the program file
#   among the state files  each user's run log among their own state files
#                          (KESTO_USER_LOG)
#   in the package         the page of the Debian package
# Included, this file gives kesto_manual(); run as a script, with
#   cmake -DSOURCE=PAGE -DOUTPUT=PAGE -DKEEP=NAME,NAME... -P manual.cmake
# it writes the page.

set(KESTO_MANUAL_PARTS "beside the program" "among the state files" "in the package")

if(NOT CMAKE_SCRIPT_MODE_FILE)
  set(KESTO_MANUAL_SCRIPT ${CMAKE_CURRENT_LIST_FILE})
  # A command that makes OUTPUT from doc/kesto.1, keeping the parts named
  # after it.
  function(kesto_manual output)
    string(REPLACE ";" "," keep "${ARGN}")
    add_custom_command(OUTPUT ${output}
                       COMMAND ${CMAKE_COMMAND} -DSOURCE=${PROJECT_SOURCE_DIR}/doc/kesto.1 -DOUTPUT=${output}
                               -DKEEP=${keep} -P ${KESTO_MANUAL_SCRIPT}
                       DEPENDS ${PROJECT_SOURCE_DIR}/doc/kesto.1 ${KESTO_MANUAL_SCRIPT}
                       COMMENT "Making the manual page ${output}" VERBATIM)
  endfunction()
  return()
endif()

cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" keep "${KEEP}")
foreach(name IN LISTS keep)
  if(NOT name IN_LIST KESTO_MANUAL_PARTS)
    message(FATAL_ERROR "manual.cmake: no part is named \"${name}\"")
  endif()
endforeach()

# Each line is taken with the line end before it, so that a marker is found
# only at the start of a line.
file(READ "${SOURCE}" text)
set(rest "\n${text}")
set(close "\n.\\\" }\n")
set(page "")
while(TRUE)
  string(REGEX MATCH "\n\\.\\\\\" ([^\n]*) \\{\n" open "${rest}")
  if(open STREQUAL "")
    break()
  endif()
  set(name "${CMAKE_MATCH_1}")
  if(NOT name IN_LIST KESTO_MANUAL_PARTS)
    string(REPLACE ";" "\", \"" names "${KESTO_MANUAL_PARTS}")
    message(FATAL_ERROR "${SOURCE}: a part named \"${name}\", which is none of \"${names}\"")
  endif()
  string(FIND "${rest}" "${open}" at)
  string(SUBSTRING "${rest}" 0 ${at} before)
  string(LENGTH "${open}" length)
  math(EXPR at "${at} + ${length} - 1")
  string(SUBSTRING "${rest}" ${at} -1 rest)
  string(FIND "${rest}" "${close}" end)
  if(end EQUAL -1)
    message(FATAL_ERROR "${SOURCE}: the part \"${name}\" is not closed")
  endif()
  string(SUBSTRING "${rest}" 0 ${end} part)
  if("${part}\n" MATCHES "\n\\.\\\\\" [^\n]* \\{\n")
    message(FATAL_ERROR "${SOURCE}: a part opened inside the part \"${name}\"")
  endif()
  string(APPEND page "${before}")
  if(name IN_LIST keep)
    string(APPEND page "${part}")
  endif()
  string(LENGTH "${close}" length)
  math(EXPR end "${end} + ${length} - 1")
  string(SUBSTRING "${rest}" ${end} -1 rest)
endwhile()
string(APPEND page "${rest}")
string(FIND "${page}" "${close}" stray)
if(NOT stray EQUAL -1)
  message(FATAL_ERROR "${SOURCE}: a line `.\\\" }` that closes no part")
endif()
string(SUBSTRING "${page}" 1 -1 page)
file(WRITE "${OUTPUT}" "${page}")
