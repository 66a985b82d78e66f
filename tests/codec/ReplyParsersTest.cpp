/*
 * Feeds reply bytes one at a time to ParseReplyByte and compares what arrives in the reply ring.
 * Small builders wrap a body in the framing of each addressed, summed, CRC or text kind, including
 * a correct check, and the tests then damage single bytes or put noise in front. ParseReplyByte
 * keeps its progress in LinkState, so a rejected or unfinished frame must not spoil the reply that
 * follows it on the same link. Apart from data, some replies set lastReplyCode or clear
 * pendingLevel, which the tests read from the link afterwards.
 */
#include <gtest/gtest.h>

#include "link/ReplyParsers.h"
#include "platform/Checksums.h"
#include "platform/Hex.h"
#include "support/ByteText.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::concat;
using test::hexBytes;
using test::textBytes;

Bytes withHigh16(Bytes frame, std::uint16_t check) {
    frame.push_back(static_cast<std::uint8_t>(check >> 8));
    frame.push_back(static_cast<std::uint8_t>(check));
    return frame;
}

// FF FF, then address, length, marker and payload under AddRotate16 from 0x1357.
Bytes addressed16(const Bytes& body) {
    // The check covers the body but not the two leading FF bytes.
    return concat({hexBytes("FF FF"), withHigh16(body, addRotate16(body, 0x1357))});
}

// Unlike the 16-bit check, this sum includes the two leading FF bytes.
Bytes sum8(const Bytes& frame) {
    Bytes out = frame;
    out.push_back(byteSum(frame));
    return out;
}

// "S", address | 80, length (low first, the whole reply), 1 byte, R, CRC-16 (low first).
Bytes sLink(const Bytes& r) {
    // The 7 counts S, the address, two length bytes, the byte 04 and two CRC bytes. A reply of one
    // byte thus has length 8.
    Bytes out = {'S', 0x85, static_cast<std::uint8_t>(r.size() + 7), 0x00, 0x04};
    out.insert(out.end(), r.begin(), r.end());
    const std::uint16_t crc = crc16SpiFujitsu(out);
    out.push_back(static_cast<std::uint8_t>(crc));
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    return out;
}

Bytes crc32(const Bytes& r) {
    Bytes out = {0x00, static_cast<std::uint8_t>(r.size())};
    out.insert(out.end(), r.begin(), r.end());
    const std::uint32_t crc = crc32Mpeg2(out);
    // The CRC goes out high byte first, the reverse of the SLink order.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(crc >> shift));
    return out;
}

Bytes addressed0(const Bytes& p) {
    // The length counts the marker FF as well, so an empty payload still has length 1.
    Bytes body = {0x00, 0x00, static_cast<std::uint8_t>(p.size() + 1), 0xFF};
    body.insert(body.end(), p.begin(), p.end());
    return concat({hexBytes("FF FF"), withHigh16(body, addRotate16(body, 0x1357))});
}

Bytes hexTextReply(const Bytes& data, bool lowerCase = false) {
    std::string digits = "0" + HexByte(static_cast<std::uint8_t>(data.size()));
    for (std::uint8_t b : data) digits += HexByte(b);
    std::string text = digits + HexByte(addRotate8(textBytes(digits), 7));
    // Lowering comes after the check is computed and changes the check digits too, but not the
    // start or the closing X.
    if (lowerCase)
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return concat({Bytes{0x00}, textBytes("fl"), textBytes(text), textBytes("X")});
}

// Keeps one link across several feed calls, so bytes left over from one call stay in front of the
// next. Use a new Parser where a case must start clean.
struct Parser {
    LinkState link;
    FrameKind kind;
    bool wholeCrcReply = false;

    Bytes feed(const Bytes& bytes) {
        for (std::uint8_t b : bytes) ParseReplyByte(link, kind, b, wholeCrcReply);
        Bytes out;
        std::uint8_t b = 0;
        while (link.ring.pop(b)) out.push_back(b);
        return out;
    }
};

TEST(ReplyParsers, Addressed16) {
    Parser p{{}, FrameKind::Addressed16};
    // Length 3 counts FF, 2B and 33. The marker and 2B are taken off, which leaves 33.
    const Bytes reply = addressed16(hexBytes("00 01 03 FF 2B 33"));
    EXPECT_EQ(p.feed(reply), Bytes{0x33}) << "the byte after the marker is not delivered";
    EXPECT_EQ(p.feed(concat({hexBytes("FF"), reply})), Bytes{0x33}) << "FF FF FF trimmed to FF FF";
    EXPECT_EQ(p.feed(concat({hexBytes("12 FF 34"), reply})), Bytes{0x33});
    Bytes bad = reply;
    bad.back() ^= 1;
    EXPECT_EQ(p.feed(concat({bad, reply})), Bytes{0x33}) << "a bad check drops only its own frame";
    EXPECT_EQ(p.feed(addressed16(hexBytes("00 01 03 FE 2B 33"))), Bytes{}) << "marker must be FF";
    EXPECT_EQ(p.feed(addressed16(hexBytes("00 01 02 FF 2B"))), Bytes{}) << "length below 3";
}

TEST(ReplyParsers, Sum8) {
    Parser p{{}, FrameKind::Sum8};
    // Length 4 counts 81, 2B, 44 and the sum byte. As in the 16-bit framing, 2B is not delivered.
    EXPECT_EQ(p.feed(sum8(hexBytes("FF FF 05 04 81 2B 44"))), Bytes{0x44});
    EXPECT_EQ(p.feed(concat({hexBytes("FF"), sum8(hexBytes("FF FF 05 05 81 2B 44 55"))})), (Bytes{0x44, 0x55}));
    EXPECT_EQ(p.feed(sum8(hexBytes("FF FF 05 03 81 2B"))), Bytes{}) << "shorter than 8 bytes";
    Bytes bad = sum8(hexBytes("FF FF 05 04 81 2B 44"));
    bad.back() ^= 0x80;
    EXPECT_EQ(p.feed(bad), Bytes{});
}

TEST(ReplyParsers, SLinkTranslatesItsAnswers) {
    struct Case {
        const char* name;
        Bytes r;
        Bytes delivered;
    };
    // Data replies begin with the header 90 00 1B 9C 7F. After it, Y is delivered as 56 in front
    // of the data, W is dropped and FF is put after the data, and another byte there is dropped
    // with nothing added.
    const Case cases[] = {
        {"@ is an acknowledgement", hexBytes("40"), textBytes("+")},
        {"A and one byte is a refusal", hexBytes("41 07"), textBytes("-")},
        {"data with Y", hexBytes("90 00 1B 9C 7F 59 10 20"), hexBytes("56 10 20")},
        {"data with W", hexBytes("90 00 1B 9C 7F 57 10"), hexBytes("10 FF")},
        {"data with neither", hexBytes("90 00 1B 9C 7F 00 10"), hexBytes("10")},
        {"other header", hexBytes("90 00 1B 9C 7E 59 10"), {}},
        {"other short reply", hexBytes("42"), {}},
        {"A with two bytes after it", hexBytes("41 07 08"), {}},
    };
    for (const auto& c : cases) {
        Parser p{{}, FrameKind::SLink};
        // The noise holds 53 05, an S whose address byte lacks bit 7, so the parser has to pass
        // over it to find the real start.
        EXPECT_EQ(p.feed(concat({hexBytes("00 53 05 FF"), sLink(c.r)})), c.delivered) << c.name;
    }
    Parser p{{}, FrameKind::SLink};
    Bytes bad = sLink(hexBytes("40"));
    // The CRC was computed over 40, so changing that byte to 41 breaks it and no refusal may be
    // delivered.
    bad[5] = 0x41;
    EXPECT_EQ(p.feed(bad), Bytes{});
    Bytes unaddressed = sLink(hexBytes("40"));
    unaddressed[1] = 0x05; // replies carry bit 7 in their address byte
    EXPECT_EQ(p.feed(unaddressed), Bytes{});
}

TEST(ReplyParsers, Crc32MarkerAndForwardingLevel) {
    struct Case {
        const char* name;
        bool marker;
        std::uint8_t level;
        Bytes r;
        Bytes delivered;
        std::uint8_t code;
        std::uint8_t levelAfter;
    };
    // With the marker flag set, R starts with FF. A level above 0 adds E0 plus the level, then FF
    // again if the flag is set. In FF E2 FF 49 01 02 these three bytes are removed, 49 becomes the
    // reply code and 01 02 are delivered. A single byte left over gives + whatever its value, with
    // no code. The level drops to 0 on acceptance but stays when the reply is refused, as the
    // cases ending in 1 show.
    const Case cases[] = {
        {"level 1 with marker", true, 1, hexBytes("FF E1 FF 2B 44"), hexBytes("44"), 0x2B, 0},
        {"level 1, one byte left is +", true, 1, hexBytes("FF E1 FF 2B"), textBytes("+"), 0, 0},
        {"level 2 with marker", true, 2, hexBytes("FF E2 FF 49 01 02"), hexBytes("01 02"), 0x49, 0},
        {"level 0 with marker", true, 0, hexBytes("FF 2B 44"), hexBytes("44"), 0x2B, 0},
        {"no marker", false, 0, hexBytes("2B 44"), hexBytes("44"), 0x2B, 0},
        {"no marker, level 1", false, 1, hexBytes("E1 2D"), textBytes("+"), 0, 0},
        {"missing marker", true, 0, hexBytes("2B 44"), {}, 0, 0},
        {"wrong level mark", true, 1, hexBytes("FF E2 FF 2B 44"), {}, 0, 1},
        {"missing second marker", true, 1, hexBytes("FF E1 2B 44"), {}, 0, 1},
        {"only the marker", true, 0, hexBytes("FF"), {}, 0, 0},
    };
    for (const auto& c : cases) {
        Parser p{{}, FrameKind::Crc32};
        p.link.markerFlag = c.marker;
        p.link.pendingLevel = c.level;
        EXPECT_EQ(p.feed(concat({hexBytes("12 34"), crc32(c.r)})), c.delivered) << c.name;
        EXPECT_EQ(p.link.lastReplyCode, c.code) << c.name;
        EXPECT_EQ(p.link.pendingLevel, c.levelAfter) << c.name;
    }
}

TEST(ReplyParsers, Crc32FileServerModeDeliversTheFirstByteToo) {
    Parser p{{}, FrameKind::Crc32, true};
    p.link.markerFlag = true;
    // The marker is still removed, but 52 is delivered with the data as well as stored as the
    // reply code.
    EXPECT_EQ(p.feed(crc32(hexBytes("FF 52 01 02"))), hexBytes("52 01 02"));
    EXPECT_EQ(p.link.lastReplyCode, 0x52);
}

TEST(ReplyParsers, Crc32LengthThatCannotFitDoesNotBlockTheNextReply) {
    // 00 FF could only complete at 261 bytes; kept, it would fill the accumulator for good.
    Parser p{{}, FrameKind::Crc32};
    Bytes noise = hexBytes("00 FF");
    noise.resize(300, 0x11);
    EXPECT_EQ(p.feed(concat({noise, crc32(hexBytes("2B 44"))})), hexBytes("44"));
}

TEST(ReplyParsers, Addressed0) {
    Parser p{{}, FrameKind::Addressed0};
    // A payload of one byte becomes + whatever its value; with more bytes, the first is the reply
    // code and the rest is data.
    for (std::uint8_t any : {0x2B, 0x2D, 0x00})
        EXPECT_EQ(p.feed(addressed0({any})), textBytes("+")) << int(any);
    EXPECT_EQ(p.feed(addressed0(hexBytes("49 01 02"))), hexBytes("01 02"));
    EXPECT_EQ(p.link.lastReplyCode, 0x49);
    EXPECT_EQ(p.feed(addressed0({})), Bytes{});
    Bytes bad = addressed0(hexBytes("49 01"));
    bad[5] = 0xFE;
    EXPECT_EQ(p.feed(bad), Bytes{}) << "marker must be FF";
    // A length FF + 5 cannot complete within 255 bytes; waiting for it would swallow the reply.
    EXPECT_EQ(p.feed(concat({hexBytes("12 34 FF"), addressed0(hexBytes("4A 09"))})), hexBytes("09"));
}

TEST(ReplyParsers, HexText) {
    Parser p{{}, FrameKind::HexText};
    EXPECT_EQ(p.feed(hexTextReply(hexBytes("3C 00 FF"))), hexBytes("3C 00 FF"));
    // An X without a start before it ends nothing, so the noise leaves no trace.
    EXPECT_EQ(p.feed(concat({textBytes("noise X"), hexTextReply(hexBytes("41"))})), hexBytes("41"));
    EXPECT_EQ(p.feed(hexTextReply(hexBytes("AB CD"), true)), Bytes{}) << "lower-case digits fail";
    Bytes badCheck = hexTextReply(hexBytes("3C"));
    // The byte before X is the second check digit. The text 0013C has check C2, which turns into
    // CF.
    badCheck[badCheck.size() - 2] = 'F';
    EXPECT_EQ(p.feed(badCheck), Bytes{});
    Bytes upperStart = hexTextReply(hexBytes("3C"));
    // The start lies outside the check, so the check still fits and the capital letter alone has
    // to cause the refusal.
    upperStart[1] = 'F';
    EXPECT_EQ(p.feed(upperStart), Bytes{});
    EXPECT_EQ(p.link.receivedCount, 0) << "text replies do not count raw bytes";
}

TEST(ReplyParsers, HexTextOverlongReplyIsDroppedAndTheNextOneReadCleanly) {
    Parser p{{}, FrameKind::HexText};
    Bytes flood = concat({Bytes{0x00}, textBytes("fl")});
    // The start is valid, but the digits run on far beyond a reply of 255 data bytes. The X after
    // them ends the dropped reply, and the next start is read afresh.
    flood.resize(2000, 'A');
    EXPECT_EQ(p.feed(concat({flood, textBytes("X"), hexTextReply(hexBytes("07"))})), hexBytes("07"));
}

// These two kinds have no reply framing to undo: zero, FF and plus pass through as they come, and
// the counter stays at 0.
TEST(ReplyParsers, RawAndVgPassEveryByte) {
    for (FrameKind kind : {FrameKind::Raw, FrameKind::Vg}) {
        Parser p{{}, kind};
        EXPECT_EQ(p.feed(hexBytes("00 2B FF 3F")), hexBytes("00 2B FF 3F"));
        EXPECT_EQ(p.link.receivedCount, 0);
    }
}

TEST(ReplyParsers, ReceivedCountStopsAt255) {
    Parser p{{}, FrameKind::Addressed16};
    p.feed(Bytes(300, 0xFF));
    // The counter holds its top value instead of wrapping, which would show 300 - 256 = 44.
    EXPECT_EQ(p.link.receivedCount, 255);
}

TEST(ReplyRing, MoreThan1023UnreadBytesDropTheOldest) {
    ReplyRing ring;
    Bytes expected;
    for (int i = 0; i < 1025; ++i) {
        // Steps of 7 taken modulo 256 repeat only after 256 bytes, so a shift by one or two places
        // would show in the comparison.
        ring.push(static_cast<std::uint8_t>(i * 7));
        expected.push_back(static_cast<std::uint8_t>(i * 7));
    }
    // 1025 bytes went in and the ring keeps 1023 unread, so the first two, 0 and 7, are gone.
    EXPECT_EQ(ring.unread(), 1023);
    expected.erase(expected.begin(), expected.begin() + 2); // the two oldest
    Bytes read;
    std::uint8_t b = 0;
    while (ring.pop(b)) read.push_back(b);
    EXPECT_EQ(read, expected);
}

} // namespace
} // namespace isp
