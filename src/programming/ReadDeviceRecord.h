#pragma once

namespace isp {

class Tool;

/// Reads the information record of the firmware in the device and identifies it. Boot loaders
/// of the block-plan layouts, of block and part-table images and the legacy ones from "106" on
/// send the 64 record bytes after "W", closed by their sum from 13 (`run.deviceRecord`,
/// parsed into `hardwareRecord`, `hardwareType`, `hardwareLanguage`). Legacy devices without
/// a valid record are identified by the check of their last block, the fingerprint of their
/// version (`hardwareRecord` and `run.deviceClock24`). Each read repeats until the device
/// answers correctly; false on a stop, and when an automatic run reached the device answer
/// limit (`DeviceAnswerLimit`: the run then ends as failed).
bool ReadDeviceRecord(Tool& tool);

} // namespace isp
