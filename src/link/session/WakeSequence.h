#pragma once

namespace isp {

struct LinkSession;

/// The preamble before an entry phrase: eight FF bytes in the device's frame, the last one
/// after a pause of 200 ms in which input is discarded.
void WakeSequence(LinkSession& session);

} // namespace isp
