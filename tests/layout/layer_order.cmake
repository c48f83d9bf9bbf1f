# Fails when a source file includes a header of a folder above its own in
# the layer order, so that includes run one way:
#
#   platform < core < outkit, dorvik < view < widgets < commands
#            < text, effects < toolpath < files < output < app
#
# A folder includes only folders of a lower rank (text and effects share a
# rank and include neither each other).  The plug-in interface headers
# (plugins/*.h, no sub-folder) declare what crosses between the program and
# its plug-ins; any folder above platform may include them.  Plug-ins
# (plugins/<name>/, halvo/, brenta/) include only platform, core, outkit,
# the interface and the plug-ins' own kits under plugins/.
# Run as: cmake -DSOURCE_DIR=<tree> -P layer_order.cmake
cmake_minimum_required(VERSION 3.25)
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not set")
endif()

set(rank_platform 0)
set(rank_core 1)
set(rank_outkit 2)
set(rank_dorvik 2)
set(rank_view 3)
set(rank_widgets 4)
set(rank_commands 5)
set(rank_text 6)
set(rank_effects 6)
set(rank_toolpath 7)
set(rank_files 8)
set(rank_output 9)
set(rank_app 10)
set(host_folders platform core outkit dorvik view widgets commands text effects
    toolpath files output app)
set(plugin_folders plugins halvo brenta)
set(plugin_may_include platform core outkit plugins)
# Folders of the tree that are not source layers.  Build trees (build,
# build-asan, or any folder holding a CMakeCache.txt) may sit in the tree.
set(other_folders bench cmake data fuzz scripts tests)

file(GLOB tops LIST_DIRECTORIES true RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*)
set(offenders "")
foreach(top ${tops})
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${top} OR top MATCHES "^\\." OR top IN_LIST other_folders
     OR top MATCHES "^build" OR EXISTS ${SOURCE_DIR}/${top}/CMakeCache.txt)
    continue()
  endif()
  if(NOT top IN_LIST host_folders AND NOT top IN_LIST plugin_folders)
    list(APPEND offenders "${top}/: a source folder without a place in the layer order")
  endif()
endforeach()

foreach(folder ${host_folders} ${plugin_folders})
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${folder})
    continue()
  endif()
  file(GLOB_RECURSE files
       ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.hpp
       ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.c)
  foreach(f ${files})
    file(STRINGS ${f} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<][A-Za-z0-9_]+/")
    if(NOT hits)
      continue()
    endif()
    file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
    foreach(h ${hits})
      string(REGEX MATCH "[\"<]([A-Za-z0-9_]+)/([^\">]*)" m "${h}")
      set(to ${CMAKE_MATCH_1})
      set(rest ${CMAKE_MATCH_2})
      if(to STREQUAL folder)
        continue()
      endif()
      if(NOT to IN_LIST host_folders AND NOT to IN_LIST plugin_folders)
        continue()  # a system or library header such as <sys/stat.h>
      endif()
      set(bad FALSE)
      if(folder IN_LIST plugin_folders)
        if(NOT to IN_LIST plugin_may_include)
          set(bad TRUE)
        endif()
      elseif(to STREQUAL "plugins")
        if(rest MATCHES "/" OR folder STREQUAL "platform")
          set(bad TRUE)
        endif()
      elseif(to IN_LIST plugin_folders)
        set(bad TRUE)
      elseif(NOT rank_${to} LESS rank_${folder})
        set(bad TRUE)
      endif()
      if(bad)
        string(STRIP "${h}" h)
        list(APPEND offenders "${rel}: ${h}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "includes against the layer order:\n  ${text}")
endif()
message(STATUS "every include follows the layer order")
