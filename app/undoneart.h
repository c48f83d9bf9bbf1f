// The shapes an opened file brought into the drawing, and which of them an
// undo has taken out since.  Undoing the step that read a file takes its
// whole artwork out of the drawing, while the cut paths a job file loaded
// stay: a save then would write the job without its artwork.  The save
// commands ask before they write such a drawing (undone_art_lost).
#pragma once

// After a file was read: the entities stamped with ids from first_id up to
// (not including) end_id are its artwork.  A file merged into a drawing
// adds its range to those kept.
void undone_art_opened(int first_id, int end_id);
// A new drawing, or a save the operator confirmed: nothing is watched.
void undone_art_forget();
// After an undo: the opened shapes it moved out of the drawing (into the
// redo list) are counted lost.  After a redo: those back in the drawing
// are no longer.
void undone_art_after_undo();
void undone_art_after_redo();
// Whether an undo has taken out a shape of an opened file that no redo
// brought back.
bool undone_art_lost();
