# Precompiled headers for the targets that use the Qt widgets.
#
# Every widget unit parses the same large Qt headers, and every test unit
# parses googletest on top: most of the build's time went there. Each such
# target gets one precompiled header of those headers (built once per target,
# with that target's own flags), which every unit of it then starts from.
# Targets that never see Qt (core, the plug-ins' kits) keep compiling as they
# are, so nothing Qt leaks into code that must not use it.

set(MV_PCH_QT <QApplication> <QWidget> <QDialog> <QPushButton> <QLineEdit> <QLabel>
  <QString> <QStringList> <QImage> <QPainter>)
set(MV_PCH_STD <algorithm> <functional> <map> <memory> <string> <vector>)
set(MV_PCH_TEST <gtest/gtest.h> <QTemporaryDir>)

# Whether target (or anything it links, at any depth) links the Qt widgets.
function(mv_links_qt_widgets target out)
  get_property(known GLOBAL PROPERTY MV_PCH_SEEN_${target} SET)
  if(known)
    get_property(answer GLOBAL PROPERTY MV_PCH_SEEN_${target})
    set(${out} ${answer} PARENT_SCOPE)
    return()
  endif()
  set_property(GLOBAL PROPERTY MV_PCH_SEEN_${target} FALSE)
  set(answer FALSE)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "INTERFACE_LIBRARY")
    get_target_property(libs ${target} INTERFACE_LINK_LIBRARIES)
  else()
    get_target_property(libs ${target} LINK_LIBRARIES)
  endif()
  if(libs)
    foreach(lib IN LISTS libs)
      if(lib STREQUAL "Qt6::Widgets")
        set(answer TRUE)
        break()
      endif()
      if(TARGET ${lib} AND NOT lib MATCHES "::")
        mv_links_qt_widgets(${lib} sub)
        if(sub)
          set(answer TRUE)
          break()
        endif()
      endif()
    endforeach()
  endif()
  set_property(GLOBAL PROPERTY MV_PCH_SEEN_${target} ${answer})
  set(${out} ${answer} PARENT_SCOPE)
endfunction()

function(mv_collect_targets dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    mv_collect_targets(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Gives every Qt widget target of the tree with a few units its precompiled
# header; test
# executables (test_<folder>) get googletest in it as well.
function(mv_add_precompiled_headers)
  mv_collect_targets(${CMAKE_SOURCE_DIR} targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
      continue()
    endif()
    # A header built for one or two units costs more than it saves (the
    # plug-ins' entry points, the fuzz replays).
    get_target_property(sources ${target} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count LESS 4)
      continue()
    endif()
    mv_links_qt_widgets(${target} uses_qt)
    if(NOT uses_qt)
      continue()
    endif()
    set(headers ${MV_PCH_STD} ${MV_PCH_QT})
    if(target MATCHES "^test_" AND NOT target STREQUAL "test_support")
      list(APPEND headers ${MV_PCH_TEST})
    endif()
    set(cxx_headers "")
    foreach(h IN LISTS headers)
      list(APPEND cxx_headers "$<$<COMPILE_LANGUAGE:CXX>:${h}>")
    endforeach()
    target_precompile_headers(${target} PRIVATE ${cxx_headers})
  endforeach()
endfunction()
