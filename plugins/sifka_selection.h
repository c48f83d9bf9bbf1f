/* The record of the material plug-in's dialog (DllSifka_Main): the
 * material thickness and the base name of the material file.  The caller
 * owns it; the plug-in writes it back only when the operator confirms. */
#ifndef MORVANE_SIFKA_SELECTION_H
#define MORVANE_SIFKA_SELECTION_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SIFKA_SELECTION {
    double thickness; /* mm */
    char name[260];   /* base name of the material file, no folder or extension */
} SIFKA_SELECTION;

#ifdef __cplusplus
static_assert(sizeof(SIFKA_SELECTION) == 272, "SIFKA_SELECTION is 272 bytes");
static_assert(offsetof(SIFKA_SELECTION, name) == 8, "name at 8");
#else
_Static_assert(sizeof(SIFKA_SELECTION) == 272, "SIFKA_SELECTION is 272 bytes");
#endif

#ifdef __cplusplus
}
#endif

#endif
