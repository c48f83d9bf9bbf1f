// The job walk of the HPGL post: the cut path list written node by node
// through the writer, once for a single plate (mode 0), once per plate and
// depth pass of a multi-plate layout (mode 1), or once per tile of a long
// plate (mode 2).  Each mode opens the channel, writes and closes it.
#pragma once

class CPassTable;
struct CUTHEAD;

// 0, 3 (the operator cancelled) or the first failure of the writer.
int hpgl_post_mode0();
int hpgl_post_mode1();
int hpgl_post_mode2();
// The mode of hpgl_job; any other mode writes nothing and gives 0.
int hpgl_run_mode();

// Writes the nodes of the list into the open output, once per pass of the
// table (none: once).  0 or the first non-zero result.
int hpgl_output_paths(const CUTHEAD* list, const CPassTable* pass);
// The walk's state at the start of an output.
void hpgl_walk_reset();
