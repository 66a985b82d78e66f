#pragma once

namespace isp {

/// Told when a run request starts and when it is over (console cleared before the start; the
/// port closed and the final mark shown before the end). Front ends use it for records.
class RunListener {
public:
    virtual ~RunListener() = default;
    virtual void runStarted() = 0;
    virtual void runEnded() = 0;
};

} // namespace isp
