#include "programming/DowngradeLimits.h"

#include "programming/TypeSet.h"

namespace isp {
namespace {

struct Limit {
    TypeSet types;
    std::string_view lowest;
};

constexpr Limit kLimits[] = {
    {{{19}, {56}, {104}}, "6.15"},
    {{{21}, {52}}, "1.12"},
    {{{22, 23}, {114, 115}}, "1.03"},
    {{{38}, {90}, {118}, {135}, {143}}, "2.03"},
    {{{49}}, "1.14"},
    {{{53, 55}, {131}, {142}, {144}}, "1.07"},
    {{{81}, {127}}, "2.02"},
    {{{93}, {132}, {199}}, "2.15"},
    {{{101}}, "3.01"},
    {{{103}}, "1.01"},
    {{{128}, {133}}, "5.02"},
    {{{154}, {191}}, "1.09"},
    {{{193}, {201, 202}}, "5.04"},
    {{{194, 197}, {203, 206}}, "2.04"},
    {{{198}, {207}}, "2.05"},
    {{{200}}, "2.01"},
};

} // namespace

std::optional<std::string_view> DowngradeLimit(std::uint16_t deviceType) {
    for (const Limit& limit : kLimits)
        if (limit.types.contains(deviceType)) return limit.lowest;
    return std::nullopt;
}

} // namespace isp
