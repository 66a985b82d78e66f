#pragma once

namespace isp {

struct LinkSession;

/// The keep-alive of an idle boot loader, counted in `link.idleTicks` (0 = off). Every
/// command restarts the idle count, so the keep-alive only speaks after a long silence:
/// 45 ticks of 100 ms, then every 45; the panels on a tester bus after 600 ticks, then every 50.
/// Starting and stopping tell the session's run listeners.
void KeepAliveStart(LinkSession& session);
void KeepAliveStop(LinkSession& session);

/// One tick of the 100 ms timer. When the idle count reaches its limit, sends "Y" and
/// drains the replies for 80 ms; the countdown of a wait it interrupts is left as it was.
void KeepAliveTick(LinkSession& session);

/// Keeps the keep-alive running for as long as it lives, for a boot loader that waits while
/// the tool talks to someone else (the permission server); then leaves it as it found it.
class KeepAliveDuring {
public:
    explicit KeepAliveDuring(LinkSession& session);
    ~KeepAliveDuring();
    KeepAliveDuring(const KeepAliveDuring&) = delete;
    KeepAliveDuring& operator=(const KeepAliveDuring&) = delete;

private:
    LinkSession& session_;
    bool started_ = false;
};

} // namespace isp
