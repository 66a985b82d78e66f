#include "programming/run/LibraryScan.h"

#include <cstdio>

#include "devices/DeviceCatalogue.h"
#include "firmware/ByteSource.h"
#include "firmware/ExecutableEnd.h"
#include "firmware/FirmwareTexts.h"
#include "programming/run/FirmwareLoader.h"
#include "programming/run/Tool.h"

namespace isp {
namespace {

/// " 1: " + label + chip suffix, on one line.
std::string choiceLine(unsigned number, const std::string& label, std::uint16_t type) {
    char prefix[16];
    std::snprintf(prefix, sizeof prefix, "%2u: ", number);
    std::string suffix;
    catalogueLookup(type, suffix);
    std::string line = prefix + label + suffix;
    removeFirstLineBreak(line);
    return line;
}

/// The panel set is complete with every member, where 174 and 175 come as a pair or not at all.
bool panelSetComplete(const FirmwarePresence& p) {
    for (std::uint16_t t : groupMembers(PresenceGroup::B))
        if (t != 174 && t != 175 && !p.isSet(t)) return false;
    return p.isSet(174) == p.isSet(175);
}

/// An incomplete panel set falls back to its single most preferred member.
void fallBackToOnePanel(Tool& tool) {
    auto& p = tool.firmware.presence;
    const std::uint16_t fallback = lastPresent(p, panelFallbackOrder());
    for (std::uint16_t t : groupMembers(PresenceGroup::B)) p.clear(t);
    tool.run.choice.labelFrozen = false;
    OpenFile(tool, "", 0, fallback);
}

/// Every entry of the executable's container, deciphered side by side: loading them one after
/// another would decipher one at a time. Nothing when the file cannot be opened (the loader then
/// says so for the first entry).
std::vector<ReadEntry> readContainer(const Tool& tool) {
    const auto exe = FileByteSource::open(tool.executablePath);
    if (!exe) return {};
    return readAllEntries(*exe, executableImageEnd(*exe),
                          {tool.settings.firmware.imageKeySeed, tool.settings.firmware.checkSeed});
}

} // namespace

void ReadFiles(Tool& tool) {
    auto& run = tool.run;
    auto& fw = tool.firmware;
    fw.list.clear();
    fw.lines.clear();
    run.choice.firmwareIndex = 0;
    fw.readAhead = readContainer(tool);
    do {
        ++run.choice.firmwareIndex;
        OpenFile(tool, "", 0, 0);
        if (run.choice.firmwareIndex != 0)
            fw.lines.push_back(choiceLine(run.choice.firmwareIndex, fw.versionLabel, run.choice.firmwareType));
        // A fatal box has been shown; loading further entries would only show more.
        if (tool.terminateRequested) run.choice.firmwareIndex = 0;
    } while (run.choice.firmwareIndex != 0);
    fw.readAhead.clear();

    run.choice.libraryScanned = true;
    run.choice.multiFirmware = fw.lines.size() > 1;

    auto& p = fw.presence;
    bool incomplete = false;
    // Expanders: 199 alone does not make a set.
    if (p.anyExpanderExcept(199)) {
        run.choice.multiFirmware = false;
        incomplete = incomplete || !p.all(PresenceGroup::A);
    }
    if (p.any(PresenceGroup::B)) {
        run.choice.multiFirmware = false;
        if (!panelSetComplete(p)) {
            fallBackToOnePanel(tool);
            incomplete = true;
        }
    }
    for (PresenceGroup g : {PresenceGroup::C, PresenceGroup::D, PresenceGroup::E, PresenceGroup::F, PresenceGroup::G,
                            PresenceGroup::H}) {
        if (!p.any(g)) continue;
        run.choice.multiFirmware = false;
        incomplete = incomplete || !p.all(g);
    }
    if (incomplete) tool.op.message(MessageKind::Warning, texts::kIncompleteSet);
}

} // namespace isp
