#include "programming/DecideUpdate.h"

#include <optional>
#include <string>

#include "app/Confirm.h"
#include "app/Tool.h"
#include "devices/DeviceTable.h"
#include "firmware/DeviceCatalogue.h"
#include "firmware/FirmwareLoader.h"
#include "link/FrameKind.h"
#include "link/StartScrambling.h"
#include "programming/Compare_uP.h"
#include "programming/CurrentImageRecord.h"
#include "programming/IncreaseSpeed.h"
#include "programming/OptionRegisters.h"
#include "programming/ReadDeviceRecord.h"
#include "programming/ReplaceWithLegacyImage.h"
#include "programming/TypeConflict.h"
#include "programming/TypeSerial.h"
#include "programming/VersionLines.h"
#include "programming/VersionText.h"
#include "transport/PermissionExchange.h"

namespace isp {
namespace {

constexpr std::string_view kOlderQuestion = "Firmware version in file is older than in device.\n\nContinue ?";
constexpr std::string_view kConflict = "Versions conflict !!!";
constexpr std::string_view kLateVariantFirst = "1.09 2017-09-18";
constexpr std::size_t kDescribedVersion = 96; // characters of a version text the server is told

// Slots of run.promptMemory.
constexpr std::size_t kOlderSlot = 4, kOlderBusSlot = 3, kModuleSlot = 5, kSettingsSlot = 6, kContinueSlot = 8,
                      kContinueBusSlot = 7;

std::string productName(std::uint16_t type) {
    if (const auto entry = DeviceCatalogue::find(type)) return std::string(entry->name);
    return "??? (" + std::to_string(type) + ")";
}

/// Where a type-110 image gets its serial from.
enum class SerialSource { None, New, Device };

class Policy {
public:
    explicit Policy(Tool& tool) : tool_(tool), run_(tool.run), console_(tool.console) {}

    UpdateDecision decide() {
        run_.deviceRecord.clear();
        run_.hardwareRecord = initialVersionRecord();
        run_.hardwareType = 0;
        run_.hardwareLanguage = 0xFF;
        console_.AMadd("Firmware version in hardware");
        if (!ReadDeviceRecord(tool_)) return UpdateDecision::Stop;
        legacyClock24_ = run_.deviceClock24;
        if (!adjust()) return failed();
        ShowVersionTexts(tool_);
        if (conflict()) return refused();
        if (!olderImageAllowed()) return refused();
        if (image_.deviceType == 110) { // its image alone carries a serial of its type
            if (serial_ == SerialSource::New) WriteTypeSerial(tool_, NewTypeSerial(tool_));
            if (serial_ == SerialSource::Device) WriteTypeSerial(tool_, DeviceTypeSerial(tool_));
        }
        if (!IncreaseSpeed(tool_)) return run_.timedOut ? UpdateDecision::Stop : failed();
        if (run_.deviceType == 40 && run_.ispVersion < "109") { // its old modules take the legacy image
            ReplaceWithLegacyImage(tool_);
            if (tool_.firmware.image.data.empty()) return failed();
            image_ = CurrentImageRecord(tool_);
        }
        if (!updateNeededNow()) {
            const bool same = Compare_uP(tool_, "Comparing", false, 0, true);
            if (run_.timedOut) return UpdateDecision::Stop;
            if (same) {
                const std::uint8_t options = CheckOptionRegisters(tool_, false);
                if (run_.timedOut) return UpdateDecision::Stop;
                if (options != kOptionsDiffer) return sameFirmware();
                console_.AMstatus("need update", 4, AttrNormal);
            }
        }
        run_.exitCode = 4;
        if (run_.secondPass) return notTaken();
        if (!run_.autoMode && !run_.forceRestartEntry && !updateConfirmed()) return UpdateDecision::Refused;
        const bool languageChange = languageMismatch();
        if (languageChange || crossType_) {
            if (!permitted(languageChange)) {
                if (run_.timedOut) return UpdateDecision::Stop;
                console_.AMadd("");
                console_.AMstatus(crossType_ ? kConflict : "Language versions conflict !!!", 0, AttrBoldRed);
                return UpdateDecision::Refused;
            }
        }
        return UpdateDecision::Update;
    }

private:
    [[nodiscard]] VersionMark hardwareMark() const { return MarkOf(run_.hardwareRecord); }
    [[nodiscard]] VersionMark imageMark() const { return MarkOf(image_.versionRecord); }

    UpdateDecision refused() {
        run_.exitCode = 4;
        return UpdateDecision::Refused;
    }
    UpdateDecision failed() {
        run_.exitCode = 4;
        return UpdateDecision::Stop;
    }
    /// A device that finished the update by itself holds the image by now. One that still needs
    /// it did not take it: writing it again would only bring the run back here, for ever.
    UpdateDecision notTaken() {
        console_.AMadd("Update not taken by the device");
        console_.AMstatus("ERROR", 4, AttrBoldRed);
        return failed();
    }

    /// The device's record as the module reported it, and the image made for that device.
    bool adjust() {
        if (run_.ispType != 0) {
            run_.deviceClock24 = false;
            run_.hardwareType = run_.ispType;
            if (hardwareMark() == VersionMark::Valid) {
                run_.hardwareRecord[0] = static_cast<char>(run_.ispType & 0xFF);
            } else {
                run_.hardwareRecord = UnknownVersionRecord(run_.ispType);
                unknownVersion_ = true;
            }
        }
        // A module reached through another answers with the type of the one it is reached through.
        if (deviceTraits(run_.hardwareType).forwardsToModules && deviceTraits(run_.deviceType).reachedThroughModule)
            run_.hardwareType = run_.deviceType;
        // The image of the device's own type is current already: loading it again would give the
        // same image, or none for types never kept in the store (an expander programmed directly).
        if (tool_.firmware.presence.anySet() && run_.firmwareType != run_.hardwareType) {
            const bool frozen = run_.labelFrozen;
            run_.labelFrozen = false; // the label shows the image made for this device
            OpenFile(tool_, "", 0, run_.hardwareType);
            run_.labelFrozen = frozen;
            if (tool_.firmware.image.data.empty()) {
                console_.AMadd("Firmware for " + productName(run_.hardwareType));
                console_.AMstatus("not in file", 4, AttrBoldRed);
                return false;
            }
        }
        image_ = CurrentImageRecord(tool_);
        if (hardwareMark() == VersionMark::Valid && deviceTraits(run_.hardwareType).clock24Hardware)
            run_.deviceClock24 = true;
        if (imageMark() == VersionMark::Valid && deviceTraits(image_.deviceType).clock12Image)
            run_.deviceClock24 = false;
        return true;
    }

    bool conflict() {
        const std::uint16_t hw = run_.hardwareType;
        const std::uint16_t img = image_.deviceType;
        const bool hwLegacy = hardwareMark() == VersionMark::Legacy;
        const bool imgLegacy = imageMark() == VersionMark::Legacy;
        const bool moduleMissing = NeedsIspType(run_.deviceType) && run_.ispType == 0;
        bool found = moduleMissing;
        if ((moduleMissing || hardwareMark() == VersionMark::Valid || hwLegacy) && hw != 0 && img != 0) {
            switch (RuleForTypes(hw, img)) {
            case TypePairRule::Same:
            case TypePairRule::Allowed: break;
            case TypePairRule::SameKeepSerial: serial_ = SerialSource::Device; break;
            case TypePairRule::AllowedAnnounce:
                console_.AMadd(productName(img) + " firmware replaces " + productName(hw) + " firmware");
                break;
            case TypePairRule::CrossType: crossType_ = true; break;
            case TypePairRule::CrossTypeNewSerial:
                crossType_ = true;
                serial_ = SerialSource::New;
                break;
            case TypePairRule::Conflict: found = true; break;
            }
        }
        const std::string hwText = RecordText(run_.hardwareRecord);
        const std::string imgText = RecordText(image_.versionRecord);
        if (hwLegacy && imgLegacy && tool_.firmware.image.clock24MHz != legacyClock24_) found = true;
        // Types 44, 45 and the late 131 have conflicts of their own.
        if (((hwLegacy && img == 44) || (hw == 44 && imgLegacy)) && hwText.substr(0, 1) != imgText.substr(0, 1))
            found = true;
        if ((hwLegacy && img == 45) || (hw == 45 && imgLegacy)) found = true;
        if (hw == 131 && run_.lateVariant && imgText.substr(0, 15) < kLateVariantFirst) found = true;
        if (!found || run_.overwriteMode) return false;
        console_.AMadd("Hardware");
        console_.AMstatus(productName(hw), 0, AttrRed);
        console_.AMadd("Firmware for");
        console_.AMstatus(productName(img), 0, AttrRed);
        console_.AMadd("");
        console_.AMstatus(kConflict, 0, AttrBoldRed);
        return true;
    }

    /// Asks before an image older than the device's firmware; false when the answer is no.
    bool olderImageAllowed() {
        const std::string& hw = run_.hardwareRecord;
        const std::string& img = image_.versionRecord;
        const bool hwLegacy = hardwareMark() == VersionMark::Legacy, hwFull = hardwareMark() == VersionMark::Valid;
        const bool imgLegacy = imageMark() == VersionMark::Legacy, imgFull = imageMark() == VersionMark::Valid;
        if (!(run_.fullAuto && run_.restoreDefaultsAuto)) {
            fileOlder_ = (hwLegacy && imgLegacy && ShortVersion(hw) > ShortVersion(img)) ||
                         (hwFull && imgFull && ComparableVersion(hw) > ComparableVersion(img)) ||
                         (hwFull && imgLegacy) ||
                         (hwLegacy && imgFull && run_.ispVersion < "106" && ShortVersion(hw) > ShortVersion(img));
            if (unknownVersion_) fileOlder_ = false;
        }
        if (!fileOlder_ || run_.autoMode) return true;
        if (severalOnBus()) return Confirm(tool_, kOlderQuestion, 4, run_.promptMemory[kOlderBusSlot]);
        return askSingle(kOlderQuestion, 2, kOlderSlot);
    }

    [[nodiscard]] bool severalOnBus() const {
        return deviceTraits(MappedType(tool_, run_.deviceType)).onPanelBus && tool_.marks.busDevicesFound > 1;
    }

    /// A question about one device. A system programmed part after part (a module and those
    /// reached through it) is asked once per run, a part-table image once for all its parts.
    bool askSingle(std::string_view text, int kind, std::size_t slot) {
        RunMarks& marks = tool_.marks;
        const DeviceTraits& traits = deviceTraits(run_.deviceType);
        if ((traits.forwardsToModules || traits.reachedThroughModule) && marks.verified) return true;
        if (tool_.firmware.image.kind == EntryKind::PartTable && marks.partAnswer != 0) return marks.partAnswer == 'Y';
        const bool yes = Confirm(tool_, text, kind, run_.promptMemory[slot]);
        marks.partAnswer = yes ? 'Y' : 'N';
        return yes;
    }

    /// Versions that differ need no look at the memory.
    [[nodiscard]] bool updateNeededNow() const {
        const std::string& hw = run_.hardwareRecord;
        const std::string& img = image_.versionRecord;
        const bool hwLegacy = hardwareMark() == VersionMark::Legacy, hwFull = hardwareMark() == VersionMark::Valid;
        const bool imgLegacy = imageMark() == VersionMark::Legacy, imgFull = imageMark() == VersionMark::Valid;
        return (hwLegacy && imgLegacy && ShortVersion(hw) != ShortVersion(img)) ||
               (hwFull && imgFull && ComparableVersion(hw) != ComparableVersion(img)) || (hwFull && imgLegacy) ||
               (hwLegacy && imgFull && run_.ispVersion >= "106");
    }

    UpdateDecision sameFirmware() {
        run_.exitCode = 5 + 256 * static_cast<std::uint32_t>(run_.optionLetter);
        if (!deviceTraits(run_.deviceType).forwardsToModules) return UpdateDecision::Same;
        const auto& presence = tool_.firmware.presence;
        // The companions the container may carry for the modules they are reached through, 100 first.
        const std::uint16_t companion = presence.isSet(100) ? 100 : presence.isSet(39) ? 39 : 0;
        if (companion == 0) return UpdateDecision::Same;
        OpenFile(tool_, "", 0, companion);
        tool_.marks.firstPass = false;
        tool_.marks.companionLoaded = true;
        return UpdateDecision::CompanionLoaded;
    }

    bool updateConfirmed() {
        if (tool_.marks.moduleUpdateAdvised)
            return Confirm(tool_, "ISP module should be updated.  Continue ?", 1, run_.promptMemory[kModuleSlot]);
        const std::string hwVersion = ShortVersion(run_.hardwareRecord);
        // Type 50 loses its settings when it is updated from 1.00.
        if (run_.deviceType == 50 && hwVersion == "1.00" && hwVersion != ShortVersion(image_.versionRecord))
            return Confirm(tool_, "Updating firmware will result in settings loss.  Continue ?", 1,
                           run_.promptMemory[kSettingsSlot]);
        if (fileOlder_) return true;
        if (severalOnBus()) return Confirm(tool_, "Continue ?", 3, run_.promptMemory[kContinueBusSlot]);
        return askSingle("Continue ?", 1, kContinueSlot);
    }

    /// The image's language differs from what the device or its module reports, beyond the
    /// variants of one language family.
    [[nodiscard]] bool languageMismatch() const {
        const std::uint8_t image = image_.language, hardware = run_.hardwareLanguage, module = run_.ispLanguage;
        const bool mismatch = (hardware != 0xFF && hardware != image) || (module != 0xFF && module != image);
        auto bothIn = [&](std::uint8_t a, std::uint8_t b) {
            return (image == a || image == b) && (hardware == a || hardware == b);
        };
        return mismatch && !bothIn(2, 3) && !bothIn(9, 15);
    }

    /// The permission server's consent to a change of language or type. A cross-type update
    /// may always ask; a change of language only on a service station, where "ISS.txt" may
    /// name the server. The boot loader's link is agreed again after each attempt, as it may
    /// have waited seconds for the answer.
    bool permitted(bool languageChange) {
        if (languageChange && !serviceModeEnabled(tool_.settings)) return false;
        const std::string device = description(run_.hardwareType, run_.hardwareRecord);
        const std::string firmware = description(image_.deviceType, image_.versionRecord);
        return UpdateRequest(tool_, device, firmware, languageChange, [this] { StartScrambling(tool_); });
    }

    /// A product and its version as the permission server reads them.
    static std::string description(std::uint16_t type, const std::string& record) {
        return productName(type) + " v" + RecordText(record).substr(0, kDescribedVersion);
    }

    Tool& tool_;
    RunState& run_;
    TAMStatus& console_;
    RecordResult image_;
    bool legacyClock24_ = false;
    bool unknownVersion_ = false;
    bool crossType_ = false;
    bool fileOlder_ = false;
    SerialSource serial_ = SerialSource::None;
};

} // namespace

UpdateDecision DecideUpdate(Tool& tool) { return Policy(tool).decide(); }

} // namespace isp
