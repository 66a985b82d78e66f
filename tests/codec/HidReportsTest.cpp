/*
 * Splits payloads into HID reports and puts received reports back together. In the chunked layout
 * a length and the data form one stream, which is cut into numbered pieces, and the last piece is
 * marked by bit 7 of its number. The single layout puts the payload right after a report ID
 * instead. On the input side HidInput collects pieces in order and offers bytes through take only
 * once a message is complete, so the tests look at count between pieces and drain with takeAll at
 * the end.
 */
#include <gtest/gtest.h>

#include <numeric>

#include "link/HidReports.h"
#include "support/ByteText.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;

// Byte i holds i + 1 and wraps to 0 after 255, so in short payloads a value tells its own
// position.
Bytes counting(std::size_t n) {
    Bytes b(n);
    std::iota(b.begin(), b.end(), std::uint8_t{1});
    return b;
}

// A report has 64 bytes: the ID, the piece number and 62 bytes of the stream. The stream begins
// with a two-byte length, high byte first, which leaves room for 60 data bytes in the first
// report.
TEST(HidChunkedReports, SixtyDataBytesFitOneReportSixtyOneNeedTwo) {
    const auto one = BuildChunkedReports(counting(60), false);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0][0], 1);
    EXPECT_EQ(one[0][1], 0x80);
    EXPECT_EQ(one[0][2], 0x00);
    EXPECT_EQ(one[0][3], 60);
    EXPECT_EQ(one[0][4], 1);
    EXPECT_EQ(one[0][63], 60);

    const auto two = BuildChunkedReports(counting(61), false);
    ASSERT_EQ(two.size(), 2u);
    EXPECT_EQ(two[0][1], 0x00);
    EXPECT_EQ(two[0][63], 60);
    EXPECT_EQ(two[1][1], 0x81);
    EXPECT_EQ(two[1][2], 61);
    EXPECT_EQ(two[1][3], 0); // zero after the end
}

TEST(HidChunkedReports, RestartMarkAndLimits) {
    const auto marked = BuildChunkedReports(counting(3), true);
    ASSERT_EQ(marked.size(), 1u);
    // The restart mark takes the place of the length, and the data still starts at byte 4.
    EXPECT_EQ(marked[0][2], 0xFF);
    EXPECT_EQ(marked[0][3], 0xFF);
    EXPECT_EQ(marked[0][4], 1);

    const auto empty = BuildChunkedReports({}, false);
    ASSERT_EQ(empty.size(), 1u);
    EXPECT_EQ(empty[0][1], 0x80);

    const auto largest = BuildChunkedReports(counting(1022), false);
    // 1022 data bytes and 2 length bytes make 1024 = 16 * 62 + 32, hence 17 reports, the last one
    // numbered 0x10 | 0x80. Stream byte 1023 then sits at 2 + 1023 - 992 = 33.
    ASSERT_EQ(largest.size(), 17u);
    EXPECT_EQ(largest[16][1], 0x90);
    EXPECT_EQ(largest[16][2 + 1023 - 62 * 16], counting(1022)[1021]);
    EXPECT_TRUE(BuildChunkedReports(counting(1023), false).empty());
}

TEST(HidSingleReport, ReportIdFollowsThePayloadLength) {
    const auto small = BuildSingleReport(counting(32), 133);
    ASSERT_EQ(small.size(), 133u);
    EXPECT_EQ(small[0], 1);
    EXPECT_EQ(small[32], 32);
    EXPECT_EQ(small[33], 0);
    const auto large = BuildSingleReport(counting(33), 133);
    EXPECT_EQ(large[0], 2);
    EXPECT_EQ(large[33], 33);
    EXPECT_TRUE(BuildSingleReport(counting(133), 133).empty()) << "cut rather than refused";
}

// Lays out a received piece without its report ID: the number, then up to 62 stream bytes,
// zero-filled to 63.
Bytes piece(std::uint8_t number, const Bytes& stream) {
    Bytes data(63, 0);
    data[0] = number;
    std::copy(stream.begin(), stream.begin() + std::min<std::size_t>(62, stream.size()), data.begin() + 1);
    return data;
}

Bytes takeAll(HidInput& in) {
    Bytes out;
    std::uint8_t b = 0;
    while (in.take(b)) out.push_back(b);
    return out;
}

TEST(HidInputReassembly, PiecesInOrderMakeOneMessage) {
    HidInput in;
    Bytes stream = {0x00, 70};
    const Bytes data = counting(70);
    stream.insert(stream.end(), data.begin(), data.end());
    in.acceptChunked(1, piece(0, stream));
    // Sixty data bytes have arrived, but the piece with bit 0x80 is still to come.
    EXPECT_EQ(in.count, 0u);
    in.acceptChunked(1, piece(0x81, Bytes(stream.begin() + 62, stream.end())));
    EXPECT_EQ(takeAll(in), data);
}

TEST(HidInputReassembly, StatedLengthDecidesWhatIsOffered) {
    HidInput in;
    Bytes stream = {0x00, 10};
    const Bytes data = counting(60);
    stream.insert(stream.end(), data.begin(), data.end());
    in.acceptChunked(1, piece(0x80, stream));
    EXPECT_EQ(takeAll(in), Bytes(data.begin(), data.begin() + 10));

    // A length beyond what the pieces held offers only what came.
    in.acceptChunked(1, piece(0x80, {0x01, 0x00, 7, 8}));
    // The length says 256, yet one piece holds 60 data bytes: 7, 8 and 58 zeros of fill.
    EXPECT_EQ(takeAll(in).size(), 60u);
}

TEST(HidInputReassembly, SkippedOrForeignPiecesLeaveTheMessageIncomplete) {
    HidInput in;
    in.acceptChunked(1, piece(0, {0x00, 5, 1, 2, 3}));
    in.acceptChunked(1, piece(0x82, {9}));  // piece 1 skipped
    EXPECT_EQ(in.count, 0u);
    in.acceptChunked(2, piece(0x81, {9}));  // wrong report ID
    Bytes shortReport = piece(0x81, {9});
    shortReport.pop_back();
    in.acceptChunked(1, shortReport);       // wrong size
    EXPECT_EQ(in.count, 0u);
    in.acceptChunked(1, piece(0x80, {0x00, 2, 7, 8})); // a new piece 0 starts over
    EXPECT_EQ(takeAll(in), (Bytes{7, 8}));
}

TEST(HidInputReassembly, PiecesPaddedBeyondTheLayoutAreTakenWithoutThePadding) {
    HidInput in;
    Bytes stream = {0x00, 70};
    const Bytes data = counting(70);
    stream.insert(stream.end(), data.begin(), data.end());
    // Handed over padded to a longer report of the device, the padding not zero.
    Bytes first = piece(0, stream);
    // If the extra bytes were taken as stream data, 0xEE would follow data byte 60 and the message
    // would differ.
    first.resize(first.size() + 65, 0xEE);
    in.acceptChunked(1, first);
    Bytes last = piece(0x81, Bytes(stream.begin() + 62, stream.end()));
    last.push_back(0xEE);
    in.acceptChunked(1, last);
    EXPECT_EQ(takeAll(in), data);
}

TEST(HidInputReassembly, AFourthPieceIsIgnored) {
    HidInput in;
    // None of these three carries the last-piece bit, so the message is still open when the fourth
    // arrives with it.
    for (std::uint8_t k = 0; k < 3; ++k) in.acceptChunked(1, piece(k, {0x00, 0xFF}));
    in.acceptChunked(1, piece(0x83, {1}));
    EXPECT_EQ(in.count, 0u);
}

TEST(HidInputReassembly, SingleReportsOfferByReportId) {
    HidInput in;
    // ID 2 offers at most 132 bytes and ID 1 at most 32; for ID 5 the whole report is offered.
    in.acceptSingle(2, counting(140));
    EXPECT_EQ(takeAll(in).size(), 132u);
    in.acceptSingle(1, counting(64));
    EXPECT_EQ(takeAll(in), counting(32));
    in.acceptSingle(5, counting(7));
    EXPECT_EQ(takeAll(in), counting(7));
    in.acceptSingle(2, counting(40)); // a short report offers only what it carried
    EXPECT_EQ(takeAll(in), counting(40));
}

} // namespace
} // namespace isp
