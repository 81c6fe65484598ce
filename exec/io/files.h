// State shared by the handle and file routines: the status record that
// open leaves (read by the in-place editor).
#pragma once
#include "platform/platform.h"

// The status of the file io_open opened last.
extern PLAT_STAT io_open_stat;
