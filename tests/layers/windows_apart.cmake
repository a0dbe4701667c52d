# The windows apart: no file of the windows' folder includes the header of a
# window other than its own. A window's header is one that declares a class
# of QDialog or QMainWindow; the desk (desk.h, desk.cpp), which passes the
# windows' signals on, alone knows them all.
#
#   cmake -DUI_DIR=<the ui folder> -P windows_apart.cmake
cmake_minimum_required(VERSION 3.16)

if(NOT UI_DIR)
  message(FATAL_ERROR "UI_DIR not given")
endif()
get_filename_component(UI_DIR ${UI_DIR} ABSOLUTE)

file(GLOB headers RELATIVE ${UI_DIR} ${UI_DIR}/*.h)
set(windows)
foreach(header ${headers})
  file(READ ${UI_DIR}/${header} text)
  if(text MATCHES "class[ \t]+[A-Za-z0-9_]+[ \t]*:[ \t]*public[ \t]+(QDialog|QMainWindow)[ \t\n{,]")
    list(APPEND windows ${header})
  endif()
endforeach()
if(NOT windows)
  message(FATAL_ERROR "no window's header found in ${UI_DIR}")
endif()

file(GLOB sources RELATIVE ${UI_DIR} ${UI_DIR}/*.h ${UI_DIR}/*.cpp)
set(faults)
foreach(source ${sources})
  get_filename_component(own ${source} NAME_WE)
  if(own STREQUAL "desk")
    continue()
  endif()
  file(STRINGS ${UI_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"ui/[^\"]+\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^.*\"ui/([^\"]+)\".*$" "\\1" header "${line}")
    if(header IN_LIST windows AND NOT header STREQUAL "${own}.h")
      list(APPEND faults "ui/${source} includes ui/${header}")
    endif()
  endforeach()
endforeach()

if(faults)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "A window knows another; let the desk pass it on (ui/desk.h):\n  ${text}")
endif()
list(LENGTH windows count)
message(STATUS "${count} windows, none including another's header")
