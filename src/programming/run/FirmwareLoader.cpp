/*
 * Makes one firmware image current and, during the start-up scan, builds the library that later
 * loads draw on. OpenFile takes the bytes from a named resource, a stored image, the entries read
 * ahead or the executable itself, then identifies them, settles the device type, sets the presence
 * flag and chooses the label. `run.choice.firmwareIndex` carries the outcome back: 0 tells the
 * scan to stop. The presence flags add up over the loads, so the label can describe the whole set
 * found so far. Until `libraryScanned` is set, a load that gets through is also recorded in the
 * library.
 */
#include "programming/run/FirmwareLoader.h"

#include <algorithm>
#include <iterator>
#include <memory>

#include "devices/DeviceCatalogue.h"
#include "firmware/ByteSource.h"
#include "firmware/ContainerReader.h"
#include "firmware/ExecutableEnd.h"
#include "firmware/FirmwareTexts.h"
#include "firmware/InfoRecord.h"
#include "link/TextOperations.h"
#include "programming/run/Tool.h"

namespace isp {
namespace {

void setLabel(Tool& tool, std::string text) {
    // While frozen, both the stored label and the shown one stay as they are, so they cannot drift
    // apart.
    if (tool.run.choice.labelFrozen) return;
    tool.firmware.versionLabel = std::move(text);
    tool.op.setVersionLabel(tool.firmware.versionLabel);
}

CipherSeeds seeds(const Tool& tool) {
    return {tool.settings.firmware.imageKeySeed, tool.settings.firmware.checkSeed};
}


/// Old modem firmware (before 13 2012-03-01) drives only the older modem chip.
void shortenModemName(std::string& display, const FirmwareImage& image) {
    // "SIM300" takes 6 characters and "/SIM900" the 7 after it, so the erase below leaves
    // "SIM300".
    const auto at = display.find("SIM300/SIM900");
    if (at == std::string::npos || image.mark() != VersionMark::Valid) return;
    // Compared as text, the two leading digits before the date. A record of 4 characters or fewer
    // gives an empty string, which sorts first and so counts as old.
    const std::string dated = image.versionRecord.size() > 4 ? image.versionRecord.substr(4, 13) : std::string();
    if (dated < std::string("13 2012-03-01")) display.erase(at + 6, 7);
}

/// The version label for the presence flags now set; rules in order, first match wins.
void updateLabel(Tool& tool, const std::string& display, const std::string& version, bool fromSlot) {
    auto& p = tool.firmware.presence;
    auto& run = tool.run;
    if (run.choice.labelFrozen) return;
    const std::string crlf = "\r\n";
    auto caption = [&](std::string_view c) { return std::string(c) + crlf + version; };
    // Type 199 alone does not count here and falls through to the rules below.
    if (p.anyExpanderExcept(199)) {
        tool.op.setInfoButtonVisible(true);
        setLabel(tool, "NORVANT expanders (RS-485)");
    } else if (fromSlot) {
        setLabel(tool, display);
    } else if (p.any(PresenceGroup::B)) {
        setLabel(tool, caption("MIRAVELD"));
        // The freeze has to follow setLabel, which ignores its text once the label is frozen. The
        // branches below keep the same order.
        if (p.isSet(148)) run.choice.labelFrozen = true;
    } else if (p.any(PresenceGroup::C)) {
        setLabel(tool, caption("DUNOR Plus firmware"));
        run.choice.labelFrozen = true;
    } else if (p.any(PresenceGroup::D)) {
        tool.op.setInfoButtonVisible(true);
        setLabel(tool, caption(DeviceCatalogue::kCaptionGroupD));
        run.choice.labelFrozen = true;
    } else if (p.any(PresenceGroup::E)) {
        tool.op.setInfoButtonVisible(true);
        setLabel(tool, std::string(DeviceCatalogue::kCaptionGroupD) + " (915 MHz)" + crlf + version);
        run.choice.labelFrozen = true;
    } else if (p.any(PresenceGroup::F)) {
        setLabel(tool, caption(DeviceCatalogue::kCaptionGroupF));
        run.choice.labelFrozen = true;
    } else if (p.any(PresenceGroup::G)) {
        tool.op.setInfoButtonVisible(true);
        setLabel(tool, caption(DeviceCatalogue::kCaptionGroupG));
        if (p.isSet(105)) run.choice.labelFrozen = true;
    } else if (p.any(PresenceGroup::H)) {
        setLabel(tool, caption(DeviceCatalogue::kCaptionGroupH));
        run.choice.labelFrozen = true;
    } else {
        setLabel(tool, display);
    }
}

/// Equal texts keep their order.
void sortList(std::vector<FirmwareListEntry>& list) {
    std::stable_sort(list.begin(), list.end(),
                     [](const FirmwareListEntry& a, const FirmwareListEntry& b) { return a.text < b.text; });
}

/// An image's data: where the start-up scan read it, else the working image's own.
std::span<const std::uint8_t> imageBytes(const FirmwareImage& image, const SharedBytes& scanned) {
    return scanned.empty() ? std::span<const std::uint8_t>(image.data) : scanned.span();
}

/// Start-up scan only: keep the image, list it, and refuse a second image of one type.
/// `scanned` holds the image's bytes as the scan read them, when it read them ahead.
void recordInLibrary(Tool& tool, std::string display, bool duplicate, bool kept, const SharedBytes& scanned) {
    auto& fw = tool.firmware;
    if (kept) {
        if (fw.store.size() >= FirmwareLibrary::kCapacity) {
            tool.endApplication(texts::kNoSpace);
        } else {
            fw.store.push_back({scanned.empty() ? SharedBytes::copyOf(fw.image.data) : scanned, fw.image.storedLength,
                                tool.run.choice.firmwareType, fw.image.kind});
        }
    }
    removeFirstLineBreak(display);
    if (fw.list.size() >= FirmwareLibrary::kCapacity) {
        tool.endApplication(texts::kNoSpace);
    } else {
        std::string tag;
        if (fw.image.kind == EntryKind::Block) {
            const std::span<const std::uint8_t> bytes = imageBytes(fw.image, scanned);
            // The tag is the four bytes that start 72 before the end of the stored length: for a
            // length of 1000, bytes 928 to 931.
            const std::size_t at = static_cast<std::size_t>(fw.image.storedLength) - 72;
            for (std::size_t i = at; i < at + 4; ++i) tag.push_back(static_cast<char>(byteAtOrZero(bytes, i)));
        }
        fw.list.push_back({display + fw.chipSuffix, tag});
        sortList(fw.list);
    }
    // Reported last, after the store and the list have been dealt with.
    if (duplicate) tool.endApplication(texts::kDoublyDefined);
}

} // namespace


std::uint16_t chooseDevice(Tool& tool) {
    ChoiceRequest request{"Choose device", "Unknown firmware in file. Please choose device to continue.", {}};
    for (std::uint16_t code = 1; code <= 512; ++code)
        if (auto entry = DeviceCatalogue::find(code))
            request.items.push_back({std::string(entry->name) + std::string(entry->chipSuffix), code});
    // The answer is an index into the sorted list, so sorting must come before asking. The tag
    // keeps each type code with its text.
    sortChoiceItems(request.items);
    // Accepting without a usable selection asks again. Codes start at 1, which leaves 0 free to
    // mean cancelled.
    for (;;) {
        const ChoiceAnswer answer = tool.op.choose(request);
        if (!answer.accepted) return 0;
        if (answer.selected && *answer.selected < request.items.size())
            return static_cast<std::uint16_t>(request.items[*answer.selected].tag);
    }
}

void OpenFile(Tool& tool, std::string_view resourceName, std::int32_t resourceLength, std::uint16_t requestedType) {
    auto& run = tool.run;
    auto& fw = tool.firmware;
    FirmwareImage& image = fw.image;

    // The working image keeps its memory from one load to the next.
    std::vector<std::uint8_t> buffer = std::move(image.data);
    buffer.clear();
    // From here the previous image is gone, even when the load returns early because there is no
    // such entry.
    image = FirmwareImage{};
    image.data = std::move(buffer);
    SharedBytes scanned;
    bool failed = false;
    bool fromSlot = false;

    if (!resourceName.empty()) {
        run.deviceType = 0;
        setLabel(tool, "");
        run.choice.firmwarePath.clear();
        run.choice.cardAddress = 255;
        image.storedLength = resourceLength;
        image.kind = EntryKind::Sized;
        const auto bytes = tool.resources ? tool.resources->find(resourceName) : std::nullopt;
        const auto length = static_cast<std::uint32_t>(resourceLength);
        // The signed test also catches a negative length, which would become a huge number once
        // cast to unsigned.
        failed = resourceLength < 4 || !storedLengthValid(EntryKind::Sized, length) || !bytes;
        if (!failed) {
            // The resource holds the stored bytes only: no marker, no length field.
            MemoryByteSource source(*bytes);
            failed = readStored(source, EntryLocation{0, 0, length, EntryKind::Sized}, seeds(tool), image.data) !=
                     ReadFault::None;
        }
    } else {
        // After the scan, a request for type 0 means the default type. During the scan it stays 0,
        // so the entry is picked by `firmwareIndex`.
        if (run.choice.libraryScanned && requestedType == 0)
            requestedType = lastPresent(fw.presence, defaultTypeOrder());
        std::optional<std::size_t> slot;
        if (requestedType != 0) {
            // There is no break, so the last match wins. In overwrite mode every stored image
            // matches, which selects the last one in the store.
            for (std::size_t i = 0; i < fw.store.size(); ++i)
                if (fw.store[i].deviceType == requestedType || run.choice.overwriteMode) slot = i;
            if (!slot) failed = true;
            // An index past the store counts as a missing entry even for a request by type: with 3
            // stored images, index 4 ends the load here.
            if (run.choice.firmwareIndex > fw.store.size()) {
                run.choice.firmwareIndex = 0;
                return;
            }
        }
        run.choice.cardAddress = 255;

        std::unique_ptr<FileByteSource> exe;
        std::optional<EntryLocation> entry;
        ReadEntry* ahead = nullptr;
        if (!slot && run.choice.firmwareIndex != 0 && !fw.readAhead.empty()) {
            if (run.choice.firmwareIndex > fw.readAhead.size()) {
                run.choice.firmwareIndex = 0;
                return;
            }
            // The index is 1-based, so entry 3 is `readAhead[2]`. One past the last entry was
            // turned into 0 above, which ends the scan's loop.
            ahead = &fw.readAhead[run.choice.firmwareIndex - 1];
            entry = ahead->location;
        } else if (!slot) {
            exe = FileByteSource::open(tool.executablePath);
            if (!exe) {
                failed = true;
            } else if (run.choice.firmwareIndex != 0) {
                bool readFailed = false;
                entry = findEntry(*exe, executableImageEnd(*exe), run.choice.firmwareIndex, &readFailed);
                // A file that cannot be read is an error to show, not the end of the entries.
                if (readFailed) {
                    failed = true;
                } else if (!entry) {
                    run.choice.firmwareIndex = 0;
                    return;
                }
            }
        }
        // Cleared only after the early returns, so a missing entry leaves the types and the label
        // of the last load in place.
        run.deviceType = 0;
        run.choice.firmwareType = 0;
        setLabel(tool, "");

        if (slot) {
            const StoredImage& s = fw.store[*slot];
            image.storedLength = s.storedLength;
            image.kind = s.kind;
        } else if (entry) {
            image.storedLength = static_cast<std::int32_t>(entry->storedLength);
            image.kind = entry->kind;
        }
        const auto length = static_cast<std::uint32_t>(image.storedLength);
        if (!storedLengthValid(image.kind, length)) failed = true;
        if (slot) {
            image.data.assign(fw.store[*slot].data.begin(), fw.store[*slot].data.end());
            fromSlot = true;
        } else if (!failed && ahead != nullptr) {
            // Identified and kept where the scan read it: the working image stays empty.
            scanned = ahead->data;
            // A fault met while reading ahead counts only now, when its entry is loaded, so the
            // entries before it still get through.
            failed = ahead->fault != ReadFault::None;
        } else if (!failed) {
            failed = readStored(*exe, *entry, seeds(tool), image.data) != ReadFault::None;
        }
    }

    // Index 0 also ends the start-up scan, so entries after a failed one are not loaded.
    if (failed) {
        run.choice.firmwareIndex = 0;
        setLabel(tool, std::string(texts::kFileReadError));
        return;
    }
    if (image.kind == EntryKind::Sized) image.layout = static_cast<std::uint32_t>(image.storedLength) - 4;

    identifyImage(image, imageBytes(image, scanned), tool.legacyVersions);
    const std::string version = versionText(image);
    // Without a valid mark a container image keeps type 0, which leads to the device choice below.
    if (image.mark() == VersionMark::Valid) run.deviceType = run.choice.firmwareType = image.deviceType;

    // The slot search above still needed the mode as the previous load left it, so it is cleared
    // only here.
    run.choice.overwriteMode = false;
    if (!tool.args.empty() && UpperCase(tool.args[0]) == "OVERWRITE" && serviceModeEnabled(tool.settings)) {
        // While no device has been chosen yet this is 0, so the operator is asked below and the
        // answer serves later overwrite loads.
        run.deviceType = run.choice.lastChosenType;
        run.choice.overwriteMode = true;
    }

    if (run.deviceType == 0) {
        const std::uint16_t chosen = chooseDevice(tool);
        // Cancelling keeps `firmwareIndex`, so a scan goes on to the next entry, but this image
        // gets no presence flag, store place or list entry.
        if (chosen == 0) return;
        run.deviceType = run.choice.lastChosenType = chosen;
    }

    // The lookup also fills `fw.chipSuffix`, which recordInLibrary appends to the list text.
    std::string display = catalogueLookup(run.deviceType, fw.chipSuffix) + "\r\n" + version;
    shortenModemName(display, image);

    const auto group = groupOf(run.choice.firmwareType);
    bool duplicate = false;
    // The flag must be set before updateLabel, whose rules read it. It follows the type the image
    // states, not one the operator chose.
    if (group) duplicate = fw.presence.set(run.choice.firmwareType);

    updateLabel(tool, display, version, fromSlot);

    if (!run.choice.libraryScanned)
        recordInLibrary(tool, display, duplicate, group && keptInSlot(*group), scanned);

    if (resourceName.empty()) run.choice.firmwarePath = tool.executablePath.string();
}

} // namespace isp
