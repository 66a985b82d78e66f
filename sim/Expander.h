#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace isp::sim {

using Bytes = std::vector<std::uint8_t>;

/// One expander on a control panel's RS-485 bus and the ways it misbehaves.
struct ExpanderConfig {
    std::uint16_t type = 193;    ///< the type it reports; a code the tool does not know is allowed
    std::uint16_t address = 0;   ///< 0..1023; 0..126 on the buses that are range-scanned
    /// The block image it runs (blocks, tag, record, as `isp-pack image` writes it); empty:
    /// blank memory of `blocks` blocks and a record of zeros.
    Bytes image;
    std::uint32_t blocks = 0; ///< blank and 0: no memory, except a boot loader's (see ExpanderBus)
    /// Firmware it can be given: after a restart, the image whose blocks it holds lends it its
    /// record (the running firmware knows its version; the blocks alone do not say it).
    std::vector<Bytes> knownImages;
    std::string moduleVersion = "1.00"; ///< "d.dd" of its version reply
    bool lateSwitch = false;     ///< misses the broadcast switch into ISP mode; heeds one sent to it alone
    std::set<std::uint32_t> missedBlocks; ///< blocks of the group stream it does not hear the first time
    std::set<std::uint32_t> deafBlocks;   ///< blocks of the group stream it never hears, however often sent
    std::set<std::uint32_t> badFlashBlocks; ///< blocks its memory takes wrongly (it does not notice)
    std::uint32_t answerDelayMs = 2;  ///< turnaround before any answer
    std::uint32_t slowAnswerMs = 0;   ///< added before its version, record and tag answers
};

/// What an answer is, so the bus can put it in the family's reply frame.
enum class ExpanderAnswer : std::uint8_t { Scan, Version, Record, Data, Ack };

struct ExpanderReply {
    ExpanderAnswer kind = ExpanderAnswer::Data;
    Bytes data;
    std::uint32_t delayMs = 0;
};

/// What an expander did, for tests.
struct ExpanderCounters {
    unsigned scanAnswers = 0;
    unsigned versionAnswers = 0;
    unsigned preparations = 0;
    unsigned erases = 0;
    unsigned blocksHeard = 0;
    unsigned blocksMissed = 0;
    unsigned blockQuestions = 0;
    unsigned restarts = 0;
    std::vector<std::uint32_t> blocksAskedAgain; ///< blocks it asked for after the first stream
};

/// The expander's firmware and ISP mode as the bus requests reach them: the mask and range
/// questions, the switch into ISP mode and the restart, the version, record and tag
/// questions, and the group update (preparation, erase, block stream, block question).
class Expander {
public:
    /// `switches`: its family runs a separate ISP mode that the broadcast switch starts (the
    /// expanders updated one by one); the others answer everything from their firmware.
    Expander(ExpanderConfig config, bool switches, std::uint32_t seed);

    /// A frame it heard: `own` when addressed to it alone, `group` when to every expander.
    std::optional<ExpanderReply> hear(const Bytes& payload, bool own, bool group);

    [[nodiscard]] const ExpanderConfig& config() const { return config_; }
    [[nodiscard]] const Bytes& memory() const { return memory_; }
    [[nodiscard]] bool inIspMode() const { return ispMode_; }
    [[nodiscard]] const ExpanderCounters& counters() const { return counters_; }
    /// The 64-byte information record it reports.
    [[nodiscard]] const Bytes& record() const { return record_; }
    /// The check value of its memory, most significant byte first, as it reports it.
    [[nodiscard]] Bytes tag() const;
    /// Whether it holds exactly the blocks of `image`.
    [[nodiscard]] bool holds(const Bytes& image) const;

private:
    std::optional<ExpanderReply> answer(ExpanderAnswer kind, Bytes data, std::uint32_t extraMs = 0);
    std::optional<ExpanderReply> blockQuestion();
    void writeBlock(const Bytes& payload);
    void restart();
    std::uint32_t random();

    ExpanderConfig config_;
    bool switches_;
    bool ispMode_ = false;
    bool prepared_ = false; ///< told to take part in a group update; a restart ends that
    Bytes memory_;
    Bytes record_;
    std::vector<bool> received_;
    std::vector<bool> passed_; ///< the stream carried the block since the erase (heard or not)
    std::set<std::uint32_t> stillToMiss_;
    ExpanderCounters counters_;
    std::uint32_t rng_;
};

} // namespace isp::sim
