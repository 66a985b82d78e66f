#pragma once
#include "programming/entry/EnterBootLoader.h"

namespace isp {

class Tool;

/// Entry of types 19, 56 and 104: the type's phrase at 4800 bit/s and the prompt; type 19
/// tries a second phrase and then the phrase of type 9. Under restart entry only the prompt,
/// at 9600 and without a limit.
EntryOutcome ThreePhrasesEntry(Tool& tool);

} // namespace isp
