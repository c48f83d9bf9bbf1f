/* The job record the engraving output hands to a post-processor plug-in
 * (DllPost_MvPost): where the output goes, the unit, the material and table
 * geometry, the depth-pass tables, the multi-piece layout, the cut path
 * list, the chord tolerance and the material cutting-data file.
 *
 * The program and every post plug-in are built from this one header, in C
 * or C++.  The record has the natural layout of the platform with
 * fixed-width integers; its offsets are pinned below.  Strings are plain
 * NUL-terminated byte strings: paths as the file system spells them, the
 * title in Big5.  The record and everything it points to belong to the
 * caller; a plug-in reads them during the call and keeps no pointer.
 *
 * The texts a post hands back (DllPost_GetLastError) and shows (its message
 * boxes) are Big5 too, in Traditional Chinese; paths inside them are
 * converted from the file system's UTF-8.  The program shows the last error
 * as it stands.
 *
 * The program writes sizeof(POST_PARAM) into record_size; a plug-in built
 * against another layout refuses the record (POST_PARAM_BAD_SIZE). */
#ifndef MORVANE_POST_PARAM_H
#define MORVANE_POST_PARAM_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct CUTHEAD;     /* cut_list: the cut path records, read only */
struct CPassTable;  /* a depth-pass table (288 bytes) */
struct PlateLayout; /* the multi-piece layout */

/* The rebuild call of a multi-plate job: takes the previous copy's
 * variable text out of the cut list and builds the next one's.  It returns
 * the field mask; 0 or less means nothing was done. */
typedef int32_t (*POST_REBUILD_FN)(struct CUTHEAD* list);

enum { POST_PARAM_BAD_SIZE = -10 };

/* Output modes (mode) and destinations (dest). */
enum { POST_MODE_SINGLE = 0, POST_MODE_MULTI = 1, POST_MODE_LONG = 2 };

typedef struct POST_PARAM {
    int32_t first_cut_pause;          /* 1: pause before the first plunge */
    int32_t reset_cut;                /* 1: use the depth-pass table reset_pass */
    const struct CPassTable* reset_pass;  /* depth passes of the reset cutting parameters */
    const struct CPassTable* bound_pass;  /* depth passes of the plate boundary cut */
    int32_t mode;                     /* 0 single plate, 1 multi-plate, 2 long plate */
    int32_t dest;                     /* G-code post: 1 NC file, else the controller link */
    int32_t unit;                     /* unit index of the machine set-up (0 or 1) */
    const char* out_path;             /* output file */
    const char* prog_name;            /* program name, at most 8 characters */
    int32_t record_size;              /* sizeof(POST_PARAM) as the program was built */
    double base_x, base_y;            /* material base point, mm */
    double far_x, far_y;              /* far corner of the material (single plate) */
    double scale;                     /* always 1.0 */
    const struct PlateLayout* layout; /* multi-piece layout; null for a single plate */
    const char* title;                /* name of the running output command (Big5) */
    struct CUTHEAD* cut_list;         /* the job */
    int32_t reserved2;
    double table_w, table_h;          /* machine table, mm */
    int32_t zero;                     /* always 0 */
    int32_t reserved3;
    double base_x2, base_y2;          /* material base point again */
    double mat_w, mat_h;              /* material size, mm */
    int32_t arc_level;                /* output arc level (list index) */
    int32_t end_pos;                  /* end position (list index) */
    double divide_len;                /* chord tolerance, mm */
    void* parent;                     /* the view window, parent of the post's dialog */
    POST_REBUILD_FN rebuild;          /* multi-plate only: the rebuild call */
    double thickness;                 /* material thickness, mm */
    const char* kbf_file;             /* material cutting-data file, relative to user_folder */
    int32_t reserved4;
    const char* user_folder;          /* the per-user folder holding the environment,
                                         post table, link settings and cutting-data files */
} POST_PARAM;

/* 0 when the record was laid out as this header lays it out, else
 * POST_PARAM_BAD_SIZE. */
static inline int32_t post_param_check(const POST_PARAM* p) {
    return (p && p->record_size == (int32_t)sizeof(POST_PARAM)) ? 0 : POST_PARAM_BAD_SIZE;
}

#if UINTPTR_MAX == 0xFFFFFFFFFFFFFFFFu
#ifdef __cplusplus
#define MV_POST_ASSERT(c, m) static_assert(c, m)
#else
#define MV_POST_ASSERT(c, m) _Static_assert(c, m)
#endif
MV_POST_ASSERT(offsetof(POST_PARAM, reset_pass) == 8, "reset_pass");
MV_POST_ASSERT(offsetof(POST_PARAM, bound_pass) == 16, "bound_pass");
MV_POST_ASSERT(offsetof(POST_PARAM, mode) == 24, "mode");
MV_POST_ASSERT(offsetof(POST_PARAM, unit) == 32, "unit");
MV_POST_ASSERT(offsetof(POST_PARAM, out_path) == 40, "out_path");
MV_POST_ASSERT(offsetof(POST_PARAM, prog_name) == 48, "prog_name");
MV_POST_ASSERT(offsetof(POST_PARAM, record_size) == 56, "record_size");
MV_POST_ASSERT(offsetof(POST_PARAM, base_x) == 64, "base_x");
MV_POST_ASSERT(offsetof(POST_PARAM, scale) == 96, "scale");
MV_POST_ASSERT(offsetof(POST_PARAM, layout) == 104, "layout");
MV_POST_ASSERT(offsetof(POST_PARAM, title) == 112, "title");
MV_POST_ASSERT(offsetof(POST_PARAM, cut_list) == 120, "cut_list");
MV_POST_ASSERT(offsetof(POST_PARAM, table_w) == 136, "table_w");
MV_POST_ASSERT(offsetof(POST_PARAM, zero) == 152, "zero");
MV_POST_ASSERT(offsetof(POST_PARAM, base_x2) == 160, "base_x2");
MV_POST_ASSERT(offsetof(POST_PARAM, mat_h) == 184, "mat_h");
MV_POST_ASSERT(offsetof(POST_PARAM, arc_level) == 192, "arc_level");
MV_POST_ASSERT(offsetof(POST_PARAM, divide_len) == 200, "divide_len");
MV_POST_ASSERT(offsetof(POST_PARAM, parent) == 208, "parent");
MV_POST_ASSERT(offsetof(POST_PARAM, rebuild) == 216, "rebuild");
MV_POST_ASSERT(offsetof(POST_PARAM, thickness) == 224, "thickness");
MV_POST_ASSERT(offsetof(POST_PARAM, kbf_file) == 232, "kbf_file");
MV_POST_ASSERT(offsetof(POST_PARAM, user_folder) == 248, "user_folder");
MV_POST_ASSERT(sizeof(POST_PARAM) == 256, "size");
#undef MV_POST_ASSERT
#endif

#ifdef __cplusplus
}
#endif

#endif
