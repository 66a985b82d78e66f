#pragma once
#include "firmware/InfoRecord.h"

namespace isp {

class Tool;

/// What the image says about the firmware being programmed: its version record, type and
/// language; for a part-table image those of the part `run.partIndex`.
RecordResult CurrentImageRecord(const Tool& tool);

} // namespace isp
