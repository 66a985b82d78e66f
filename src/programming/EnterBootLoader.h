#pragma once
#include <cstdint>
#include <string_view>

namespace isp {

class Tool;

/// How a boot-loader entry ended.
enum class EntryOutcome : std::uint8_t {
    Entered,  ///< the boot loader answered, or the family has nothing to wait for; `run.timedOut` clear
    TimedOut, ///< no answer within the family's limit, or a stop (`run.stopRequested` tells which);
              ///< `run.timedOut` set. The driver ends the run (result 3), terminating under fullAuto.
    EndRun,   ///< the family ended the run itself and said why on the console; the result stays as
              ///< the driver set it (3). Also the answer for a family this build cannot enter.
    LeaveLoader, ///< nothing to program behind the device that was reached (a keypad without
                 ///< its module): the driver skips the device phases and goes on with the
                 ///< completion, whose restart takes the device out of its boot loader; the
                 ///< result stays as the driver set it (3).
    BusRunOver, ///< a bus run has no chosen expander left (the group-updated families: all were
                ///< updated together): the driver ends the run with the bus summary.
};

/// Brings the device of `run.deviceType` into its boot loader by the procedure of its family
/// (chosen by `MappedType`). The driver calls it with the serial port open at 115200 bit/s,
/// after adding the entry prompt (`EntryPrompt`) and with `run.restartEntry` decided; for type
/// 199 programmed directly it sets `marks.entryAttempt` (0, 1, 2) before each attempt.
///
/// The port is left at the family's wait speed. After `Entered` the driver goes on with
/// `ConfirmBootLoader`, `ReconnectConverter` and the link handshake `StartScrambling`, in
/// that order; each of the first two answers true when it does not apply to the family.
EntryOutcome EnterBootLoader(Tool& tool);

/// The name of the procedure that brings devices of `deviceType` into their boot loader
/// ("single request", "GsmEntry", "speed descent" ...); empty when this build has none.
std::string_view EntryProcedureName(const Tool& tool, std::uint16_t deviceType);

/// Whether this build can bring devices of `deviceType` into their boot loader: the families
/// entered by a single request or a device routine, the common burst family, the cards and
/// testers, and the speed descent, checked request, three phrases, rotating and repeated
/// requests, the reply polling and the sealed wake. `EnterBootLoader` ends the run for the
/// others with a console line saying so.
bool IsEntrySupported(const Tool& tool, std::uint16_t deviceType);

} // namespace isp
