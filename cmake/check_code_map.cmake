# Fails when a file under src/, tools/, tests/support/ or tests/programs/,
# or a test folder's fixture header (tests/*/*.h), has no line in
# CODE-MAP.md, or when a line names a file that is not there.
#
# A line is "- `name`, `name` — what they do". Under a heading that is a
# folder ("## src/sys — ..."), names are that folder's files; elsewhere
# they are paths from the top ("tests/support/test_pc.*": every file of
# that name whatever its extension). Only the names before the dash count.
#
# Run as: cmake -DSOURCE_DIR=<source root> -DSTAMP=<file to touch> -P check_code_map.cmake
cmake_minimum_required(VERSION 3.20)

file(READ ${SOURCE_DIR}/CODE-MAP.md text)
# One list element a line: the text's own semicolons and brackets kept out
# of CMake's list syntax.
string(REPLACE ";" "," text "${text}")
string(REPLACE "[" "(" text "${text}")
string(REPLACE "]" ")" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(folder "")
set(named)
set(prefixes)
set(faults)
foreach(line IN LISTS lines)
  if(line MATCHES "^## ([^ ]+)")
    set(folder "")
    if(IS_DIRECTORY ${SOURCE_DIR}/${CMAKE_MATCH_1})
      string(REGEX REPLACE "/$" "" folder "${CMAKE_MATCH_1}")
    endif()
    continue()
  endif()
  if(NOT line MATCHES "^- ")
    continue()
  endif()
  string(FIND "${line}" " — " dash)
  if(dash GREATER -1)
    string(SUBSTRING "${line}" 0 ${dash} line)
  endif()
  string(REGEX MATCHALL "`[^`]+`" tokens "${line}")
  foreach(token IN LISTS tokens)
    string(REGEX REPLACE "^`(.*)`$" "\\1" name "${token}")
    if(NOT name MATCHES "/" AND folder STREQUAL "")
      continue()  # not a file of a folder
    endif()
    if(NOT name MATCHES "/")
      set(name "${folder}/${name}")
    endif()
    if(name MATCHES "/$")
      continue()  # a folder as a whole
    endif()
    if(name MATCHES "^(.*)\\.\\*$")
      list(APPEND prefixes "${CMAKE_MATCH_1}.")
      file(GLOB matches ${SOURCE_DIR}/${name})
      if(NOT matches)
        list(APPEND faults "CODE-MAP.md names ${name}, which matches no file")
      endif()
    else()
      list(APPEND named "${name}")
      if(NOT EXISTS ${SOURCE_DIR}/${name})
        list(APPEND faults "CODE-MAP.md names ${name}, which is not there")
      endif()
    endif()
  endforeach()
endforeach()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/* ${SOURCE_DIR}/tools/*
     ${SOURCE_DIR}/tests/support/* ${SOURCE_DIR}/tests/programs/*)
file(GLOB fixtures RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/tests/*/*.h)
list(APPEND files ${fixtures})
list(REMOVE_DUPLICATES files)
list(SORT files)
foreach(file IN LISTS files)
  list(FIND named "${file}" at)
  if(at GREATER -1)
    continue()
  endif()
  set(found FALSE)
  foreach(prefix IN LISTS prefixes)
    string(FIND "${file}" "${prefix}" p)
    if(p EQUAL 0)
      set(found TRUE)
    endif()
  endforeach()
  if(NOT found)
    list(APPEND faults "${file} has no line in CODE-MAP.md")
  endif()
endforeach()

if(faults)
  list(JOIN faults "\n  " report)
  message(FATAL_ERROR "The code map is out of date:\n  ${report}")
endif()
file(TOUCH ${STAMP})
