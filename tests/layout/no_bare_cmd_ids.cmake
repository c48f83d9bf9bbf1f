# Fails when logic writes a command id as a bare number instead of its name
# in view/cmdids.h.  The id header itself and the menu and toolbar tables
# are the places where ids are numbers; comments may mention them.  Ids are
# 32800-35099 and 57600-57699.
# Run as: cmake -DSOURCE_DIR=<tree> -P no_bare_cmd_ids.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not set")
endif()

set(folders core view commands text toolpath output widgets effects files app
    lumex dorvik halvo brenta)
set(tables view/cmdids.h app/menutable.cpp)
set(id_re "(^|[^0-9A-Za-z_.])(3(2[89]|[34][0-9]|50)[0-9][0-9]|576[0-9][0-9])([^0-9A-Za-z_.]|$)")
set(offenders "")
foreach(folder ${folders})
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${folder})
    continue()
  endif()
  file(GLOB_RECURSE files ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  foreach(f ${files})
    file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
    if(rel IN_LIST tables)
      continue()
    endif()
    file(STRINGS ${f} hits REGEX "${id_re}")
    foreach(h IN LISTS hits)
      string(REPLACE ";" "," h "${h}")
      string(REGEX REPLACE "//.*$" "" code "${h}")
      if(code MATCHES "${id_re}")
        string(STRIP "${h}" h)
        list(APPEND offenders "${rel}: ${h}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "bare command ids (name them in view/cmdids.h):\n  ${text}")
endif()
message(STATUS "no bare command id outside the id header and the menu tables")
