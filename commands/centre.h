// The centre align command (33008): the selected entities move so that the
// centre of their box comes to the centre of a boundary, either the box of
// boundary entities picked next or a box given by two points (the first
// point alone when the second is skipped); horizontally (H), vertically (V)
// or both ways (A).  Characters moved horizontally are marked centred.
//
// While the boundary is picked the objects keep their place in the drawing
// with their selection parked, so that picks select boundary entities only.
#pragma once

class Dc;

constexpr int PICK_MASK_CENTRE = 1919;  // types 1-7, 9, 10, 11

int cmd_center_align(int event, Dc* dc);
