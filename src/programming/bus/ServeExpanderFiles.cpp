#include "programming/bus/ServeExpanderFiles.h"

#include <algorithm>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "firmware/InfoRecord.h"
#include "link/session/Pump.h"
#include "link/session/ReceiveByte.h"
#include "link/session/SendFrame.h"
#include "programming/bus/ExpanderFileRequest.h"
#include "programming/bus/ExpanderFileSlots.h"
#include "programming/run/Tool.h"
#include "programming/run/WorkingFolder.h"

namespace isp {
namespace {

constexpr std::uint64_t kMaxFileSize = 16u * 1024 * 1024;
/// Renewed on every pass: the server never times out, only the Stop command ends it.
constexpr std::uint32_t kPassTimeoutMs = 10'000;
constexpr std::size_t kMaxRequestText = 255;
/// Firmware files carry their information record here; shorter files are not looked into.
constexpr std::size_t kRecordOffset = 64;
constexpr std::size_t kRecordFileMinimum = 384;
constexpr std::uint8_t kRecordKindShown = 3;
constexpr std::size_t kRecordNameWidth = 15;

constexpr std::string_view kNoSpace = "no space in buffer";
constexpr std::string_view kNotFound = "not found";

/// Control characters of a text from the line would drive the operator's terminal: shown as '?'.
std::string shown(std::string text) {
    for (char& c : text)
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = '?';
    return text;
}

class FileServer {
public:
    explicit FileServer(Tool& tool) : tool_(tool), folder_(tool.settings.fileServer.folder) {}

    void run() {
        tool_.link.markerFlag = false;
        while (!tool_.run.timedOut) {
            tool_.run.timeoutMs = kPassTimeoutMs;
            if (const auto request = parseFileRequest(collect())) answer(*request);
            // The countdown is armed afresh every pass and must never run out: wake before.
            Pump(tool_, Wake::countdownBelow(2));
        }
    }

private:
    /// The reply bytes waiting now: one request, when the panel sent a well-formed frame.
    std::vector<std::uint8_t> collect() {
        std::vector<std::uint8_t> text;
        std::uint8_t b = 0;
        while (text.size() < kMaxRequestText && ReceiveByte(tool_, b)) text.push_back(b);
        return text;
    }

    void answer(const ExpanderFileRequest& request) {
        TAMStatus& console = tool_.console;
        const bool anew = request.name != lastName_;
        if (anew) {
            console.AMadd(shown(request.name));
            lastName_ = request.name;
        }
        FileSlot* slot = slots_.find(request.name);
        if (slot != nullptr && anew) slot->sent = 0;
        if (slot == nullptr) {
            slot = slots_.firstFree();
            if (slot == nullptr) {
                console.AMstatus(kNoSpace, 0, AttrBoldRed);
                send(fileReply(0, 0, 0, {}));
                return;
            }
            open(*slot, request.name);
        }
        if (anew) announce(*slot);
        send(fileReply(request.offset, request.count, slot->size, slot->data));

        // Only bytes that went out count: a request answered with the header alone moves
        // nothing, so the percentage never claims a piece the panel did not get.
        if (slot->status != FileSlotStatus::Loaded ||
            !replyCarriesData(request.offset, request.count, slot->size, slot->data.size()))
            return;
        slot->sent = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{slot->sent} + request.count, slot->size));
        console.AMstatus(std::to_string(std::uint64_t{slot->sent} * 100 / slot->size) + "% of " +
                             std::to_string(slot->size) + " bytes",
                         0, AttrNormal);
    }

    void open(FileSlot& slot, const std::string& name) {
        slot = FileSlot{name, 0, 0, FileSlotStatus::Loaded, {}};
        FolderFile file = folder_.load(name, kMaxFileSize);
        switch (file.status) {
        case FolderFile::Status::Loaded:
            slot.data = std::move(file.data);
            slot.size = static_cast<std::uint32_t>(slot.data.size());
            break;
        case FolderFile::Status::TooLarge:
            // Answered with its size and no data, so the panel learns why it gets nothing.
            slot.status = FileSlotStatus::TooLarge;
            slot.size = static_cast<std::uint32_t>(std::min<std::uint64_t>(file.size, std::numeric_limits<std::uint32_t>::max()));
            tool_.console.AMstatus(kNoSpace, 0, AttrBoldRed);
            break;
        case FolderFile::Status::NotFound:
            slot.status = FileSlotStatus::NotFound;
            tool_.console.AMstatus(kNotFound, 0, AttrBoldRed);
            break;
        }
    }

    /// The file's line: the firmware version it carries, then what became of it.
    void announce(const FileSlot& slot) {
        TAMStatus& console = tool_.console;
        if (slot.data.size() >= kRecordFileMinimum) showRecord(slot);
        switch (slot.status) {
        case FileSlotStatus::TooLarge: console.AMstatus(kNoSpace, 0, AttrBoldRed); break;
        case FileSlotStatus::NotFound: console.AMstatus(kNotFound, 0, AttrBoldRed); break;
        case FileSlotStatus::Loaded: console.AMstatus(std::to_string(slot.size) + " bytes", 0, AttrNormal); break;
        }
    }

    void showRecord(const FileSlot& slot) {
        const std::span<const std::uint8_t, kRecordSize> record(slot.data.data() + kRecordOffset, kRecordSize);
        if (record[0] != kRecordKindShown) return;
        const RecordResult parsed = parseInfoRecord(record);
        if (parsed.versionRecord.size() < 2 || static_cast<VersionMark>(parsed.versionRecord[1]) != VersionMark::Valid) return;
        std::string text = shown(parsed.versionRecord.substr(2));
        while (!text.empty() && text.back() == ' ') text.pop_back();
        std::string name = shown(slot.name);
        if (name.size() < kRecordNameWidth) name.resize(kRecordNameWidth, ' ');
        tool_.console.AMrep(name + "v" + text);
    }

    void send(const std::vector<std::uint8_t>& reply) { SendFrame(tool_, reply, 0); }

    Tool& tool_;
    WorkingFolder folder_;
    ExpanderFileSlots slots_;
    std::string lastName_;
};

} // namespace

void ServeExpanderFiles(Tool& tool) { FileServer(tool).run(); }

} // namespace isp
