#pragma once

namespace isp {

class Tool;

/// How the checks after boot-loader entry ended; the driver acts on it.
enum class ChecksOutcome {
    Continue, ///< go on with the version policy (DecideUpdate)
    Stopped,  ///< a stop (`run.timedOut`): the run ends, the exit code unchanged
    Failed,   ///< the run ends as failed: the module was refused (reason on the console, the
              ///< device sent back to its firmware where the refusal says so) or did not answer
};

/// The checks right after the boot loader was entered: the line speed raise of the family
/// (skipped in slow mode), then RunIspModuleChecks.
ChecksOutcome RunBootLoaderChecks(Tool& tool);

/// The checks from the ISP module's version on, where the run comes back for each further part
/// of a part-table image: the module's version and model (the expander types load their own
/// firmware from the container), the option region and its requested update, the downgrade
/// limits, the option bytes of the 28,672 and 57,344 layouts, the second processor of a
/// dual-processor module, the read-unlock exchange of the legacy layouts; then the keep-alive
/// starts. Sets `run.device.ispType`, `ispLanguage`, `lateVariant`, `ispVersion`, `optionText`,
/// `optionRegion` and `optionLetter`.
ChecksOutcome RunIspModuleChecks(Tool& tool);

} // namespace isp
