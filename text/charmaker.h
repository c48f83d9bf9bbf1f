// The character maker: commands that store what is drawn in the character
// cell as one character of an own font file (outlines or strokes, for the
// Chinese, English and symbol classes), make new empty font files, and
// rewrite the kerning profile of an English character.
//
//   33801 Chinese, 33802 symbol, 33803 English outline characters
//   33811 Chinese, 33813 symbol, 33812 English single-line characters
//   33804 the kerning profile of an English character
//   33805 a new font file
//
// The character makers choose the font file and the code in the glyph
// gallery, store, log and end in the same call.  While one runs, the
// catalogues' current entries and their entries for new glyphs change
// places, so the font chosen in the gallery becomes the font for new
// glyphs afterwards and the ordinary current font stays; the work frame
// stands on the character cell and returns to the work area it had, on
// every way out.
#pragma once

#include <string>

#include "core/entity.h"

class Dc;
struct WorkArea;

// What the main window does for the character maker (null: nothing).
struct CharMakerHooks {
    // The status bar's text (Big5).
    void (*status_text)(const char* big5) = nullptr;
};
CharMakerHooks& char_maker_hooks();

// While a maker runs, the work frame stands on the character cell; the work
// area it had (and gets back when the maker ends) is in *area and the
// answer is true.  False when no maker runs.  Whatever records the work
// area (the environment file) records this one.
bool char_maker_saved_work_area(WorkArea* area);

// The remembered choices of the makers: [0] outline, [1] single-line.
// Chinese codes start at 0 (the first use proposes 0xA672, or 0xF5C2 in GB
// mode), English codes at 65, symbol numbers less one at 0.
extern int mfont_last_ch_code[2];
extern int mfont_last_en_code[2];
extern int mfont_last_sym[2];
void reset_char_maker_state();

// Selects the circles and the closed polylines on shown layers that are not
// on a system layer, drawing the shown ones.  Returns how many it selected.
int select_closed_shapes(Dc* dc);
// For the single-line makers: copies the shapes of every character and
// group instance of the list (on a shown layer, not a system layer) through
// the instance's placement, appended to the list selected and marked
// temporary (flag bit 5); selects every other such entity.  1 when copies
// were made, else 0.
int expand_texts_for_strokes(EHEAD* list, Dc* dc);
// Removes and frees the entities marked temporary (bits 4-5 equal 0x20);
// returns their number.
int remove_temp_entities(EHEAD* list);

// The store of one character into the current entry of the class's
// catalogue, with the questions, the status text and the change-log line:
// font_class a FONT_CLASS_ value, code the code as chosen (a GB code in GB
// mode) or the symbol number 1-256.  0 done; a GLYPH_STORE_ result
// otherwise (text/glyphstore.h).
int save_char_glyph(int font_class, int single_line, unsigned code);

// The kerning editor's rewrite of the profile trailer of code's glyph in
// the English font for new glyphs, from the selected entities.  0 done, -1
// not done.
int save_kern_profile(unsigned code);

// The new-file command's steps after its dialog: the file at path (any
// separators; its base name at most 9 characters) of the class is created
// with the display name (Big5); an existing file is kept as ".BAK" and
// restored when the new one cannot be written; on success the catalogue
// of the class is rescanned and the font lists refilled.  A path outside
// the font folder is taken into it.  0 done, -1 refused or failed.
int make_new_font_file(std::string path, int font_class, const std::string& display_name);
// Rescans the catalogue from the font folder and selects its current entry
// and its entry for new glyphs again by file name.
void rescan_font_catalogue(class FontCatalog* cat);

int cmd_mfont_glyph(int event, Dc* dc);  // 33801-33803, 33811-33813
int cmd_mfont_kern(int event, Dc* dc);
int cmd_mfont_newfont(int event, Dc* dc);

// Registers the commands with the dispatcher.
void install_char_maker_commands();
