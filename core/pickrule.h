// Which layers picks may take entities from.  Every way of choosing
// entities for a command follows the one rule (a click, a window, select
// all, last, previous and invert), so nothing of a locked, point-only or
// hidden layer reaches a command that did not ask for such entities.
#pragma once

// Locked and point-only layers count as shown to picks while the running
// command allows it (changing properties does); otherwise picks take only
// entities on layers that are on.  Declared for the view in view/pick.h too.
extern int pick_locked_ok;

// 1 when picks may take an entity of the layer: a layer that is shown and
// not the system layer, a locked or point-only one only while
// pick_locked_ok; else 0.
int layer_takes_picks(int layer);
