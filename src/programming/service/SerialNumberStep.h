#pragma once

namespace isp {

class Tool;

/// Reads the serial number of the devices that carry one (types 28, 38, 118, 134, 151, 176)
/// once their firmware runs again: "#?" at 4800 bit/s until two replies in a row agree, at
/// most seven tries. Shows "SN = " and the number (bold blue), or "SN = ???" (bold red) for a
/// number that fails its check.
///
/// A last argument "SetSN" (the operator types the number) or "SetSN=n" writes a new number
/// on a service station once the permission server grants it (otherwise the request is
/// ignored); the number is then read back. False when no reply could be read (status "?"),
/// the device did not take the new number, the input box was cancelled or a stop came: the
/// run ends there.
bool SerialNumberStep(Tool& tool);

} // namespace isp
