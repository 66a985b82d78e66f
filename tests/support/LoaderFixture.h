#pragma once
#include <gtest/gtest.h>

#include "programming/run/Tool.h"
#include "support/ContainerFixture.h"
#include "support/ScriptedOperator.h"
#include "support/VirtualHost.h"

namespace isp::test {

/// A tool whose executable is a file of container entries made for the test.
class LoaderFixture : public ::testing::Test {
protected:
    void useContainer(const std::vector<std::vector<std::uint8_t>>& entries) {
        tool.executablePath = writeContainer(dir / "isp", entries);
    }
    /// Entries of the smallest sized layout, one per type, in order.
    void useTypes(std::initializer_list<std::uint16_t> types) {
        std::vector<std::vector<std::uint8_t>> entries;
        for (auto t : types) entries.push_back(entry(sizedImage(t)));
        useContainer(entries);
    }
    [[nodiscard]] std::string label() const { return tool.firmware.versionLabel; }

    TempDir dir;
    VirtualHost host;
    ScriptedOperator op;
    Tool tool{host, op, loadSettings()};
};

} // namespace isp::test
