#include "toolpath/cutpath.h"

#include "platform/reset.h"
#include "toolpath/tooltable.h"

CUTHEAD cut_list;
DPT3 cut_pos;
int cut_at_origin;
int cut_mode_bits;
uint32_t cut_pending;
int cur_tool = 1;
double cfg_tool_dia = 1.0;
double cfg_tool_dia_comp = 1.0;
int cfg_finish_tool_no = 1;
int cut_spindle = 4800;
double cut_feed = 60.0;
double cut_plunge_feed = 20.0;
double z_rapid = 10.0;
double z_cut_depth = -1.0;
double z_rapid_plunge = 3.0;
double z_work_plane = 0.0;
DPT3 prog_origin = {0.0, 0.0, 10.0};
double cut_z;
int cut_comp_dir;
int cfg_comp_dir;

namespace {

void reset_cut_globals() {
    free_cut_list(&cut_list);
    cut_pos = {};
    cut_at_origin = 0;
    cut_mode_bits = 0;
    cut_pending = 0;
    cur_tool = 1;
    cfg_tool_dia = 1.0;
    cfg_tool_dia_comp = 1.0;
    cfg_finish_tool_no = 1;
    cut_spindle = 4800;
    cut_feed = 60.0;
    cut_plunge_feed = 20.0;
    z_rapid = 10.0;
    z_cut_depth = -1.0;
    z_rapid_plunge = 3.0;
    z_work_plane = 0.0;
    prog_origin = {0.0, 0.0, 10.0};
    cut_z = 0.0;
    cut_comp_dir = 0;
    cfg_comp_dir = 0;
}
const bool registered_ = register_reset(&reset_cut_globals);

// The pending bit of a real modal record, 0 for other kinds.
uint32_t pending_bit_of(uint32_t kind) {
    switch (kind) {
    case CT_SPINDLE: return CUT_PEND_SPINDLE;
    case CT_FEED: return CUT_PEND_FEED;
    case CT_PLUNGE_FEED: return CUT_PEND_PLUNGE;
    case CT_TOOL_DIA: return CUT_PEND_TOOL_DIA;
    case CT_COMP_DIA: return CUT_PEND_COMP_DIA;
    case CT_Z_RAPID: return CUT_PEND_Z_RAPID;
    case CT_Z_CUT: return CUT_PEND_Z_CUT;
    case CT_Z_RAPID_PLUNGE: return CUT_PEND_Z_RAPID_PLUNGE;
    case CT_Z_REFERENCE: return CUT_PEND_Z_REFERENCE;
    default: return 0;
    }
}

// The current value of a real modal record.
double current_modal_value(uint32_t kind) {
    switch (kind) {
    case CT_SPINDLE: return cut_spindle;
    case CT_FEED: return cut_feed;
    case CT_PLUNGE_FEED: return cut_plunge_feed;
    case CT_TOOL_DIA: return cfg_tool_dia;
    case CT_COMP_DIA: return cfg_tool_dia_comp;
    case CT_Z_RAPID: return z_rapid;
    case CT_Z_CUT: return z_cut_depth;
    case CT_Z_RAPID_PLUNGE: return z_rapid_plunge;
    case CT_Z_REFERENCE: return z_work_plane;
    default: return 0.0;
    }
}

// The run of modal records at the end of cut_list (after the last motion or
// origin record) is brought up to date before new records are written, so
// that no run ever holds two records of one type written by a flush.
void settle_trailing_modals() {
    if (cut_list.no <= 0 || !cut_list.last) return;
    const bool tool_change = (cut_pending & CUT_PEND_TOOL_MASK) != 0;
    CUTNODE* n = cut_list.last;
    const int limit = cut_list.no;
    for (int i = 0; n && i < limit; ++i) {
        uint32_t k = n->kind();
        if (k < CT_MOTION_LIMIT) break;
        CUTNODE* prev = n->prev;
        if (tool_change) {
            switch (k) {
            case CT_TOOL:
            case CT_SPINDLE:
            case CT_FEED:
            case CT_PLUNGE_FEED:
            case CT_TOOL_DIA:
            case CT_COMP_DIA:
                cut_delete(&cut_list, n);
                break;
            case CT_Z_RAPID:
            case CT_Z_CUT:
            case CT_Z_RAPID_PLUNGE:
            case CT_Z_REFERENCE:
                cut_pending |= pending_bit_of(k);
                cut_delete(&cut_list, n);
                break;
            default:
                break;
            }
        } else {
            uint32_t bit = pending_bit_of(k);
            if (bit && (cut_pending & bit)) {
                n->d.value = current_modal_value(k);
                cut_pending &= ~bit;
            }
        }
        n = prev;
    }
    if (tool_change) {
        add_modal_int(CT_TOOL, cur_tool);
        cut_pending &= ~CUT_PEND_TOOL_MASK;
        cfg_tool_dia = cfg_tool_dia_comp = tool_diameter(cur_tool);
        cut_pending &= ~(CUT_PEND_TOOL_DIA | CUT_PEND_COMP_DIA);
        add_modal_real(CT_SPINDLE, cut_spindle);
        add_modal_real(CT_FEED, cut_feed);
        add_modal_real(CT_PLUNGE_FEED, cut_plunge_feed);
        cut_pending &= ~(CUT_PEND_SPINDLE | CUT_PEND_FEED | CUT_PEND_PLUNGE);
    }
}

}  // namespace

// --- list operations -------------------------------------------------------

CUTHEAD* cut_head_init(CUTHEAD* h) {
    if (h) *h = CUTHEAD{};
    return h;
}

CUTNODE* new_cut_node(uint32_t type) {
    CUTNODE* n = zalloc_rec<CUTNODE>();
    if (n) n->type = type;
    return n;
}

int cut_append(CUTHEAD* h, CUTNODE* n) {
    if (!h || !n) return 0;
    n->next = nullptr;
    n->prev = h->last;
    if (h->last)
        h->last->next = n;
    else
        h->first = n;
    h->last = n;
    return ++h->no;
}

int cut_unlink(CUTHEAD* h, CUTNODE* n) {
    if (!h || !n) return 0;
    if (n->prev)
        n->prev->next = n->next;
    else
        h->first = n->next;
    if (n->next)
        n->next->prev = n->prev;
    else
        h->last = n->prev;
    n->prev = n->next = nullptr;
    if (h->no > 0) --h->no;
    return 1;
}

void free_cut_node(CUTNODE* n) {
    if (!n) return;
    zfree(n->attach);
    zfree(n);
}

void cut_delete(CUTHEAD* h, CUTNODE* n) {
    if (!n) return;
    cut_unlink(h, n);
    free_cut_node(n);
}

// --- modal records ---------------------------------------------------------

int set_cut_origin(const DPT3& xyz) {
    CUTNODE* n = cut_list.first;
    for (int i = 0; n && i < cut_list.no; ++i, n = n->next) {
        if (n->kind() == CT_ORIGIN) {
            n->d.origin = xyz;
            return 1;
        }
    }
    CUTNODE* o = new_cut_node(CT_ORIGIN);
    if (!o) return 0;
    o->d.origin = xyz;
    cut_append(&cut_list, o);
    return 2;
}

int add_modal_int(uint32_t type, int value) {
    CUTNODE* n = new_cut_node(type);
    if (!n) return 0;
    n->d.ivalue = value;
    cut_append(&cut_list, n);
    return 1;
}

int add_modal_real(uint32_t type, double value) {
    CUTNODE* n = new_cut_node(type);
    if (!n) return 0;
    n->d.value = value;
    cut_append(&cut_list, n);
    return 1;
}

void mark_modal_pending(uint32_t type) {
    switch (type) {
    case CT_TOOL: cut_pending = (cut_pending & ~CUT_PEND_TOOL_MASK) | (1u << CUT_PEND_TOOL_SHIFT); break;
    case CT_SPINDLE:
    case CT_FEED:
    case CT_PLUNGE_FEED:
    case CT_Z_RAPID:
    case CT_Z_CUT:
    case CT_Z_RAPID_PLUNGE:
    case CT_Z_REFERENCE: cut_pending |= pending_bit_of(type); break;
    default: break;
    }
}

void mark_tool_change() {
    mark_modal_pending(CT_TOOL);
    cut_pending |= CUT_PEND_SPINDLE | CUT_PEND_FEED | CUT_PEND_PLUNGE;
}

void flush_cut_modal() {
    if (cut_list.no > 0) settle_trailing_modals();
    if (cut_pending & CUT_PEND_ORIGIN) {
        set_cut_origin(prog_origin);
        cut_pending &= ~CUT_PEND_ORIGIN;
    }
    if (cut_pending & CUT_PEND_TOOL_MASK) {
        add_modal_int(CT_TOOL, cur_tool);
        cut_pending &= ~CUT_PEND_TOOL_MASK;
    }
    if (cut_pending & CUT_PEND_SPINDLE) {
        add_modal_real(CT_SPINDLE, cut_spindle);
        cut_pending &= ~CUT_PEND_SPINDLE;
    }
    cut_pending &= ~(CUT_PEND_TOOL_DIA | CUT_PEND_COMP_DIA);
    static const uint32_t kOrder[] = {CT_FEED, CT_PLUNGE_FEED, CT_Z_RAPID, CT_Z_CUT, CT_Z_RAPID_PLUNGE, CT_Z_REFERENCE};
    for (uint32_t k : kOrder) {
        uint32_t bit = pending_bit_of(k);
        if (cut_pending & bit) {
            add_modal_real(k, current_modal_value(k));
            cut_pending &= ~bit;
        }
    }
}

void reset_cut_state() {
    // Every modal value pending.  The tool field only has to be non-zero;
    // it is set to 1 rather than to the low byte of the tool number, so that
    // tool 256 (whose low byte is 0) still gets its tool record.
    cut_pending = 0xFFu | (1u << CUT_PEND_TOOL_SHIFT);
    flush_cut_modal();
    cut_pending = 0;
    cut_at_origin = 1;
    cut_pos = prog_origin;
    cut_comp_dir = cfg_comp_dir;
}

int start_cut_program() {
    reset_cut_state();
    return 0;
}

int has_cut_moves() {
    const CUTNODE* n = cut_list.first;
    for (int i = 0; n && i < cut_list.no; ++i, n = n->next) {
        uint32_t k = n->kind();
        if (k <= CT_MOTION_LIMIT && k != CT_ORIGIN) return 1;
    }
    return 0;
}

int free_cut_list(CUTHEAD* h) {
    if (!h) return 1;
    CUTNODE* n = h->first;
    for (int i = 0; n && i < h->no; ++i) {
        CUTNODE* next = n->next;
        free_cut_node(n);
        n = next;
    }
    *h = CUTHEAD{};
    return 0;
}

int cut_node_order(const CUTNODE* a, const CUTNODE* b) {
    if (!a || !b) return 0;
    if (a == b) return 1;
    for (const CUTNODE* p = a->prev; p; p = p->prev)
        if (p == b) return -1;
    return 1;
}

int is_drill_node(const CUTNODE* n) { return (n && n->kind() == CT_DRILL) ? 1 : 0; }
