#pragma once

namespace isp {

class Tool;

/// File-server mode for control panels of types 166-168, which update the expanders on their
/// own bus and fetch the expanders' firmware from the tool piece by piece. Answers every
/// request frame on the open port from the files of the working folder (`fileServer.folder`)
/// until the Stop command; reports each file and its progress on the status console.
/// Programs nothing and leaves the run's result to the caller.
void ServeExpanderFiles(Tool& tool);

} // namespace isp
