#include <gtest/gtest.h>

#include <optional>

#include "support/SerialFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

/// A device whose UART listens at 9600 bit/s, even parity, and answers "?" with "+": the
/// tool finds it only by asking at exactly those settings.
struct QuestionDevice : test::SerialFixture {
    QuestionDevice() {
        line.device().listen({9600, SerialParity::Even});
        line.device().onReceive = [this](std::uint8_t b, const sim::LineSettings&) {
            if (b == '?') line.device().send("+");
        };
    }

    /// The first byte that arrives within `ms`, as a run's wait loop reads it.
    std::optional<std::uint8_t> reply(std::uint32_t ms) {
        const std::uint32_t start = host.tickMs();
        std::uint8_t b = 0;
        while (host.tickMs() - start < ms) {
            if (tool.serial.RSread(b)) return b;
            host.processEvents();
        }
        return std::nullopt;
    }
};

TEST(SerialSpeedSearch, OnlyTheDevicesOwnSpeedAndParityGetAnAnswer) {
    QuestionDevice d;
    const std::uint16_t divisors[] = {1, 2, 3, 4, 6, 12, 18, 24, 96};
    std::vector<std::string> answered;
    for (char parity : {'N', 'E', 'O'}) {
        for (std::uint16_t divisor : divisors) {
            ASSERT_TRUE(d.open("COM1", divisor, parity));
            d.tool.serial.RSwrite("????");
            const auto b = d.reply(100);
            if (b == '+') answered.push_back(std::to_string(divisor) + parity);
            d.tool.serial.RSclear(50); // whatever else comes is dropped before the next try
        }
    }
    EXPECT_EQ(answered, std::vector<std::string>{"12E"});
}

TEST(SerialSpeedSearch, AnAnswerAtAnotherSpeedIsNoiseToTheTool) {
    QuestionDevice d;
    ASSERT_TRUE(d.open("COM1", 1, 'E'));
    d.host.at(40, [&] { d.line.device().send("+++"); }); // unprompted, at the device's speed
    std::string got;
    std::uint8_t b = 0;
    while (d.host.tickMs() < 100)
        if (d.tool.serial.RSread(b)) got.push_back(char(b));
        else d.host.processEvents();
    EXPECT_EQ(got, std::string(3, '\0'));
}

} // namespace
} // namespace isp
