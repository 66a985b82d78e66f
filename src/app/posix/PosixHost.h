#pragma once
#include <cstdint>
#include <functional>
#include <iterator>
#include <poll.h>
#include <random>
#include <vector>

#include "platform/Host.h"

namespace isp {

/// The host of the program in a terminal on POSIX systems: a wait is one `ppoll` on the
/// descriptors it watches (the serial port, standard input, Ctrl+C's pipe, a network
/// connection) and a wake-up pipe, until the earliest ticker or the wait's deadline. Nothing
/// runs between a byte's arrival and the protocol but this loop: no event dispatcher, no
/// timer made per wait.
class PosixHost final : public Host {
public:
    PosixHost();
    ~PosixHost() override;
    PosixHost(const PosixHost&) = delete;
    PosixHost& operator=(const PosixHost&) = delete;

    std::uint32_t tickMs() override;
    void sleepMs(std::uint32_t ms) override;
    std::uint64_t tickUs() override;
    void holdOffUs(std::uint32_t us) override;
    void processEvents() override;
    std::uint32_t waitForEvents(std::uint32_t maxMs) override;
    void wake() override;
    int watch(int fd, Readiness what, std::function<void()> ready) override;
    void unwatch(int id) override;
    int startTicking(std::uint32_t intervalMs, std::function<void()> tick) override;
    void stopTicking(int id) override;
    void reseedRandom() override;
    std::uint32_t random(std::uint32_t bound) override;

private:
    struct Watch {
        int id;
        int fd;
        Readiness what;
        std::function<void()> ready;
    };
    struct Ticker {
        int id;
        std::uint64_t intervalUs;
        std::uint64_t dueUs;
        std::function<void()> tick;
    };

    /// Ids of watches or tickers to call, without an allocation for the few there usually are.
    struct IdList {
        int inlineIds[8];
        std::size_t count = 0;
        std::vector<int> more;
        void add(int id) {
            if (count < std::size(inlineIds)) inlineIds[count++] = id;
            else more.push_back(id);
        }
        template <typename F> void forEach(F&& f) const {
            for (std::size_t i = 0; i < count; ++i) f(inlineIds[i]);
            for (int id : more) f(id);
        }
    };

    /// Calls the handlers of the watches found ready, then those of the tickers that are due.
    /// A handler may start or end watches and tickers, and wait in turn.
    void dispatch(const IdList& readyWatches);

    std::uint64_t originUs_ = 0;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
    int lastId_ = 0;
    std::vector<Watch> watches_;
    std::vector<Ticker> tickers_;
    std::vector<pollfd> polled_; ///< filled and read by one wait before any handler runs
    std::mt19937 random_;
};

} // namespace isp
