// Declares a function that a plug-in exports: C linkage, undecorated name,
// default visibility (every other symbol of a plug-in is hidden, and its
// version script lists exactly these).
#pragma once

#define MV_EXPORT extern "C" __attribute__((visibility("default")))
