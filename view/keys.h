// Keys pressed in the view: the function keys, Delete, the Ctrl+arrows
// that pan, and the keys of the view-slot store mode.  Characters go to the
// prompt line instead (view/promptline.h).
#pragma once

#include "view/cmdids.h"

class Dc;

// --- key codes of the view (the virtual-key numbers) ------------------------------
enum ViewKey : int {
    VK_BACK = 0x08,
    VK_RETURN = 0x0D,
    VK_ESCAPE = 0x1B,
    VK_LEFT = 0x25,
    VK_UP = 0x26,
    VK_RIGHT = 0x27,
    VK_DOWN = 0x28,
    VK_DELETE = 0x2E,
    VK_F1 = 0x70,
    VK_F2,
    VK_F3,
    VK_F4,
    VK_F5,
    VK_F6,
    VK_F7,
    VK_F8,
    VK_F9,
    VK_F10,
    VK_F11,
    VK_F12,
};
// Mouse flags (MK_ values).
enum : int { MK_LBUTTON = 1, MK_RBUTTON = 2, MK_SHIFT = 4, MK_CONTROL = 8, MK_MBUTTON = 16 };

// 1 while the next key 1-8 stores the view in a slot.
extern int slot_store_mode;

// A key (ViewKey) pressed, with the Ctrl state.  Returns true when the key
// was taken (no default processing: the Ctrl+arrows and the slot-store keys).
bool view_on_key_down(int key, bool ctrl, Dc* dc);
