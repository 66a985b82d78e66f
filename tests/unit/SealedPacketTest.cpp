// The sealed packets of the sealed wake: the AES-128 block the chaining rests on, the chaining
// with its short final block, the tool's packets against the simulated device's reading of the
// format and back, the search for a device's packet in received bytes, and ReceiveSealed's wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "link/SealedPacket.h"
#include "platform/Aes128.h"
#include "platform/Checksums.h"
#include "programming/entry/SealedExchange.h"
#include "sim/DeviceSealing.h"
#include "support/SerialFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using Bytes = std::vector<std::uint8_t>;

// Each direction has its own key. The tool seals with kToolKey and opens with kDeviceKey.
// DeviceSealing takes them in the order opening key, sealing key, so the matching device is built
// with (kToolKey, kDeviceKey).
constexpr Aes128Key kToolKey = {0x3A, 0x91, 0x5C, 0x07, 0xE2, 0x48, 0xBD, 0x16,
                                0x7F, 0x20, 0xC9, 0x84, 0x5B, 0xF3, 0x0E, 0xA6};
constexpr Aes128Key kDeviceKey = {0xC4, 0x1B, 0x77, 0x30, 0x9E, 0x65, 0x02, 0xDA,
                                  0x58, 0xAF, 0x13, 0xE6, 0x8C, 0x41, 0xB9, 0x2D};

/// Random bytes that are not random: 0x10, 0x11, ...
struct Counter {
    // Every new Counter starts here, so packets built with a fresh one are the same on each run
    // and their first four plain bytes are known to be 10 11 12 13.
    std::uint8_t next = 0x10;
    std::uint8_t operator()() { return next++; }
};

Bytes payloadOf(std::size_t length) {
    Bytes p(length);
    for (std::size_t i = 0; i < length; ++i) p[i] = static_cast<std::uint8_t>(0xA0 + i * 7);
    return p;
}

// The caller must make sure that 16 bytes follow the offset; the copy does not check.
Aes128Block blockOf(const Bytes& bytes, std::size_t offset) {
    Aes128Block b{};
    std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(offset), 16, b.begin());
    return b;
}

// Returns the last packet found, or nothing. The reader keeps its state between calls, so a packet
// or a search begun in one call can go on in the next.
std::optional<Bytes> readAll(SealedPacketReader& reader, const Bytes& bytes) {
    std::optional<Bytes> found;
    for (std::uint8_t b : bytes)
        if (auto p = reader.feed(b)) found = std::move(p);
    return found;
}

TEST(Aes128, MatchesThePublishedExampleBothWays) {
    // The AES-128 example of the standard's appendix.
    constexpr Aes128Key key = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                               0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F};
    constexpr Aes128Block plain = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77,
                                   0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};
    constexpr Aes128Block sealed = {0x69, 0xC4, 0xE0, 0xD8, 0x6A, 0x7B, 0x04, 0x30,
                                    0xD8, 0xCD, 0xB7, 0x80, 0x70, 0xB4, 0xC5, 0x5A};
    EXPECT_EQ(aes128Encrypt(key, plain), sealed);
    EXPECT_EQ(aes128Decrypt(key, sealed), plain);
}

TEST(SealedBody, ChainsFromTheEncryptedZeroBlockAndTakesTheShortTailByExclusiveOr) {
    // 37 bytes make two full blocks and a tail of 5, which covers both ways of sealing in one
    // body.
    Bytes plain(37);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 13 + 5);
    const Bytes sealed = sealBody(kToolKey, plain);
    ASSERT_EQ(sealed.size(), plain.size());

    // This repeats the chaining by hand. The encrypted zero block is the first chain value, each
    // full block is combined with the chain value by exclusive or and encrypted, and the result is
    // both the sealed block and the next chain value.
    Aes128Block chain = aes128Encrypt(kToolKey, Aes128Block{});
    for (std::size_t at = 0; at < 32; at += 16) {
        Aes128Block b = blockOf(plain, at);
        for (std::size_t i = 0; i < 16; ++i) b[i] ^= chain[i];
        chain = aes128Encrypt(kToolKey, b);
        EXPECT_EQ(blockOf(sealed, at), chain) << "block at " << at;
    }
    // The short tail is not padded. The last sealed block is encrypted once more and its first 5
    // bytes are combined with the tail, so the sealed body is exactly as long as the plain one.
    const Aes128Block tail = aes128Encrypt(kToolKey, chain);
    for (std::size_t i = 32; i < plain.size(); ++i)
        EXPECT_EQ(sealed[i], plain[i] ^ tail[i - 32]) << "byte " << i;

    EXPECT_EQ(unsealBody(kToolKey, sealed), plain);
    // Unsealing has no check of its own: with a wrong key it gives other bytes, not an error.
    // Noticing that is left to the packet's checksum.
    EXPECT_NE(unsealBody(kDeviceKey, sealed), plain);
}

TEST(SealedPacket, ToolPacketHasItsHeaderBodyLengthAndCheck) {
    // The lengths sit around the edges. 0 and 5 need filling up to the 16-byte minimum, 8 fits it
    // exactly, 9 gives 17 bytes and so the first short tail, and 247 is the longest payload
    // allowed.
    for (std::size_t length : {0u, 5u, 8u, 9u, 247u}) {
        SCOPED_TRACE(length);
        const Bytes payload = payloadOf(length);
        Counter random;
        const Bytes packet = buildSealedPacket(kToolKey, payload, std::ref(random));
        // The body holds 4 random bytes, the payload and a 4-byte checksum, and is at least one
        // block long. A payload of 5 would need 13 bytes and gets 16, with the 3 extra bytes
        // between payload and checksum.
        const std::size_t body = std::max<std::size_t>(length + 8, 16);
        ASSERT_EQ(packet.size(), 6 + body);
        EXPECT_EQ(sealedBodyLength(length), body);
        EXPECT_EQ(Bytes(packet.begin(), packet.begin() + 6),
                  (Bytes{0xFF, 0xFF, 0xFF, 0xFF, static_cast<std::uint8_t>(0x80 + length / 256),
                         static_cast<std::uint8_t>(length % 256)}));

        const Bytes plain = unsealBody(kToolKey, Bytes(packet.begin() + 6, packet.end()));
        EXPECT_EQ(Bytes(plain.begin(), plain.begin() + 4), (Bytes{0x10, 0x11, 0x12, 0x13}));
        EXPECT_EQ(Bytes(plain.begin() + 4, plain.begin() + 4 + static_cast<std::ptrdiff_t>(length)), payload);
        // The checksum covers the two length bytes of the header and the whole plain body before
        // it, filling included. It is stored high byte first in the last four bytes.
        Bytes covered = {packet[4], packet[5]};
        covered.insert(covered.end(), plain.begin(), plain.end() - 4);
        const std::uint32_t crc = crc32Mpeg2(covered);
        EXPECT_EQ(Bytes(plain.end() - 4, plain.end()),
                  (Bytes{static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                         static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)}));
    }
    // One byte more than the limit gives no packet at all rather than a cut one, so callers can
    // tell by the empty result.
    EXPECT_TRUE(buildSealedPacket(kToolKey, payloadOf(248), Counter{}).empty());
}

// Each side written on its own from the format: the device opens what the tool seals with the
// sending key, the tool opens what the device seals with the receiving key.
TEST(SealedPacket, ToolAndDeviceUnderstandEachOther) {
    for (std::size_t length : {0u, 5u, 8u, 9u, 247u}) {
        SCOPED_TRACE(length);
        const Bytes payload = payloadOf(length);
        sim::DeviceSealing device(kToolKey, kDeviceKey);
        std::optional<Bytes> heard;
        for (std::uint8_t b : buildSealedPacket(kToolKey, payload, Counter{}))
            if (auto p = device.feed(b)) heard = std::move(p);
        EXPECT_EQ(heard, payload);

        SealedPacketReader tool(kDeviceKey);
        const Bytes answer = device.seal(payload, Counter{});
        EXPECT_EQ(Bytes(answer.begin(), answer.begin() + 3), (Bytes{0xFF, 0xFF, 0xFF}));
        // A device's header is one mark shorter than the tool's: three marks and two length bytes
        // make 5, where the tool sends 6.
        EXPECT_EQ(answer.size(), 5 + sealedBodyLength(length));
        EXPECT_EQ(readAll(tool, answer), payload);
    }
}

TEST(SealedPacket, OtherKeysAreNotRecognised) {
    // This device opens with the wrong key while the tool seals with kToolKey. The body then
    // unseals to bytes that do not pass the checksum, so no packet is reported. The second half
    // does the same in the other direction.
    sim::DeviceSealing device(kDeviceKey, kDeviceKey);
    for (std::uint8_t b : buildSealedPacket(kToolKey, payloadOf(5), Counter{})) EXPECT_FALSE(device.feed(b));
    SealedPacketReader tool(kToolKey);
    EXPECT_FALSE(readAll(tool, sim::DeviceSealing(kToolKey, kDeviceKey).seal(payloadOf(5), Counter{})));
}

class SealedPacketSearch : public testing::Test {
protected:
    // The sealed packet already has three marks and the rest are put in front. marks must be at
    // least 3, since the unsigned subtraction would otherwise wrap to a huge count.
    Bytes good(std::size_t length = 5, std::size_t marks = 3) {
        Bytes packet = device.seal(payloadOf(length), Counter{});
        packet.insert(packet.begin(), marks - 3, 0xFF);
        return packet;
    }

    sim::DeviceSealing device{kToolKey, kDeviceKey};
    SealedPacketReader reader{kDeviceKey};
};

TEST_F(SealedPacketSearch, ThreeOrMoreMarksStartAPacketTwoDoNot) {
    // One reader takes all three inputs in turn, so this also shows that it is ready for the next
    // packet after a success.
    EXPECT_EQ(readAll(reader, good(5, 3)), payloadOf(5));
    EXPECT_EQ(readAll(reader, good(9, 8)), payloadOf(9));
    Bytes twoMarks = good();
    twoMarks.erase(twoMarks.begin());
    EXPECT_FALSE(readAll(reader, twoMarks));
}

TEST_F(SealedPacketSearch, ABadCheckIsPassedOverAndTheSearchGoesOn) {
    Bytes bad = good();
    // Changing one bit of the only sealed block scrambles that whole block when it is decrypted,
    // so the checksum no longer matches.
    bad.back() ^= 0x01;
    Bytes bytes = {0x00, 0x42};
    bytes.insert(bytes.end(), bad.begin(), bad.end());
    std::size_t found = 0;
    for (std::uint8_t b : bytes) found += reader.feed(b) ? 1 : 0;
    EXPECT_EQ(found, 0u);
    // The same reader goes on after the rejected packet, with no reset in between.
    EXPECT_EQ(readAll(reader, good(8)), payloadOf(8));
}

TEST_F(SealedPacketSearch, ALengthAbove247StartsTheSearchAgain) {
    // 248 bytes, and the tool's own header with its 0x80: neither is a device's packet.
    for (const Bytes& header : {Bytes{0xFF, 0xFF, 0xFF, 0x00, 0xF8}, Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x80, 0x05}}) {
        // The second header puts 0x80 in the high length byte, which makes the length 0x8005. The
        // reader has to drop such a header at once; if it waited for a body that long, it would
        // swallow the good packet behind it.
        Bytes bytes = header;
        const Bytes next = good(9);
        bytes.insert(bytes.end(), next.begin(), next.end());
        EXPECT_EQ(readAll(reader, bytes), payloadOf(9));
    }
}

struct ReceiveSealedTest : test::SerialFixture {
    ReceiveSealedTest() {
        tool.settings.sealed.receiveKey = kDeviceKey;
        // The speed factor 1 stands for 115200, the speed the device is set to on the next line.
        // The two must agree for the bytes to arrive.
        open("COM1", 1, 'N');
        line.device().listen({115200, SerialParity::None});
    }
    void deviceSends(const Bytes& bytes, std::uint32_t afterMs) {
        // The bytes are captured by value because the lambda runs later, when the host clock
        // reaches that time and the caller's packet may be gone.
        host.after(afterMs, [this, bytes] { line.device().send(std::string(bytes.begin(), bytes.end())); });
    }
    sim::DeviceSealing device{kToolKey, kDeviceKey};
};

TEST(ReceiveSealed, GivesNothingWhenLessThan200MsOfThe1400AreLeft) {
    ReceiveSealedTest f;
    const std::uint32_t start = f.host.tickMs();
    EXPECT_TRUE(ReceiveSealed(f.tool).empty());
    const std::uint32_t waited = f.host.tickMs() - start;
    // The wait gives up once fewer than 200 ms remain, so it ends after about 1400 - 200 = 1200
    // ms. This ordinary end leaves timedOut unset, unlike the stop tested below.
    EXPECT_GE(waited, 1200u);
    EXPECT_LT(waited, 1300u);
    EXPECT_FALSE(f.tool.run.timedOut);
}

TEST(ReceiveSealed, PassesOverABadPacketAndTakesTheNext) {
    ReceiveSealedTest f;
    Bytes bad = f.device.seal({0xFF, 1, 2, 3, 4}, Counter{});
    // Index 8 lies behind the 5 header bytes, inside the sealed body, so the packet still looks
    // whole and fails only at the checksum.
    bad[8] ^= 0x40;
    f.deviceSends(bad, 100);
    f.deviceSends(f.device.seal({0xFF, 5, 6, 7, 8}, Counter{}), 900);
    EXPECT_EQ(ReceiveSealed(f.tool), (Bytes{0xFF, 5, 6, 7, 8}));
}

TEST(ReceiveSealed, AStopEndsItEmpty) {
    ReceiveSealedTest f;
    f.host.after(300, [&f] { f.tool.run.requestStop(); });
    // The packet is good and would come well within the wait, so the empty result is due to the
    // stop at 300 ms alone.
    f.deviceSends(f.device.seal({0xFF, 5, 6, 7, 8}, Counter{}), 600);
    EXPECT_TRUE(ReceiveSealed(f.tool).empty());
    EXPECT_TRUE(f.tool.run.timedOut);
}

} // namespace
} // namespace isp
