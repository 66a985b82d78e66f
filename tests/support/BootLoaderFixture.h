#pragma once
#include "sim/BootLoader.h"
#include "support/LinkFixture.h"

namespace isp::test {

/// A tool on a simulated line with the minimal boot loader at the far end. The device type
/// is one of the packet families with a scrambled link.
struct BootLoaderFixture : LinkFixture {
    explicit BootLoaderFixture(sim::BootLoaderConfig config = {}, std::uint16_t deviceType = 1)
        : LinkFixture(deviceType), loader(line.device(), withToolStep(std::move(config))) {
        tool.run.scrambleState = 0x6C07'1F3Au;
    }

    sim::BootLoaderConfig withToolStep(sim::BootLoaderConfig config) const {
        config.scramblerStep = tool.settings.link.scramblerStep;
        return config;
    }

    sim::BootLoader loader;
};

} // namespace isp::test
