#include "programming/UpdateExpanderGroup.h"

#include <bitset>
#include <string>
#include <vector>

#include "app/Tool.h"
#include "devices/DeviceTable.h"
#include "firmware/FirmwareLoader.h"
#include "link/CommandWithAck.h"
#include "link/DeviceAnswerLimit.h"
#include "link/SendAndCollect.h"
#include "link/SendFrame.h"
#include "link/WaitMs.h"
#include "programming/ExpanderScan.h"

namespace isp {
namespace {

constexpr std::uint8_t kPrepare[] = {0xF1, 0xAA};
constexpr std::uint8_t kErase = 0x8B;
constexpr std::uint8_t kBlockQuestion = 0xF2;
constexpr std::uint8_t kWriteBlock = 0x83;

constexpr unsigned kEraseWaits = 40;
constexpr std::uint32_t kEraseWaitMs = 200;
constexpr std::size_t kBlock = 128;
/// A block image ends with its 4-byte tag and 64-byte record, then the 4 check bytes.
constexpr std::int32_t kBlockImageTail = 72;
constexpr std::size_t kTrackedBlocks = 8192;
constexpr std::uint32_t kBlockPauseMs = 50;
constexpr std::uint32_t kSlowBlockPauseMs = 120;
constexpr std::size_t kBlockAnswerLength = 3;
constexpr std::uint32_t kReplyWaitMs = 500;
constexpr unsigned kRestartWaits = 60;
constexpr std::uint32_t kRestartWaitMs = 250;
constexpr std::uint32_t kSlowRestartWaitMs = 1000; ///< the range-scanned families start slower
constexpr std::size_t kTagLength = 4;
constexpr std::uint32_t kTagWaitMs = 6000;

using Addresses = std::bitset<ExpanderTable::kAddresses>;

bool slowRestart(std::uint16_t type) { return deviceTraits(type).rangeScanned; }

void setResult(Tool& tool, std::uint16_t address, ResultClass result) {
    tool.run.busResults[address] = static_cast<std::uint8_t>(result);
}

/// The first chosen item still to do, of `type` (any type when 0); nullptr when none is left.
const ExpanderItem* nextToDo(const Tool& tool, const Addresses& toDo, std::uint16_t type) {
    for (const ExpanderItem& item : tool.expanders.items)
        if (item.enabled && item.ticked && toDo.test(item.address) &&
            (type == 0 || tool.expanders.entries[item.address].type == type))
            return &item;
    return nullptr;
}

// A fixed wait cut into steps so that the progress display can move; the full time passes unless
// the run times out. Erasing takes 40 × 200 ms = 8 s, restarting 60 × 250 ms = 15 s, or 60 s for
// range-scanned types.
bool waitSteps(Tool& tool, unsigned count, std::uint32_t ms) {
    for (unsigned i = 0; i < count; ++i) {
        WaitMs(tool, ms, true);
        if (tool.run.timedOut) return false;
        tool.console.AMprogress(static_cast<std::int32_t>(i), static_cast<std::int32_t>(count - 1), 1);
    }
    tool.console.AMstatus("ok", 4, AttrNormal);
    return true;
}

bool prepare(Tool& tool, const std::vector<std::uint16_t>& group) {
    tool.console.AMadd("Preparing");
    for (std::size_t i = 0; i < group.size(); ++i) {
        tool.run.busAddress = group[i];
        tool.console.AMprogress(static_cast<std::int32_t>(i), static_cast<std::int32_t>(group.size() - 1), 1);
        CommandWithAck(tool, kPrepare, false, 0);
        if (tool.run.timedOut) return false;
    }
    tool.console.AMstatus("ok", 4, AttrNormal);
    return true;
}

bool sendBlock(Tool& tool, std::uint32_t block) {
    const FirmwareImage& image = tool.firmware.image;
    // Block 513 starts at 513 × 128 = 65664 = 0x010080, sent as 01 00 80, high byte first.
    const std::uint32_t at = block * kBlock;
    std::vector<std::uint8_t> frame = {kWriteBlock, static_cast<std::uint8_t>(at >> 16), static_cast<std::uint8_t>(at >> 8),
                                       static_cast<std::uint8_t>(at)};
    for (std::size_t i = 0; i < kBlock; ++i) frame.push_back(image.byteAt(at + i));
    // program has just pointed busAddress at the member it asked, so it must go back to the group,
    // or the block would be addressed to that expander alone.
    tool.run.busAddress = tool.run.groupAddress;
    SendFrame(tool, frame, 0);
    WaitMs(tool, tool.options.CBslow.on() ? kSlowBlockPauseMs : kBlockPauseMs, true);
    return !tool.run.timedOut;
}

/// Streams blocks to the group until every member of `type` has all of them. A member that
/// asks for the same blocks again and again takes none of them: an automatic run ends once no
/// member has moved on for the device answer limit.
bool program(Tool& tool, Addresses& toDo, std::uint16_t type) {
    const FirmwareImage& image = tool.firmware.image;
    // With 8264 stored bytes, (8264 - 72) / 128 gives 64 blocks, numbered 0 to 63. An image of
    // another kind, or one shorter than its tail, counts as 0 blocks, so a request for blocks is
    // then refused below.
    const std::uint32_t blocks =
        image.kind == EntryKind::Block && image.storedLength >= kBlockImageTail
            ? static_cast<std::uint32_t>((image.storedLength - kBlockImageTail) / static_cast<std::int32_t>(kBlock))
            : 0;
    std::bitset<kTrackedBlocks> sent;
    tool.console.AMadd("Programming");
    DeviceAnswerLimit limit(tool, "No progress of the expanders taking the blocks they ask for");
    std::vector<std::vector<std::uint8_t>> lastAnswer(ExpanderTable::kAddresses);
    while (const ExpanderItem* item = nextToDo(tool, toDo, type)) {
        tool.run.busAddress = item->address;
        const std::uint8_t question[] = {kBlockQuestion};
        const auto answer = SendAndCollect(tool, question, false, kBlockAnswerLength, true, kReplyWaitMs);
        if (tool.run.timedOut) return false;
        if (answer != lastAnswer[item->address]) limit.answered();
        else if (limit.exhausted()) return false;
        lastAnswer[item->address] = answer;
        // The answer is a block number, high byte first, and a count: 01 02 03 asks for blocks
        // 258, 259 and 260, which needs an image of at least 261 blocks. A count of 0 means the
        // member wants nothing more, and it is marked Written.
        std::uint32_t block = static_cast<std::uint32_t>(answer[0] << 8 | answer[1]);
        const unsigned wanted = answer[2];
        if (wanted == 0 || block + wanted > blocks) {
            // A block the image does not have cannot be given: that expander is not updated.
            toDo.reset(item->address);
            setResult(tool, item->address, wanted == 0 ? ResultClass::Written : ResultClass::UpdateFailed);
            continue;
        }
        for (unsigned k = 0; k < wanted; ++k, ++block) {
            // The bitset serves the progress display alone and counts a block once even when it is
            // sent again for another member; blocks from 8192 on are still sent but not counted.
            if (block < kTrackedBlocks) sent.set(block);
            tool.console.AMprogress(static_cast<std::int32_t>(sent.count()), static_cast<std::int32_t>(blocks), 1);
            if (!sendBlock(tool, block)) return false;
        }
    }
    tool.console.AMstatus("ok", 4, AttrNormal);
    return true;
}

// The first 4 bytes of the image's tail are the tag expected from each member. A mismatch turns
// the result into UpdateFailed, but a match changes nothing, so a member that failed in program
// stays failed.
bool verify(Tool& tool, const Addresses& group) {
    const FirmwareImage& image = tool.firmware.image;
    std::vector<std::uint8_t> tag;
    for (std::size_t i = 0; i < kTagLength; ++i)
        tag.push_back(image.byteAt(static_cast<std::size_t>(image.storedLength - kBlockImageTail) + i));
    tool.console.AMadd("Verifying");
    const auto members = static_cast<std::int32_t>(group.count());
    std::int32_t i = 0;
    for (std::size_t a = 0; a < ExpanderTable::kAddresses; ++a) {
        if (!group.test(a)) continue;
        tool.run.busAddress = static_cast<std::uint16_t>(a);
        tool.console.AMprogress(i++, members - 1, 1);
        const std::uint8_t question[] = {bus::kTag};
        const auto reply = SendAndCollect(tool, question, false, kTagLength, true, kTagWaitMs);
        if (tool.run.timedOut) return false;
        if (reply != tag) setResult(tool, static_cast<std::uint16_t>(a), ResultClass::UpdateFailed);
    }
    tool.console.AMstatus("ok", 4, AttrNormal);
    return true;
}

} // namespace

void UpdateExpanderGroup(Tool& tool) {
    RunState& run = tool.run;
    Addresses toDo;
    for (const ExpanderItem& item : tool.expanders.items)
        if (item.enabled && item.ticked) {
            toDo.set(item.address);
            // Starting from NothingAttempted means that an early return leaves that value for
            // members not yet settled.
            setResult(tool, item.address, ResultClass::NothingAttempted);
        }

    while (const ExpanderItem* first = nextToDo(tool, toDo, 0)) {
        const std::uint16_t type = tool.expanders.entries[first->address].type;
        OpenFile(tool, "", 0, type);
        std::vector<std::uint16_t> members;
        Addresses group;
        for (const ExpanderItem& item : tool.expanders.items) {
            if (item.enabled && item.ticked && toDo.test(item.address) && tool.expanders.entries[item.address].type == type) {
                members.push_back(item.address);
                group.set(item.address);
            }
        }
        if (run.deviceType != type || tool.firmware.image.kind != EntryKind::Block) {
            // Only a block image can be streamed; the list enables only carried types, so
            // this is a container whose image for the type is of another kind.
            tool.console.AMadd("No block image for the expanders at hand");
            for (const std::uint16_t a : members) {
                setResult(tool, a, ResultClass::UpdateFailed);
                toDo.reset(a);
            }
            continue;
        }
        if (!prepare(tool, members)) return;
        tool.console.AMadd("Erasing");
        run.busAddress = run.groupAddress;
        const std::uint8_t erase[] = {kErase};
        SendFrame(tool, erase, 0);
        if (!waitSteps(tool, kEraseWaits, kEraseWaitMs)) return;
        if (!program(tool, toDo, type)) return;
        tool.console.AMadd("Restarting");
        // After program busAddress can still hold the last member asked; the restart must go to
        // the whole group.
        run.busAddress = run.groupAddress;
        const std::uint8_t restart[] = {bus::kRestart};
        SendFrame(tool, restart, 0);
        if (!waitSteps(tool, kRestartWaits, slowRestart(type) ? kSlowRestartWaitMs : kRestartWaitMs)) return;
        if (!verify(tool, group)) return;
    }
}

} // namespace isp
