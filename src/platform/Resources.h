#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace isp {

/// Named data compiled into the program (the legacy image "PELIX7", button pictures).
class Resources {
public:
    virtual ~Resources() = default;
    /// The bytes of the named resource; names match without regard to case.
    [[nodiscard]] virtual std::optional<std::span<const std::uint8_t>> find(std::string_view name) const = 0;
};

} // namespace isp
