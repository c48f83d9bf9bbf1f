// Turns the records an import plug-in hands back into entities of the
// drawing model, each with the layer, colour, line type and width it is to
// carry.  The records stay the plug-in's and are only read; nothing here
// keeps a pointer to them after a call.
//
// Every entity is made with the current attributes of the drawing model
// (cur_layer, cur_color, cur_ltype, the width table's current width,
// cur_fill), set for the one record and put back afterwards.
#pragma once

#include "core/entity.h"
#include "plugins/import_records.h"

// The drawing layer of every entity is a byte and must name a layer of
// layer_table.  A record whose layer index lies outside the layer map, or
// whose mapped layer is no layer an entity can hold, goes on the current
// layer and is counted here (when a counter is given), so the import can say
// so once.
struct ImportLayerMap {
    int count = 0;              // map entries; 0 or less: every record on the current layer
    const int* map = nullptr;   // drawing layer per plug-in layer; null: the current layer
    int* unmapped = nullptr;    // records put on the current layer for want of a mapped layer
};

// One record into one entity appended to target (null: made unlinked),
// with the current attributes; null for a null record, for kinds that make
// none (block references, block definitions) and when a constructor fails.
// Texts are laid out at the scale 1 (the result is the last entity of
// target).  An ellipse becomes a closed polyline of 16 arcs.  A polyline
// with a segment that cannot be made is dropped whole.
ENODE* ConvertPluginEntity(EHEAD* target, const IMPORT_NODE* record);

// DXF line-type codes to the drawing's: 1 -> 1, 2 and 8 -> 2, 3 to 7 kept,
// any other -> 0.
int map_dxf_ltype(int code);

// The records of the small plug-ins (NC, HPGL, AI, IGES), in list order, at
// most the list's count: the mapped layer, the record's colour (255: the
// current colour), line type 0, width 0, no fill.  Returns 0.
int append_plugin_entities(EHEAD* target, const IMPORT_EHEAD* records, const ImportLayerMap& layers);

// DXF records: the mapped layer, colour 15 read as 7 (255 stays by layer),
// line type and width taken from the plug-in layer where they defer to it
// (when a layer table is given), widths registered in the width table;
// texts get line type 0 and width 0.  Returns 0.
int append_dxf_entities(EHEAD* target, const IMPORT_EHEAD* records, const IMPORT_LAYER_TABLE* table,
                        const ImportLayerMap& layers);

// As append_dxf_entities (texts with fill -2), and block references become
// shared BLOCKs appended to block_target with an INSERT per reference: one
// BLOCK per name and call.  A definition holding
// block references or texts is instead copied into target at each
// reference, placed by it.  A reference whose definition is missing is
// dropped.  Returns 0.
int append_dxf_entities_keep_blocks(EHEAD* target, EHEAD* block_target, const IMPORT_EHEAD* records,
                                    const IMPORT_EHEAD* blocks, const IMPORT_LAYER_TABLE* table,
                                    const ImportLayerMap& layers);
