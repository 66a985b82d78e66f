#pragma once
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "platform/Resources.h"

namespace isp {

/// Resources compiled into the program as byte arrays; the build makes them (the legacy
/// image "PELIX7" is made with isp-pack).
class EmbeddedResources final : public Resources {
public:
    struct Entry {
        std::string_view name;
        std::span<const std::uint8_t> bytes;
    };

    explicit EmbeddedResources(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    [[nodiscard]] std::optional<std::span<const std::uint8_t>> find(std::string_view name) const override;

private:
    std::vector<Entry> entries_;
};

} // namespace isp
