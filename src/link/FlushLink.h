#pragma once

namespace isp {

class Tool;

/// Waits until the serial line has been quiet for about 800 ms (discarding what arrives), or
/// until `run.timedOut`, then forgets every received byte. Bytes of an earlier exchange can
/// then never be taken for the reply to the next one. In an automatic run a line that never
/// falls quiet ends the run at the device answer limit.
void FlushLink(Tool& tool);

} // namespace isp
