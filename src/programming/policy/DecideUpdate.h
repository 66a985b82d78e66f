#pragma once

namespace isp {

class Tool;

/// What the version policy decided for the current part.
enum class UpdateDecision {
    Update,          ///< the memory cycle follows
    Same,            ///< the device holds the image: exit code 5 with the option letter; CompletePart follows
    Refused,         ///< type conflict, older file or question answered no, permission refused: exit code 4;
                     ///< CompletePart follows (it restarts the device)
    Stop,            ///< the run ends here: a stop (`run.timedOut`), or a step that failed (the speed
                     ///< increase, a firmware that could not be loaded: exit code 4, reason on the console)
    CompanionLoaded, ///< the companion firmware is loaded (`marks.firstPass` cleared, `marks.companionLoaded`
                     ///< set): back to the fresh-pass point
    RestartPass,     ///< back to the re-entry point with `run.pass.forceRestartEntry`; not decided by the
                     ///< current steps (the ISP module update restarts from CompletePart instead)
};

/// Reads the version record of the firmware in the device (by "W" with its sum, or for
/// the legacy boot loaders by the check of the last block), adjusts it by what the ISP
/// module reported, shows both versions, refuses type conflicts, asks before an older
/// image, raises the line speed, puts the built-in image in place for old type-40 modules,
/// compares the memory when the versions do not already differ, and asks the update
/// questions. Changes of language (on a service station only) and cross-type updates need
/// the permission server's consent; without it they are refused.
UpdateDecision DecideUpdate(Tool& tool);

} // namespace isp
