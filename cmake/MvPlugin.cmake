# Plug-in shared libraries.
#
#   mv_plugin(<name> SOURCES <src>... EXPORTS <symbol>... [DEPS <lib>...] [WIDGETS])
#
# builds lib<name>.so into ${MV_PLUGIN_DIR} (build/plugins).  Its code is
# compiled with hidden visibility, and a version script generated from
# EXPORTS makes exactly those symbols global: hidden visibility alone still
# exports the template instances of the C++ library and whatever the linked
# static libraries define.  DEPS are linked privately; a plug-in links only
# Qt-free libraries (core, platform, plugin kits), never Qt or the program's
# globals.  The exported functions are declared with MV_EXPORT
# (plugins/mv_export.h).  A plug-in with a dialog says WIDGETS: it links
# Qt's widget library, whose one copy in the process is the host's, so its
# dialogs run in the host's application object.
#
#   mv_plugin_kit(<name> SOURCES <src>... [DEPS <lib>...] [WIDGETS])
#
# builds a static library meant to be linked into plug-ins, compiled the
# same way (position independent, hidden visibility).

set(MV_PLUGIN_DIR ${CMAKE_BINARY_DIR}/plugins CACHE INTERNAL "Folder of the built plug-ins")

function(_mv_plugin_compile_setup target)
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    C_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    POSITION_INDEPENDENT_CODE ON
    AUTOMOC OFF)
  # Unique symbols would keep a plug-in from ever being unloaded (g++ makes
  # them; clang does not and has no such option).
  target_compile_options(${target} PRIVATE $<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CXX_COMPILER_ID:GNU>>:-fno-gnu-unique>)
endfunction()

function(_mv_plugin_check_deps name)
  foreach(dep ${ARGN})
    if(dep MATCHES "^Qt[0-9]*::" OR dep MATCHES "^(platform_qt|app|view|commands)$")
      message(FATAL_ERROR "plug-in ${name} must not link ${dep}")
    endif()
  endforeach()
endfunction()

function(mv_plugin_kit name)
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;DEPS" ${ARGN})
  _mv_plugin_check_deps(${name} ${ARG_DEPS})
  add_library(${name} STATIC ${ARG_SOURCES})
  _mv_plugin_compile_setup(${name})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_WIDGETS)
    target_link_libraries(${name} PUBLIC Qt6::Widgets)
  endif()
endfunction()

function(mv_plugin name)
  cmake_parse_arguments(ARG "WIDGETS" "" "SOURCES;EXPORTS;DEPS" ${ARGN})
  if(NOT ARG_EXPORTS)
    message(FATAL_ERROR "mv_plugin(${name}) needs EXPORTS")
  endif()
  _mv_plugin_check_deps(${name} ${ARG_DEPS})
  add_library(${name} SHARED ${ARG_SOURCES})
  _mv_plugin_compile_setup(${name})
  set_target_properties(${name} PROPERTIES
    PREFIX "lib"
    OUTPUT_NAME ${name}
    LIBRARY_OUTPUT_DIRECTORY ${MV_PLUGIN_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  if(ARG_WIDGETS)
    target_link_libraries(${name} PRIVATE Qt6::Widgets)
  endif()

  set(script ${CMAKE_CURRENT_BINARY_DIR}/${name}.map)
  set(body "")
  foreach(sym ${ARG_EXPORTS})
    string(APPEND body "    ${sym};\n")
  endforeach()
  file(CONFIGURE OUTPUT ${script}
       CONTENT "{\n  global:\n${body}  local:\n    *;\n};\n" @ONLY)
  target_link_options(${name} PRIVATE "LINKER:--version-script=${script}")
  if(NOT MV_SANITIZE AND NOT MV_TSAN)
    # Every symbol resolves inside the plug-in or in the C and C++ libraries.
    target_link_options(${name} PRIVATE "LINKER:--no-undefined")
  endif()
  set_property(TARGET ${name} APPEND PROPERTY LINK_DEPENDS ${script})
  set_property(TARGET ${name} PROPERTY MV_EXPORTS "${ARG_EXPORTS}")
endfunction()

# Test libraries that the tests load in place of a plug-in.
#
#   mv_test_plugin(<target> SOURCES <src>... [OUTPUT_NAME <name>] [DEFINES <def>...])
#
# builds lib<name>.so (name defaults to the target) into ${MV_TEST_PLUGIN_DIR}
# (build/tests/plugins), compiled as the plug-ins are, so a test library is
# unloaded by dlclose just as a plug-in is.
set(MV_TEST_PLUGIN_DIR ${CMAKE_BINARY_DIR}/tests/plugins CACHE INTERNAL "Folder of the built test libraries")

function(mv_test_plugin target)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "SOURCES;DEFINES" ${ARGN})
  if(NOT ARG_OUTPUT_NAME)
    set(ARG_OUTPUT_NAME ${target})
  endif()
  add_library(${target} MODULE ${ARG_SOURCES})
  _mv_plugin_compile_setup(${target})
  set_target_properties(${target} PROPERTIES
    PREFIX "lib"
    OUTPUT_NAME ${ARG_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${MV_TEST_PLUGIN_DIR})
  if(ARG_DEFINES)
    target_compile_definitions(${target} PRIVATE ${ARG_DEFINES})
  endif()
endfunction()
