# Fails when a file of a folder under src/ includes a header of a folder
# above it. The folders are layers, lowest first; each may include its own
# headers and those of the layers below it:
#
#   sys <- machine <- dos <- container <- viewer <- navigation <- output
#       <- popup <- term <- shell <- startup
#
# Run as: cmake -DSOURCE_DIR=<source root> -DSTAMP=<file to touch> -P check_layers.cmake
cmake_minimum_required(VERSION 3.20)

set(layers sys machine dos container viewer navigation output popup term shell startup)

file(GLOB folders LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*)
set(faults)
foreach(folder ${folders})
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/src/${folder})
    continue()
  endif()
  list(FIND layers ${folder} rank)
  if(rank EQUAL -1)
    list(APPEND faults "src/${folder}/ is no layer: give it its place in cmake/check_layers.cmake")
    continue()
  endif()
  file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/src/${folder}/*.h ${SOURCE_DIR}/src/${folder}/*.cpp)
  foreach(file ${files})
    file(STRINGS ${SOURCE_DIR}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"/]+/")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"/]+)/.*$" "\\1" to "${line}")
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
      list(FIND layers ${to} toRank)
      if(toRank GREATER rank OR (toRank EQUAL -1 AND IS_DIRECTORY ${SOURCE_DIR}/src/${to}))
        list(APPEND faults "${file} includes ${header}: ${folder} is below ${to}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Includes that point up the layers "
                      "(sys <- machine <- dos <- container <- viewer <- navigation <- output <- popup <- term <- shell <- startup):\n  ${text}")
endif()
file(TOUCH ${STAMP})
