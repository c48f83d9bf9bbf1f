// Text strings of the drawing: what a string, a line and its direction are,
// and how picking one character selects the characters a text-editing
// command works on.
//
// A character is an INSERT of code 32 or more.  Its group field is the
// string id: every character laid out in one operation shares it, and the
// characters of one string stand next to each other in the list, in reading
// order.  The neighbours of a character are the previous and the next list
// node when they are INSERTs with the same id.  A string may hold several
// lines (columns for vertical text); a line is a run of neighbours whose
// base points lie on one horizontal (or vertical) line.
//
// String ids are compared as whole unsigned 32-bit values; the masked
// variants compare the low 20 bits only (the define-string command keeps a
// pick order in the bits above them for a moment).
//
// Selecting draws in the highlight colour (select_enode_hl), unselecting
// clears the state and draws normally; a null dc draws nothing.
#pragma once

#include <cstdint>

#include "core/entity.h"

class Dc;

constexpr unsigned CHAR_CHINESE_FIRST = 0xA140;  // codes from here on are Chinese
constexpr uint32_t STRING_ID_MASK = 0xFFFFF;     // the id proper in the group field

// Directions of strings and lines.
enum TextDir : int { TEXT_DIR_NONE = 0, TEXT_DIR_H = 1, TEXT_DIR_V = 2 };

// 0 Chinese (0xA140 and above), 1 English (32-255), -1 neither.
int char_class(unsigned code);
// 1 when the entity is an INSERT of code 32 or more.
int is_text_char(const ENODE* e);
// 1 (horizontal) when the points share a y and not an x, 2 (vertical) when
// they share an x and not a y, 0 otherwise (within 1e-6).
int point_direction(DPT p, DPT q);

// The neighbours of a character in the list (null when none).
INSERT* prev_string_char(EHEAD* list, INSERT* ch, uint32_t mask = 0xFFFFFFFFu);
INSERT* next_string_char(EHEAD* list, INSERT* ch, uint32_t mask = 0xFFFFFFFFu);

// The direction of the whole string of ch: each class (Chinese, English) is
// compared with its own first character, so English on a lower base line
// beside Chinese still reads as one line; 0 when the classes disagree, the
// string has several lines or one character.
int string_direction(EHEAD* list, INSERT* ch);
// string_direction; when that is 0, the direction from ch to its next
// neighbour, else to its previous one, else 0.
int direction_at(EHEAD* list, INSERT* ch);
int string_direction_masked(EHEAD* list, INSERT* ch);
int direction_at_masked(EHEAD* list, INSERT* ch);

// The first selected or highlighted character of the list; null when none.
INSERT* first_selected_char(EHEAD* list);

// Selections; each returns the number of characters touched.  The walks
// that select stop before a character picks may not take (a locked,
// point-only or hidden layer, core/pickrule.h).
// ch and all its neighbours, selected.
int select_whole_string(EHEAD* list, INSERT* ch, Dc* dc);
// The same walk, unselected.
int unselect_whole_string(EHEAD* list, INSERT* ch, Dc* dc);
// ch and its next neighbours, stopping before one already selected.
int select_string_tail(EHEAD* list, INSERT* ch, Dc* dc);
// The run of the string around ch on one line of direction dir.
int select_line_run(EHEAD* list, INSERT* ch, int dir, Dc* dc);

// --- pick handlers ---------------------------------------------------------
// Each visits every entity of the list carrying a pick mark, clears its
// marks and acts by pick_add: 1 the pick adds (the entity must be
// unselected), 0 it removes (the entity must be selected).  Each returns the
// number of entities touched.
//
// Characters one by one; with Ctrl held, whole strings.
int pick_chars_font(EHEAD* list, Dc* dc);
// As pick_chars_font, also taking instances of a non-zero code or of a
// named glyph definition.
int pick_chars_size(EHEAD* list, Dc* dc);
// The first pick-marked character in list order (null when none, *none set
// to 1); every mark is cleared, nothing is selected.
INSERT* first_picked_char(EHEAD* list, int* none);
// Lines: a character selects its line when its direction matches *dir (the
// direction of the selection, 0 until a line fixes it); a character of no
// direction is selected alone.  Removing unselects whole strings, and *dir
// returns to 0 when nothing is left selected.
int pick_string_lines(EHEAD* list, int* dir, Dc* dc);
// Whole strings.
int pick_whole_strings(EHEAD* list, Dc* dc);
// A character and the rest of its string; removing takes whole strings.
int pick_string_tails(EHEAD* list, Dc* dc);
// Lines of characters that have a direction; any other entity alone.
int pick_lines_or_entities(EHEAD* list, Dc* dc);
