// The dialog helpers live in the platform layer, where every folder's dialogs
// reach them.
#pragma once

#include "platform/qt/dlgutil.h"
