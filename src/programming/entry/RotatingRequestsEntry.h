#pragma once
#include "programming/entry/EnterBootLoader.h"

namespace isp {

class Tool;

/// Entry of types 135 and 140: up to 12 attempts rotating through three requests (the first
/// at 19200 bit/s, the others at 115200), each followed by a wait for the prompt at 19200 that
/// grows by 400 ms every three attempts; no prompt after the twelfth ends the run. Under
/// restart entry only the prompt, at 19200 and without a limit.
EntryOutcome RotatingRequestsEntry(Tool& tool);

} // namespace isp
