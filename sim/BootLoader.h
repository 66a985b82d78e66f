#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/DeviceScrambler.h"
#include "sim/LoaderPacketReceiver.h"
#include "sim/SerialLine.h"

namespace isp::sim {

/// How a boot loader answers the commands it is not built to understand.
enum class CommandAnswer { Acknowledge, Refuse, Silent };

struct BootLoaderConfig {
    std::uint32_t scramblerStep = 0;            ///< the step constant it shares with the tool
    CommandAnswer answer = CommandAnswer::Acknowledge;
    unsigned refuseFirst = 0;                   ///< commands refused first, whatever `answer` says
    bool scrambling = true;                     ///< takes part in agreeing the scrambler state
    std::string prompt = "?";                   ///< sent by `announce` and asked for with "?"
};

/// What the boot loader made of the line, in the order it happened.
enum class Heard {
    Resync,        ///< 00 00 01 00 BA: the receiver starts over, scrambling off
    Agree,         ///< C4 and a state: scrambling on with that state from the next packet
    Command,       ///< any other packet with a good check
    PromptRequest, ///< a packet of "?" characters only: answered with the prompt
    BadPacket,     ///< a packet whose check failed (scrambled with another state): refused
};

/// The smallest boot loader of the packet families, on the device end of a simulated line.
///
/// It receives boot-loader packets and unscrambles them while scrambling is on. The
/// resynchronising sequence 00 00 01 00 BA (which no stuffed packet can contain) turns
/// scrambling off; a packet C4 s0 s1 s2 s3 then sets the state (s0 lowest) and turns it on,
/// answered "+", so the next packet comes scrambled. A packet of only "?" characters asks
/// for the prompt, which it sends back. Every other packet is a command: acknowledged with
/// "+", refused with "-" or left unanswered as configured. A packet with a bad check is
/// refused (unless the boot loader is silent). It counts everything it heard for tests.
class BootLoader {
public:
    static constexpr std::uint8_t kAck = '+';
    static constexpr std::uint8_t kRefusal = '-';

    BootLoader(SerialLine::DeviceEnd& end, BootLoaderConfig config);
    BootLoader(const BootLoader&) = delete;
    BootLoader& operator=(const BootLoader&) = delete;

    /// Sends the prompt unasked, as a boot loader does when it starts.
    void announce();

    [[nodiscard]] const std::vector<Heard>& heard() const { return heard_; }
    [[nodiscard]] unsigned count(Heard what) const;
    /// The plain payloads of the commands, in order.
    [[nodiscard]] const std::vector<std::vector<std::uint8_t>>& commands() const { return commands_; }
    /// Every byte it sent to the tool.
    [[nodiscard]] const std::string& sent() const { return sent_; }
    [[nodiscard]] const DeviceScrambler& scrambler() const { return scrambler_; }

    /// May be changed between exchanges.
    BootLoaderConfig config;

private:
    void onByte(std::uint8_t b);
    void onPacket(const ReceivedPacket& packet);
    void answerCommand();
    void send(std::string_view bytes);
    void sendByte(std::uint8_t b);

    SerialLine::DeviceEnd& end_;
    DeviceScrambler scrambler_;
    LoaderPacketReceiver receiver_{scrambler_};
    std::array<std::uint8_t, 5> window_{}; ///< the last five bytes heard, oldest first
    std::vector<Heard> heard_;
    std::vector<std::vector<std::uint8_t>> commands_;
    std::string sent_;
    unsigned refused_ = 0;
};

} // namespace isp::sim
