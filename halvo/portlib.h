// The cutter maker's port library as the cutter driver calls it: three
// plain exports, looked up by name.  Only what the driver passes is fixed
// here; how the library reaches the cutter is its own business.
#pragma once

#include <cstdint>

// The library file, looked for only in the folder of the driver itself.
constexpr const char* kPortLibraryFile = "libRDUPSLT.so";

// Opens the port or printer: name, access (0xC0000000, read and write),
// sharing (0, none), security record (null), disposition (3, an existing
// device), attributes (0x80, normal), template (null).  Nonzero on success.
using PortOpenFn = intptr_t (*)(const char* name, uint32_t access, uint32_t share, void* security,
                                uint32_t disposition, uint32_t attributes, void* template_file);
// Reads the cutter's slot 8 into buf: buf, its size (16), the byte count
// read (out), two reserved zeros, the slot.  Nonzero on success; buf then
// holds lower-left x, y and upper-right x, y as four little-endian 32-bit
// integers.
using PortReadSlotFn = int (*)(void* buf, uint32_t size, uint32_t* count, void* reserved, uint32_t flags,
                               uint32_t slot);
// Closes what Open opened.  Nonzero on success.
using PortCloseFn = int (*)();
