# Fails when a file of a room includes a header of a room above it, or when a file outside
# platform/ includes a header of the operating system.
# Usage: cmake -DSOURCE_DIR=<src> -P check_rooms.cmake
set(rooms platform table extract pointers script insert reports batch dialogue)
set(system_headers termios.h unistd.h windows.h io.h conio.h fcntl.h poll.h sys/stat.h sys/types.h)

set(failures "")
file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
foreach(source ${sources})
  string(REGEX MATCH "^[^/]+" room "${source}")
  list(FIND rooms "${room}" rank)
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*" "\\1" header "${line}")
    string(REGEX MATCH "^[^/]+" header_room "${header}")
    list(FIND rooms "${header_room}" header_rank)
    # main.cpp stands above every room (rank -1 here, so it is skipped).
    if(rank GREATER_EQUAL 0 AND header_rank GREATER rank)
      list(APPEND failures "${source} includes ${header}, from the higher room ${header_room}/")
    endif()
    list(FIND system_headers "${header}" system_index)
    if(system_index GREATER_EQUAL 0 AND NOT room STREQUAL "platform")
      list(APPEND failures "${source} includes the system header ${header}, which only platform/ may")
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " report)
  message(FATAL_ERROR "Includes against the rooms' order:\n  ${report}")
endif()
list(LENGTH sources checked)
message(STATUS "${checked} files include only their own room and the rooms below it")
