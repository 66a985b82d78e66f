#include "programming/EntryPrompt.h"

#include "app/Tool.h"
#include "link/FrameKind.h"
#include "programming/EntryTypes.h"

namespace isp {
namespace {

struct PromptRow {
    EntryTypes types;
    std::string_view text; ///< empty: nothing is shown
};

constexpr std::string_view kPowerCycle = "Power off and next power on the device";
constexpr std::string_view kStarting = "Starting ISP mode";

constexpr EntryTypes kEverything = {TypeSet{{0, TypeSet::kLimit - 1}}, true};

// Under restart entry, before the first attempt of a pass; the last row takes every other type.
constexpr PromptRow kRestartPrompts[] = {
    {{TypeSet{26,         {28, 30},   34,         {37, 39},   42,         {53, 55},   63,  64,         {67, 85},
              {88, 91},   {93, 95},   97,         {99, 102},  109,        {111, 113}, {117, 126}, 128, 129,
              {132, 137}, 140,        143,        {146, 153}, 157,        158,        {160, 163}, {169, 176},
              178,        209,        215,        216,        {218, 220}, 223,        224,        {239, 248}},
      true},
     kPowerCycle},
    {{TypeSet{159, {166, 168}, 179, 189, 190, 217, 225, 226}}, kStarting},
    {{TypeSet{{193, 208}, {210, 214}, 228, {233, 238}}}, {}},
    {kEverything, "Waiting for ISP mode"},
};

// Without restart entry: what the operator does first, then what the tool does.
constexpr PromptRow kServicePrompts[] = {
    {{TypeSet{2, 45}}, "Enter service mode and run service functions  11, 12, 13, 15  in this order"},
    {{TypeSet{4, 44, 110}}, "Enter service mode and run service function 244"},
    {{TypeSet{51}}, kPowerCycle},
    {{TypeSet{{53, 55}, 95, 129}}, "Enter service mode and run service function 09"},
};
constexpr PromptRow kStartPrompts[] = {
    {{TypeSet{39, 100}}, "KORDEL-ETH/PSTN checking"},
    {kEverything, kStarting},
};

template <std::size_t N>
std::string_view lookup(const PromptRow (&rows)[N], std::uint16_t type) {
    for (const PromptRow& row : rows)
        if (row.types.contains(type)) return row.text;
    return {};
}

} // namespace

std::vector<std::string_view> EntryPrompt(const Tool& tool) {
    const RunState& run = tool.run;
    const std::uint16_t type = MappedType(tool, run.deviceType);
    std::vector<std::string_view> lines;
    auto add = [&](std::string_view text) {
        if (!text.empty()) lines.push_back(text);
    };
    if (run.restartEntry) {
        add(run.promptPowerCycle ? lookup(kRestartPrompts, type) : "Restarting");
    } else {
        add(lookup(kServicePrompts, type));
        add(lookup(kStartPrompts, type));
    }
    return lines;
}

} // namespace isp
