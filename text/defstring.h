// The define string command (33006): characters picked one by one become
// one new string in the order they were picked, laid out again from the
// first pick's base point (horizontally with the current text settings, or
// in a column when every pick came from a vertical or a one-character
// string).
//
// While the command selects, the pick order lives in the string id field
// of each picked character above the low 20 bits (the k-th pick adds
// k x 0x100000); the low 20 bits keep its old string id, so the string
// tests compare masked ids.  Every way out of the command takes the order
// off again.  Order keys compare as unsigned numbers, so every pick up to
// the 4095th sorts after the ones before it; a pick past that is refused
// with a beep.
#pragma once

#include <cstdint>

#include "core/entity.h"

class Dc;

constexpr uint32_t PICK_ORDER_STEP = 0x100000;
constexpr uint32_t PICK_ORDER_LAST = 0xFFF00000;  // the order key of the 4095th pick

extern uint64_t define_pick_counter;  // what the next pick adds
extern int define_layout_vertical;    // 2 while every pick reads vertical, else 0

// The pick handler of the command (event 513).
int pick_chars_ordered(EHEAD* list, Dc* dc);
// With Ctrl: selects (add) the unselected characters of the string of the
// masked id, each taking the current order key, or unselects (remove) its
// selected ones, stripping their order.  Returns how many changed.
int pick_string_ordered(EHEAD* list, uint32_t masked_id, int add, Dc* dc);
// Moves every selected instance of list into out (appended), in ascending
// order of the whole id field (equal keys keep list order), and gives all of
// them the string id group_serial, which then advances.  Returns the count.
int collect_by_pick_order(EHEAD* out, EHEAD* list);
// The order off again: one instance, the selected instances of a list,
// every instance of a list.
void strip_pick_order(ENODE* e);
int strip_pick_order_selected(EHEAD* list);
int strip_pick_order_all(EHEAD* list);
// The low 20 bits of an instance's id field; 0 for null or another entity.
uint32_t masked_string_id(const ENODE* e);

int cmd_shape_define_string(int event, Dc* dc);
