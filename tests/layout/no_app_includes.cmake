# Fails when a library folder below the application includes a header of
# app/: the application links every folder, so nothing may depend on it.
# Run as: cmake -DSOURCE_DIR=<tree> -P no_app_includes.cmake
if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not set")
endif()

set(folders platform core view commands text toolpath output widgets
    effects files lumex dorvik halvo brenta plugins)
set(offenders "")
foreach(folder ${folders})
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${folder})
    continue()
  endif()
  file(GLOB_RECURSE files
       ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.hpp
       ${SOURCE_DIR}/${folder}/*.cpp ${SOURCE_DIR}/${folder}/*.c)
  foreach(f ${files})
    file(STRINGS ${f} hits REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]app/")
    if(hits)
      file(RELATIVE_PATH rel ${SOURCE_DIR} ${f})
      foreach(h ${hits})
        string(STRIP "${h}" h)
        list(APPEND offenders "${rel}: ${h}")
      endforeach()
    endif()
  endforeach()
endforeach()

if(offenders)
  list(JOIN offenders "\n  " text)
  message(FATAL_ERROR "library folders include app/:\n  ${text}")
endif()
message(STATUS "no library folder includes app/")
