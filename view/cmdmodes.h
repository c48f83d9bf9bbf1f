// The mode variants of the drawing commands: a parent command (the arc, the
// circle, the text ...) runs in one of several variants, each a command id
// of its own in the menu.  The mode variable of a parent holds the id of
// its current variant; the mode table says which ids are variants of which
// parent and how choosing one restarts the parent.
#pragma once

// --- mode variables: the variant a parent command uses (a command id) --------------
extern int text_h_mode;     // 32921-32927, parent 32902
extern int text_v_mode;     // 32931-32937, parent 32903
extern int text_a_mode;     // 32941-32945, parent 32904
extern int sym_arrange;     // 32951-32953, parent 32905 (symbol border arrangement)
extern int size_mode;       // 33021-33023, parent 33003
extern int reverse_mode;    // 33031-33033, parent 33011
extern int arc_mode;        // 33121-33127, parent 33103
extern int circle_mode;     // 33131-33137, parent 33104
extern int pline_seg_mode;  // 33141-33148, parent 33108
extern int change_mode;     // 33241-33245, parent 33203
extern int copy_mode;       // 33251-33253, parent 33205
extern int scale_mode;      // 33261-33266, parent 33214
extern int join_mode;       // 33341-33343, parent 33311

// How choosing a variant reaches its parent.
enum ModeKind {
    MODE_RESTART = 1,   // the parent restarts with the new variant
    MODE_POPUP = 2,     // the parent's popup-mode protocol takes the choice
    MODE_PROPERTY = 3,  // the property change: a running selection keeps going
    MODE_COPY = 4,      // the copy: a running selection keeps going
    MODE_SWITCH = 5,    // a running parent applies the new variant from now on
};

struct ModeRow {
    int first, last, parent;  // the variant ids first..last of parent
    int* var;                 // the parent's mode variable
    int kind;                 // ModeKind
};

// The row whose variants include id; null when id is no variant.
const ModeRow* mode_row(int id);

// Every mode variable back to its parent's first variant (the property
// change starts on its second, the scale on its fourth).
void reset_cmd_modes();
