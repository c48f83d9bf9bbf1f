# The staged program folder: the files of data/, the own font files that
# fontgen writes from the installed TrueType fonts, the material files
# kbfgen compiles from the sources of data/Kbf and the tool library
# toollibgen writes from the tool table, in
# ${CMAKE_BINARY_DIR}/share/morvane.  The program and the tests of this tree
# find it beside their executables, run.sh points at it, and `install`
# copies it to share/morvane.  The generated fonts are build outputs only.

option(MV_FONTS_FULL_BIG5 "Generate the Chinese own font with every Big5 character (OFF: 0xA140-0xC67E only, for a quicker developer build)" ON)
# Fixed seed and date: the same source fonts give the same bytes.
set(MV_FONTGEN_SEED 20260101)
set(MV_FONTGEN_DATE 01/01/2026)

# Source fonts: the file, the Debian package that ships it.
function(mv_find_source_font var file package)
  find_file(${var} ${file}
    PATHS /usr/share/fonts/truetype/dejavu /usr/share/fonts/truetype/arphic-bsmi00lp
          /usr/share/fonts/truetype /usr/share/fonts
    NO_DEFAULT_PATH)
  if(NOT ${var})
    message(FATAL_ERROR "The TrueType font ${file} is missing: install the Debian package ${package} "
                        "(scripts/install-deps.sh installs it), then configure again.")
  endif()
endfunction()
mv_find_source_font(MV_FONT_DEJAVU DejaVuSans.ttf fonts-dejavu-core)
mv_find_source_font(MV_FONT_MING bsmi00lp.ttf fonts-arphic-bsmi00lp)
# Single-line English strokes.
find_file(MV_STROKES_FUTURAL futural.jhf PATHS /usr/share/hershey-fonts NO_DEFAULT_PATH)
if(NOT MV_STROKES_FUTURAL)
  message(FATAL_ERROR "The stroke font futural.jhf is missing: install the Debian package hershey-fonts-data "
                      "(scripts/install-deps.sh installs it), then configure again.")
endif()

file(GLOB_RECURSE mv_data_files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/*)
set(mv_data_stamp ${CMAKE_BINARY_DIR}/share/.data-staged)
add_custom_command(OUTPUT ${mv_data_stamp}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MV_STAGED_DATA_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy_directory ${CMAKE_SOURCE_DIR}/data ${MV_STAGED_DATA_DIR}
  COMMAND ${CMAKE_COMMAND} -E touch ${mv_data_stamp}
  DEPENDS ${mv_data_files}
  COMMENT "Staging data/ in ${MV_STAGED_DATA_DIR}")

if(MV_FONTS_FULL_BIG5)
  set(mv_big5_codes 0xA140-0xF9FE)
else()
  set(mv_big5_codes 0xA140-0xC67E)
endif()

# mv_stage_font(FILE class ttf package name list-option list [extra options and sources])
function(mv_stage_font file class ttf package name list_option list)
  set(out ${MV_STAGED_DATA_DIR}/${file})
  add_custom_command(OUTPUT ${out}
    COMMAND fontgen --class ${class} --ttf ${ttf} --package ${package} --out ${out} --name ${name}
            ${list_option} ${list} --seed ${MV_FONTGEN_SEED} --date ${MV_FONTGEN_DATE} ${ARGN}
    DEPENDS fontgen ${ttf}
    COMMENT "Generating ${file} from ${ttf}"
    VERBATIM)
  set_property(GLOBAL APPEND PROPERTY MV_STAGED_FONTS ${out})
endfunction()
mv_stage_font(MVSANS.ENP en ${MV_FONT_DEJAVU} fonts-dejavu-core "MV Sans" --codes 33-126)
mv_stage_font(MVMING.CHP ch ${MV_FONT_MING} fonts-arphic-bsmi00lp "MV Ming" --codes ${mv_big5_codes})
# Geometric shapes, then dingbats: the first 255 with an outline.
mv_stage_font(MVSYM.SYP sym ${MV_FONT_DEJAVU} fonts-dejavu-core "MV Symbols" --unicode 0x25A0-0x25FF,0x2700-0x27BF)
# Single-line English from the Hershey strokes, at MVSANS's capital height;
# its display name sorts after MVSANS, which stays the first English font.
mv_stage_font(MVLINE.ENP en ${MV_FONT_DEJAVU} fonts-dejavu-core "MV Single Line" --codes 33-126
  --strokes ${MV_STROKES_FUTURAL})
get_property(mv_staged_fonts GLOBAL PROPERTY MV_STAGED_FONTS)

# The materials: each text source of data/Kbf is staged with the rest of
# data/ and compiled into its material file beside it by the material
# plug-in's own compiler (kbfgen, plugins/sifka).
file(GLOB mv_kbf_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/data/Kbf/*.txt)
set(mv_staged_materials)
foreach(src ${mv_kbf_sources})
  get_filename_component(base ${src} NAME_WE)
  set(out ${MV_STAGED_DATA_DIR}/Kbf/${base}.kbf)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${MV_STAGED_DATA_DIR}/Kbf
    COMMAND kbfgen ${src} ${out}
    DEPENDS kbfgen ${src}
    COMMENT "Compiling the material ${base}.kbf"
    VERBATIM)
  list(APPEND mv_staged_materials ${out})
endforeach()

# The tool library "morvane.dat": the tools of the shipped tool table
# data/morvane.tol, read and written by the program's own tool table code
# (toollibgen, toolpath/), so the library lists what the table holds.
set(mv_tool_library ${MV_STAGED_DATA_DIR}/morvane.dat)
add_custom_command(OUTPUT ${mv_tool_library}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${MV_STAGED_DATA_DIR}
  COMMAND toollibgen ${CMAKE_SOURCE_DIR}/data/morvane.tol ${mv_tool_library}
  DEPENDS toollibgen ${CMAKE_SOURCE_DIR}/data/morvane.tol
  COMMENT "Writing the tool library morvane.dat from data/morvane.tol"
  VERBATIM)

add_custom_target(program_folder ALL DEPENDS ${mv_data_stamp} ${mv_staged_fonts} ${mv_staged_materials}
                  ${mv_tool_library})
install(DIRECTORY ${MV_STAGED_DATA_DIR}/ DESTINATION share/morvane)
