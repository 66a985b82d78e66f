#pragma once

namespace isp {

/// Told when a run request starts and when it is over (console cleared before the start; the
/// port closed and the final mark shown before the end). Front ends use it for records.
class RunListener {
public:
    virtual ~RunListener() = default;
    virtual void runStarted() = 0;
    virtual void runEnded() = 0;
    /// The boot loader's keep-alive counter started or stopped, in a run or not. A front end
    /// whose timer drives the keep-alive ticks only while it runs, so an idle program sleeps.
    virtual void keepAliveChanged(bool /*running*/) {}
};

} // namespace isp
