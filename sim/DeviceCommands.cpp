// The boot loader's commands, as the devices serve them.
#include <algorithm>
#include <numeric>

#include "link/Checksums.h"
#include "link/PacketCheck.h"
#include "sim/Device.h"
#include "sim/DeviceReplies.h"

namespace isp::sim {
namespace {

// Serves the boot loader's commands one at a time. `command` applies the configured faults, then
// tells a command by its code byte and length, and either answers it directly or passes it to the
// block check, write, erase, blank check or option-register code. These work on the memory of the
// processor that `processorAt` picks, and leave a `written` mark on it that `restart` later reads
// to choose how the device comes back. Restart steps, and the late answer to an erase, carry the
// generation number they were set up under and do nothing once it has changed.
constexpr std::uint32_t kEraseMs = 100;
constexpr std::uint32_t kRunEveryMs = 500;
constexpr unsigned kRunTexts = 60; ///< 30 s of "run": longer than any tool takes to reopen its port
constexpr unsigned kBriefRunTexts = 8; ///< 4 s: past the tool's reopening after the restart
constexpr unsigned kReadyTexts = 6; ///< "rdy" for 3 s before the boot loader announces itself

// Which set of option-register commands a device answers; `groupOf` picks it, and with `None` the
// commands tied to a group go unserved.
enum class OptionGroup { None, A, APrime, B, C, D };

// The key is `storedSize()`, four more than the image's data length, not the memory size: a data
// length of 33,863 is looked up as 33,867 and gives A'.
OptionGroup groupOf(std::uint32_t storedSize) {
    switch (storedSize) {
    case 6475: case 8523: case 34923: case 105675: case 132075: case 137355: case 135243: return OptionGroup::A;
    case 33867: case 67659: return OptionGroup::APrime;
    case 54980: case 261956: return OptionGroup::B;
    case 993832: case 262088: case 1326660: return OptionGroup::C;
    case 1051716: case 1064516: case 1068740: case 2145860: return OptionGroup::D;
    default: return OptionGroup::None;
    }
}

/// The reply to "5" of the group A and A' registers: protection byte, option bytes (A: each
/// with its complement), then the two check registers from 155 and 69.
Bytes optionReadReply(bool groupA, std::uint8_t protection, const std::array<std::uint8_t, 7>& options) {
    // Group A gives 1 + 14 + 2 = 17 bytes, group A' 1 + 7 + 2 = 10. The check registers must be
    // computed before they are appended, because they cover the protection and option bytes but
    // not themselves.
    Bytes r;
    r.push_back(protection);
    for (std::uint8_t o : options) {
        r.push_back(o);
        if (groupA) r.push_back(static_cast<std::uint8_t>(~o));
    }
    PacketCheck regs{155, 69};
    regs.add(r);
    r.push_back(regs.r1);
    r.push_back(regs.r2);
    return r;
}

/// Commands of one length whatever the device.
struct FixedLength {
    // Lengths count the code byte itself, so ':' with its two-byte speed word is 3 and 0xC4 with
    // its four-byte scrambler state is 5.
    std::uint8_t code;
    std::size_t length;
};
constexpr FixedLength kFixedLengths[] = {
    {'Y', 1}, {'W', 1}, {'I', 1}, {0x6B, 1}, {0x8B, 1}, {0x95, 1}, {0xF4, 1}, {':', 3}, {'(', 9}, {'T', 9}, {0xC4, 5},
};
constexpr std::size_t kBlockBytes = 128;
// Where a weak cell sits in a block.
constexpr std::size_t kFlippedByte = 37;
// Applied with exclusive or, so it changes the byte whatever was written there: FF becomes EF, and
// 00 becomes 10.
constexpr std::uint8_t kFlippedBit = 0x10;

// An empty prefix never matches. Without that test an unset constant would match every report, and
// `commandLength` would answer zero.
bool startsWith(std::span<const std::uint8_t> report, std::span<const std::uint8_t> prefix) {
    return !prefix.empty() && prefix.size() <= report.size() &&
           std::equal(prefix.begin(), prefix.end(), report.begin());
}

bool allFF(const Bytes& m) { return std::all_of(m.begin(), m.end(), [](std::uint8_t b) { return b == 0xFF; }); }

} // namespace

// The fixed requests are compared first, because they are whole byte sequences and their first
// byte could also be a command code. After them the code alone decides: with two address bytes a
// block write is 1 + 2 + 128 = 131 bytes. The address width is that of the first processor. An
// empty report gives nothing.
std::optional<std::size_t> Device::commandLength(std::span<const std::uint8_t> report) const {
    if (report.empty()) return std::nullopt;
    if (startsWith(report, constants_.startRequest)) return constants_.startRequest.size();
    if (startsWith(report, constants_.quietClosing)) return constants_.quietClosing.size();
    for (const auto& unlock : constants_.flashUnlocks)
        if (startsWith(report, unlock)) return unlock.size();
    const std::uint8_t c = report[0];
    const std::size_t address = processors_[0].map.addressLength();
    if (c == 'L' || c == 'C') return 1 + address;
    if (c == 0x23 || c == 0x83) return 1 + address + kBlockBytes;
    for (const FixedLength& f : kFixedLengths)
        if (f.code == c) return f.length;
    return std::nullopt;
}

std::uint32_t Device::storedSize() const { return imageDataLength(config_) + 4; }

// Decides which code of each pair is served: from "5.00" on 0x8B erases and 0x83 writes, below it
// 0x6B and 0x23 do. The other code of the pair is refused.
bool Device::newerLoader() const { return config_.module.version >= "5.00"; }

// Level 0 is the first processor. The one layout of 1,326,656 bytes keeps all levels in a single
// memory, so there the level goes on to the memory map through `mapLevel`, which is otherwise 0.
// Elsewhere the level is an index, held to the last processor: with two of them, level 3 gives the
// second.
DeviceProcessor& Device::processorAt(std::uint8_t level, std::uint8_t& mapLevel) {
    mapLevel = 0;
    if (level == 0) return processors_[0];
    if (config_.kind == EntryKind::Sized && processors_[0].map.size() == 1'326'656) {
        mapLevel = level;
        return processors_[0];
    }
    return processors_[std::min<std::size_t>(level, processors_.size() - 1)];
}

const Bytes& Device::memory(std::size_t index) const { return processors_.at(index).memory; }

std::size_t Device::processors() const { return processors_.size(); }

// A record of the processor's own, as `adoptImage` stores for some kinds, wins over the 64 bytes
// in program memory. Bytes past the end of the memory read as FF. An index out of range throws, as
// in `memory`.
Bytes Device::record(std::size_t index) const {
    const DeviceProcessor& p = processors_.at(index);
    if (!p.record.empty()) return p.record;
    const std::uint32_t at = p.map.recordOffset();
    Bytes r(64, 0xFF);
    for (std::size_t i = 0; i < 64 && at + i < p.memory.size(); ++i) r[i] = p.memory[at + i];
    return r;
}

// Reports the run of writes just ended and starts the count again. `flipBitInBlock` is compared
// with the same count, so it too counts from the start of each write phase.
void Device::endWritePhase() {
    if (writesInPhase_ == 0) return;
    status(std::to_string(writesInPhase_) + " blocks written");
    writesInPhase_ = 0;
}

void Device::command(const Bytes& p, std::uint8_t level) {
    // A command ends the prompting by itself; the new generation number stops prompt timers that
    // are still pending.
    if (stage_ == Stage::Prompting) {
        ++generation_;
        stage_ = Stage::Commands;
    }
    ++counters_.commands;
    // The command is already counted but gets no answer and has no effect. With a limit of 3,
    // three blocks are written and acknowledged, and whatever follows meets silence.
    if (config_.faults.silentAfterBlocks && counters_.blocksWritten >= *config_.faults.silentAfterBlocks) return;
    if (const auto phase = phaseOf(p); phase && phase == config_.faults.silentFrom) hangIn(*phase);
    if (hung_) return;
    // The empty case has to be caught here, since the code byte is read next.
    if (config_.faults.refuseAll || p.empty()) {
        refuse();
        return;
    }
    const std::uint8_t c = p[0];
    const std::size_t n = p.size();
    // Anything other than a long packet with a write code closes the write phase, so its status
    // line comes out before the next command is served.
    if ((c != 0x23 && c != 0x83) || n < 100) endWritePhase();

    if (p == constants_.startRequest) {
        const std::string text = confirmationText(storedSize());
        reply(Bytes(text.begin(), text.end()));
        // A plain link: whatever scrambling the start needed ends with the confirmation.
        if (!profile_.scrambled) scrambler_.on = false;
        return;
    }
    if (c == 0xC4 && n == 5) {
        if (!profile_.scrambled) {
            refuse();
            return;
        }
        // Low byte first: 78 56 34 12 sets the state to 0x12345678.
        scrambler_.state = std::uint32_t(p[1]) | std::uint32_t(p[2]) << 8 | std::uint32_t(p[3]) << 16 |
                           std::uint32_t(p[4]) << 24;
        scrambler_.on = true;
        ack();
        return;
    }
    std::uint8_t mapLevel = 0;
    DeviceProcessor& proc = processorAt(level, mapLevel);
    if (n == 1 && c == 'Y') {
        reply(ispVersionReply(config_.module, config_.module.hardwareCode.value_or(config_.type)));
        return;
    }
    if (n == 3 && c == ':') {
        // The speed word comes low byte first. A word that stands for no speed gives 0 and is
        // refused, with the line left as it was.
        const std::uint32_t baud = speedOfWord(static_cast<std::uint16_t>(p[1] | p[2] << 8));
        if (baud == 0) {
            refuse();
            return;
        }
        ++counters_.speedChanges;
        // The acknowledgement leaves at the old speed; then the boot loader listens at the new.
        auto change = [this, baud] {
            replyNow({'+'});
            end_.listen({baud, SerialParity::None});
        };
        // With the silent fault the speed does not change either. With a late answer the
        // acknowledgement and the change are put off together, so their order holds.
        if (config_.faults.silent) return;
        if (config_.faults.lateMs == 0) change();
        else after(config_.faults.lateMs, change);
        return;
    }
    if (n == 1 && c == 'W') {
        if (config_.faults.refuseRecord) {
            refuse();
            return;
        }
        // The index is worked back from the processor chosen, not taken from `level`, which may
        // lie past the last processor.
        reply(versionRecordReply(record(static_cast<std::size_t>(&proc - processors_.data()))));
        return;
    }
    if ((c == 'L' || c == 'C') && (n == 3 || n == 4)) {
        blockCheck(p, level);
        return;
    }
    if (n == 1 && c == 'I') {
        ++counters_.blockChecks;
        // Runs from the start of memory, so it includes whatever lies below the program start, and
        // stops at the program's end or the memory's end, whichever comes first.
        const std::uint32_t crc =
            crc32Mpeg2(std::span<const std::uint8_t>(proc.memory.data(), std::min<std::size_t>(proc.memory.size(), proc.map.programBytes())));
        reply({static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16), static_cast<std::uint8_t>(crc >> 8),
               static_cast<std::uint8_t>(crc)});
        return;
    }
    if (c == 0x6B || c == 0x8B) {
        if ((c == 0x8B) != newerLoader()) {
            refuse();
            return;
        }
        erase(level);
        return;
    }
    if (c == 0x95 && n <= 2) {
        blankCheck(level);
        return;
    }
    if ((c == 0x23 || c == 0x83) && n > 128) {
        if ((c == 0x83) != newerLoader()) {
            refuse();
            return;
        }
        write(p, level);
        return;
    }
    if (n == 9 && c == '(') {
        // The sum is kept modulo 256: eight bytes of 0x21 add up to 0x108 and count as 0x08. Where
        // no sum is configured for the layout, any eight bytes are accepted.
        const auto sum = static_cast<std::uint8_t>(std::accumulate(p.begin() + 1, p.end(), 0u));
        const std::uint32_t layout = processors_[0].map.size();
        const auto& wanted = layout == 65'536 ? constants_.readUnlockSum65536 : constants_.readUnlockSum32768;
        if (wanted && sum != *wanted) {
            refuse();
            return;
        }
        unlockBytes_.assign(p.begin() + 1, p.end());
        ack();
        return;
    }
    if (n == 9 && c == 'T') {
        // "T" must repeat the bytes of the last accepted "(" complemented: 12 there asks for ED
        // here. Without an earlier "(" there are no eight bytes to compare, and it is refused.
        bool inverse = unlockBytes_.size() == 8;
        for (std::size_t i = 0; inverse && i < 8; ++i) inverse = p[i + 1] == static_cast<std::uint8_t>(~unlockBytes_[i]);
        if (inverse) ack();
        else refuse();
        return;
    }
    if (n == 1 && c == 0xF4) {
        ack();
        // Only a restart sent to the first processor restarts the device; for one behind it the
        // acknowledgement is all that happens.
        if (level == 0) restart();
        return;
    }
    // True means the command was answered, be it with a refusal, so nothing below may answer it
    // again.
    if (optionCommand(p)) return;
    // The commit after the last block, timing constants, the option-register opening of the
    // 28,672 and 57,344 parts: acknowledged.
    const bool known = (n == 1 && c == '2') || (n == 2 && c == 0x5A && p[1] == 0x08) || (n == 3 && c == 0x8A) ||
                       (n == 2 && c == '8' && p[1] == 'V') || (n == 2 && c == '6' && p[1] == 0xAE);
    // The tool does not wait for an answer there; one would be taken for the next command's.
    if (!constants_.quietClosing.empty() && p == constants_.quietClosing) return;
    if (known || std::ranges::find(constants_.flashUnlocks, p) != constants_.flashUnlocks.end() ||
        std::ranges::find(constants_.closingCommands, p) != constants_.closingCommands.end()) {
        ack();
        return;
    }
    // Timing constants, flash unlocks, closing commands and the like: taken as given.
    counters_.unknown.push_back(p);
    ack();
}

// Sorts a command into the phase at which a fault can make the device hang. Checks count as
// verifying only once a block has been written; before that they belong to no phase, so a hang set
// for verifying leaves them alone.
std::optional<CyclePhase> Device::phaseOf(const Bytes& p) const {
    if (p.empty()) return std::nullopt;
    const std::uint8_t c = p[0];
    const std::size_t n = p.size();
    if (c == 0x6B || c == 0x8B) return CyclePhase::Erase;
    if ((c == 0x23 || c == 0x83) && n > 128) return CyclePhase::Write;
    const bool check = ((c == 'L' || c == 'C') && (n == 3 || n == 4)) || (c == 'I' && n == 1);
    if (check && counters_.blocksWritten > 0) return CyclePhase::Verify;
    return std::nullopt;
}

void Device::blockCheck(const Bytes& p, std::uint8_t level) {
    std::uint8_t mapLevel = 0;
    DeviceProcessor& proc = processorAt(level, mapLevel);
    const MemoryMap& map = proc.map;
    std::optional<BlockRef> ref;
    BlockCheck method = BlockCheck::Pair;
    std::uint32_t seed = 0;
    const std::span<const std::uint8_t> address(p.data() + 1, p.size() - 1);
    // The last block's number rounds up, so a partly filled block counts: a map of 1,000 bytes has
    // (1000 + 127) / 128 = 8 blocks, and the last is number 7.
    if (address.size() == 2 && map.addressLength() == 3) {
        // "L 80 FF" of the oldest tools: the pair check of the last block.
        ref = BlockRef{(map.size() + 127) / 128 - 1, 0xFF80};
    } else {
        ref = map.checkTarget(address, mapLevel);
        if (ref) method = map.checkOf(*ref, static_cast<char>(p[0]), seed);
    }
    if (!ref) {
        refuse();
        return;
    }
    ++counters_.blockChecks;
    std::array<std::uint8_t, 128> block{};
    // A block that reaches past the end of memory is checked as if the rest were erased.
    block.fill(0xFF);
    for (std::size_t i = 0; i < 128 && ref->block * 128 + i < proc.memory.size(); ++i)
        block[i] = proc.memory[ref->block * 128 + i];
    const auto r = blockCheckReply(block, method, seed);
    reply(Bytes(r.begin(), r.end()));
}

// Length, target and range are all tested before anything changes, so a refused write neither
// triggers the self-erase nor counts as a block.
void Device::write(const Bytes& p, std::uint8_t level) {
    std::uint8_t mapLevel = 0;
    DeviceProcessor& proc = processorAt(level, mapLevel);
    const std::size_t addressLength = proc.map.addressLength();
    if (p.size() != 1 + addressLength + 128) {
        refuse();
        return;
    }
    const auto ref = proc.map.writeTarget(std::span<const std::uint8_t>(p.data() + 1, addressLength), mapLevel);
    // The whole block must fit: in 32,768 bytes block 255 is the last, as 256 * 128 is exactly the
    // size.
    if (!ref || (ref->block + 1) * 128 > proc.memory.size()) {
        refuse();
        return;
    }
    // With a limit of 10 the eleventh write pulls the cable; that block is neither stored nor
    // answered.
    if (config_.faults.unplugAfterBlocks && counters_.blocksWritten >= *config_.faults.unplugAfterBlocks) {
        pullCable();
        return;
    }
    // These loaders take no separate erase for granted: the first write clears the program area of
    // the processor it addresses, and the flag keeps later blocks from wiping the earlier ones.
    if (profile_.erasesItself && !erasedItself_) {
        eraseProgram(proc);
        erasedItself_ = true;
    }
    const auto at = proc.memory.begin() + static_cast<std::ptrdiff_t>(ref->block * 128);
    std::copy(p.begin() + 1 + static_cast<std::ptrdiff_t>(addressLength), p.end(), at);
    proc.written = true;
    ++counters_.blocksWritten;
    ++writesInPhase_;
    const DeviceFaults& f = config_.faults;
    // The count was raised just above, so 1 means the first block of the phase and 0 switches the
    // fault off. Unless `flipBitOnce` is set, it strikes again in every later phase that gets that
    // far. The write is still acknowledged, so the damage shows only in a check.
    if (f.flipBitInBlock != 0 && writesInPhase_ == f.flipBitInBlock && !(f.flipBitOnce && bitFlipped_)) {
        at[kFlippedByte] ^= kFlippedBit;
        bitFlipped_ = true;
        status("bit flipped in block " + std::to_string(ref->block));
    }
    ack();
}

void Device::erase(std::uint8_t level) {
    std::uint8_t mapLevel = 0;
    DeviceProcessor& proc = processorAt(level, mapLevel);
    eraseProgram(proc);
    ++counters_.erases;
    status("erased");
    if (config_.faults.silent) return;
    const unsigned g = generation_;
    // The memory is cleared at once and only the acknowledgement waits. If the generation has
    // moved on by then, the answer is dropped so it cannot turn up in another stage.
    after(kEraseMs, [this, g] {
        if (g == generation_) ack();
    });
}

void Device::eraseProgram(DeviceProcessor& proc) {
    // Bytes below the program start survive. An erase alone also sets the mark, so `restart`
    // treats it like a write.
    std::fill(proc.memory.begin() + proc.map.programStart(), proc.memory.end(), 0xFF);
    proc.written = true;
}

void Device::blankCheck(std::uint8_t level) {
    std::uint8_t mapLevel = 0;
    DeviceProcessor& proc = processorAt(level, mapLevel);
    ++counters_.blankChecks;
    // A second processor reports in larger steps than the first.
    const std::uint32_t dots = &proc == processors_.data() ? proc.map.blankDots() : 4096;
    Bytes r(dots, '.');
    // Looks at the same range that `eraseProgram` fills, so the answer right after an erase is
    // '+'. The verdict follows the dots: three dots and an erased memory give "...+".
    r.push_back(allFF(Bytes(proc.memory.begin() + proc.map.programStart(), proc.memory.end())) ? '+' : '-');
    reply(std::move(r));
}

void Device::restart() {
    endWritePhase();
    bool wrote = false;
    // Must be gathered before `adoptKnownFirmware`, which clears the marks.
    for (const DeviceProcessor& proc : processors_) wrote = wrote || proc.written;
    adoptKnownFirmware();
    restarted_ = true;
    ++counters_.restarts;
    startFirmware();
    status("restarted");
    // Without a write or an erase the firmware simply runs on; the endings below belong to an
    // update.
    if (!wrote) return;
    switch (profile_.finish) {
    case FamilyProfile::Finish::Firmware: break;
    case FamilyProfile::Finish::InLoader: {
        // A time of zero starts the boot loader at once; otherwise the timer first makes sure the
        // same firmware run is still going on.
        if (profile_.selfFinishMs == 0) {
            startLoader(true);
            break;
        }
        const unsigned g = generation_;
        after(profile_.selfFinishMs, [this, g] {
            if (g == generation_ && mode_ == DeviceMode::Firmware) startLoader(true);
        });
        break;
    }
    case FamilyProfile::Finish::SaysRun:
        sayRun(generation_, profile_.restartBaud == profile_.requestBaud ? kRunTexts : kBriefRunTexts);
        break;
    case FamilyProfile::Finish::SaysReady: {
        const unsigned g = generation_;
        after(profile_.selfFinishMs, [this, g] { sayReady(g, kReadyTexts); });
        break;
    }
    }
}

// The firmware tells it runs again for a while, so a tool that has just reopened its port hears
// it. It says so at its boot loader's speed; where its requests come at another speed it says it
// only briefly, then listens for them.
void Device::sayRun(unsigned generation, unsigned left) {
    // Each call sends one text and sets up the next. With 8 texts they go out at 0 to 3,500 ms,
    // and the call at 4,000 ms returns the line to the request speed. A stale generation or
    // another mode ends the chain without touching the line.
    if (generation != generation_ || mode_ != DeviceMode::Firmware) return;
    const bool ownSpeed = profile_.restartBaud != profile_.requestBaud;
    if (left == 0) {
        if (ownSpeed) end_.listen({profile_.requestBaud, profile_.requestParity});
        return;
    }
    if (ownSpeed) end_.listen({profile_.restartBaud, SerialParity::None});
    replyNow({'r', 'u', 'n'});
    after(kRunEveryMs, [this, generation, left] { sayRun(generation, left - 1); });
}

// The boot loader finished the update: it says so at its restart speed, then starts as after
// a power-up.
void Device::sayReady(unsigned generation, unsigned left) {
    // Works as `sayRun` does, but ends in the boot loader: six texts half a second apart, then the
    // start 3 s after the first.
    if (generation != generation_ || mode_ != DeviceMode::Firmware) return;
    if (left == 0) {
        startLoader(true);
        return;
    }
    end_.listen({profile_.restartBaud, SerialParity::None});
    replyNow({'r', 'd', 'y'});
    after(kRunEveryMs, [this, generation, left] { sayReady(generation, left - 1); });
}

void Device::adoptKnownFirmware() {
    for (std::size_t i = 0; i < processors_.size(); ++i) {
        DeviceProcessor& proc = processors_[i];
        if (!proc.written) continue;
        // The mark goes even when no known image matches; the memory then stays as written and the
        // record as it was.
        proc.written = false;
        // The first known firmware whose blocks the memory holds; two may share them.
        for (const Bytes& image : config_.knownImages)
            if (adoptImage(i, image)) break;
    }
}

// Tries one known image against one processor. Sizes are tested before contents, so the comparison
// does not run past a short image, and a mismatch changes nothing.
bool Device::adoptImage(std::size_t index, const Bytes& image) {
    DeviceProcessor& proc = processors_[index];
    switch (config_.kind) {
    case EntryKind::Sized: {
        const auto from = static_cast<std::ptrdiff_t>(proc.map.programStart());
        const auto to = static_cast<std::ptrdiff_t>(proc.map.programBytes());
        if (index != 0 || image.size() != proc.memory.size() ||
            !std::equal(image.begin() + from, image.begin() + to, proc.memory.begin() + from))
            return false;
        // Only the program range had to match, but the whole image is taken over, so bytes outside
        // that range come from it too. Its last seven bytes become the option bytes.
        proc.memory = image;
        options_ = {};
        std::copy(image.end() - 7, image.end(), options_.begin());
        return true;
    }
    case EntryKind::Block:
        // The image must hold at least 68 bytes beyond the memory; the last 64 of them become the
        // record.
        if (index != 0 || image.size() < proc.memory.size() + 68 ||
            !std::equal(proc.memory.begin(), proc.memory.end(), image.begin()))
            return false;
        proc.record.assign(image.end() - 64, image.end());
        return true;
    case EntryKind::PartTable: {
        // Each part has a 128-byte entry at the front of the image, so part 2's begins at 256. Its
        // first four bytes, low byte first, say where the part's data lies, and its second half is
        // the part's record.
        const std::size_t desc = 128 * index;
        if (image.size() < desc + 128) return false;
        const std::uint32_t offset = std::uint32_t(image[desc]) | std::uint32_t(image[desc + 1]) << 8 |
                                     std::uint32_t(image[desc + 2]) << 16 | std::uint32_t(image[desc + 3]) << 24;
        if (offset + proc.memory.size() > image.size() ||
            !std::equal(proc.memory.begin(), proc.memory.end(), image.begin() + offset))
            return false;
        proc.record.assign(image.begin() + static_cast<std::ptrdiff_t>(desc + 64),
                           image.begin() + static_cast<std::ptrdiff_t>(desc + 128));
        return true;
    }
    }
    return false;
}

// Returns true once it has answered and false to leave the command to `command`. It reads the code
// byte straight away, so the packet must not be empty.
bool Device::optionCommand(const Bytes& p) {
    const std::uint8_t c = p[0];
    const std::size_t n = p.size();
    const std::uint32_t size = storedSize();
    const OptionGroup group = groupOf(size);
    const bool oldModule = config_.module.version < "2.00";

    if (n == 1 && c == 0xDD) {
        Bytes r{'R', 'E', 'G'};
        r.insert(r.end(), config_.module.optionWord.begin(), config_.module.optionWord.end());
        r.push_back(0xAA);
        reply(std::move(r));
        return true;
    }
    if (n == 17 && c == 0xDD) {
        // "REG", the eight bytes of the word, AA, and the answer mixed from what this loader
        // sent after the previous update; a wrong answer leaves the region as it was.
        const RegionUpdateConstants& k = constants_.regionUpdate;
        // The arithmetic wraps at 32 bits. `regionReply_` starts at 0, so the first update's
        // answer is mixed from 0.
        std::uint32_t mixed = (regionReply_ ^ k.answerSeed) * k.answerMultiplier + k.answerAddend;
        mixed ^= mixed >> 13;
        const std::uint32_t answer = std::uint32_t(p[13]) << 24 | std::uint32_t(p[14]) << 16 |
                                     std::uint32_t(p[15]) << 8 | p[16];
        if (p[1] == 'R' && p[2] == 'E' && p[3] == 'G' && p[12] == 0xAA && answer == mixed) {
            std::copy(p.begin() + 4, p.begin() + 12, config_.module.optionWord.begin());
            ++counters_.regionWrites;
            status("option region written");
        }
        // A new number is drawn and sent whether or not the update was taken, so the reply does
        // not tell which it was, and the next answer has to be mixed from this number.
        regionReply_ = random32();
        reply({static_cast<std::uint8_t>(regionReply_ >> 24), static_cast<std::uint8_t>(regionReply_ >> 16),
               static_cast<std::uint8_t>(regionReply_ >> 8), static_cast<std::uint8_t>(regionReply_)});
        return true;
    }
    if (n == 1 && c == '5') {
        if (size == 28'676 || size == 57'348) reply({0x05, 0xAE, 0x82});
        else if (group == OptionGroup::A || group == OptionGroup::APrime)
            reply(optionReadReply(group == OptionGroup::A, protection_, options_));
        else refuse();
        return true;
    }
    if (n == 2 && c == '4' && (group == OptionGroup::A || group == OptionGroup::APrime)) {
        protection_ = p[1]; // "4" and the new protection byte
        ack();
        return true;
    }
    if (c == '3' && (n == 15 || n == 8) && (group == OptionGroup::A || group == OptionGroup::APrime)) {
        // The two groups open in opposite ways: after "4" with AA, group A takes option bytes and
        // group A' refuses them; after any other value it is the reverse.
        if (group == OptionGroup::A ? protection_ != 0xAA : protection_ == 0xAA) {
            refuse();
            return true;
        }
        // In the 15-byte form the option bytes are at 1, 3, 5 up to 13 and the bytes between are
        // not read; in the 8-byte form they follow one another from 1 to 7.
        const std::size_t stride = n == 15 ? 2 : 1;
        for (std::size_t i = 0; i < 7; ++i) options_[i] = p[1 + stride * i];
        ack();
        return true;
    }
    if (n == 7 && c == '1') {
        const auto& k = constants_;
        // If neither group's first unlock is configured, any seven-byte "1" is acknowledged;
        // otherwise it must equal one of the four.
        const bool known = (k.optionUnlockA1.empty() && k.optionUnlockAPrime1.empty()) || p == k.optionUnlockA1 ||
                           p == k.optionUnlockA2 || p == k.optionUnlockAPrime1 || p == k.optionUnlockAPrime2;
        if (known) ack();
        else refuse();
        return true;
    }
    if (group == OptionGroup::B && n == 1 && (c == 0xB1 || c == 0xA0)) {
        if (c == 0xB1) reply({groupB_[0], groupB_[2]});
        else reply({groupB_[0], groupB_[1], groupB_[2]});
        return true;
    }
    if (group == OptionGroup::B && n == 1 && (c == 0xA1 || c == 0xA2 || c == 0xA3 || c == 0xB2 || c == 0xB3)) {
        // The code alone says which register is set and to what. A1 and B2 share the first
        // register, A3 and B3 the third; the second is reached only by A2.
        if (c == 0xA1 || c == 0xB2) groupB_[0] = 0x01;
        if (c == 0xA2) groupB_[1] = 0xF8;
        if (c == 0xA3 || c == 0xB3) groupB_[2] = size == 261956 ? 0xFC : 0xF8;
        (void)oldModule;
        ack();
        return true;
    }
    if (group == OptionGroup::C && n == 1 && c == 0xB0) {
        reply(Bytes(groupC_.begin(), groupC_.end()));
        return true;
    }
    if (group == OptionGroup::C && n == 23 && c == 0xB1) {
        // The 22 bytes after the code are not read: the registers take these fixed values whatever
        // was sent.
        groupC_ = {0xD9, 0x02, 0xFF, 0xFF, 0xFF, 0xFC};
        ack();
        // The new protection takes effect in a restart straight into the boot loader.
        after(50, [this] { powerCycle(); });
        return true;
    }
    if (group == OptionGroup::D && n == 1 && c == 0xA4) {
        if (groupDProtected_) refuse();
        else ack();
        return true;
    }
    // With no sequence configured, any nine-byte command that gets this far lifts the protection,
    // but only while it is on. Nine-byte "(" and "T" do not get here, as `command` answers them
    // earlier.
    if (group == OptionGroup::D && n == 9 &&
        (constants_.groupDUnprotect.empty() ? groupDProtected_ : p == constants_.groupDUnprotect)) {
        groupDProtected_ = false;
        ack();
        return true;
    }
    return false;
}

} // namespace isp::sim
