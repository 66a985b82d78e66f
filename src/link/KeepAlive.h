#pragma once

namespace isp {

class Tool;

/// A front end whose timer drives `KeepAliveTick`: told when the counter starts and stops, in
/// a run or not, so the timer need tick only while the counter runs. Found among the run
/// listeners of the tool.
class KeepAliveListener {
public:
    virtual ~KeepAliveListener() = default;
    virtual void keepAliveChanged(bool running) = 0;
};

/// The keep-alive of an idle boot loader, counted in `link.idleTicks` (0 = off). Every
/// command restarts the idle count, so the keep-alive only speaks after a long silence:
/// 45 ticks of 100 ms, then every 45; the panels on a tester bus after 600 ticks, then every 50.
/// Starting and stopping tell the run listeners that are `KeepAliveListener`s too.
void KeepAliveStart(Tool& tool);
void KeepAliveStop(Tool& tool);

/// One tick of the 100 ms timer. When the idle count reaches its limit, sends "Y" and
/// drains the replies for 80 ms; the countdown of a wait it interrupts is left as it was.
void KeepAliveTick(Tool& tool);

/// Keeps the keep-alive running for as long as it lives, for a boot loader that waits while
/// the tool talks to someone else (the permission server); then leaves it as it found it.
class KeepAliveDuring {
public:
    explicit KeepAliveDuring(Tool& tool);
    ~KeepAliveDuring();
    KeepAliveDuring(const KeepAliveDuring&) = delete;
    KeepAliveDuring& operator=(const KeepAliveDuring&) = delete;

private:
    Tool& tool_;
    bool started_ = false;
};

} // namespace isp
