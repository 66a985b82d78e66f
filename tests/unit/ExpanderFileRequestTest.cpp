// The expander file server's pieces: a panel's request parsed from its frame, the reply built
// for it, and the rule that keeps every request inside the working folder.
#include <gtest/gtest.h>

#include <fstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "programming/bus/ExpanderFileRequest.h"
#include "programming/run/WorkingFolder.h"
#include "support/ByteText.h"
#include "support/ContainerFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::hexBytes;

TEST(ExpanderFileRequest, ReadsOffsetCountAndNameWithoutItsZeroBytes) {
    // The frame is 21 bytes long: the mark FD, four bytes of offset and four of count, both high
    // byte first, then twelve bytes of name. Zero bytes are dropped wherever they stand in the
    // name, so 46 57 00 2E gives "FW." and not a name cut off at "FW".
    const auto request = parseFileRequest(hexBytes("FD 01 02 03 04 00 00 00 E0 46 57 00 2E 42 49 4E 00 00 00 00 00"));
    ASSERT_TRUE(request);
    EXPECT_EQ(request->offset, 0x01020304u);
    EXPECT_EQ(request->count, 224u);
    EXPECT_EQ(request->name, "FW.BIN");
}

TEST(ExpanderFileRequest, AnythingButTwentyOneBytesStartingWithFdIsNoRequest) {
    const Bytes good = hexBytes("FD 00 00 00 00 00 00 00 10 41 00 00 00 00 00 00 00 00 00 00 00");
    // The base frame must parse first; otherwise the refusals below could come from some other
    // mistake in it. Each variant then differs from it in one respect: the mark, one byte less or
    // one byte more.
    ASSERT_TRUE(parseFileRequest(good));
    Bytes wrongMark = good;
    wrongMark[0] = 0xFE;
    const Bytes shorter(good.begin(), good.end() - 1);
    Bytes longer = good;
    longer.push_back(0);
    for (const Bytes& text : {wrongMark, shorter, longer, Bytes{}}) EXPECT_FALSE(parseFileRequest(text));
}

// One request against a file of 300 bytes. A reply may carry 1 to 224 bytes, and the piece has to
// end at or before byte 300.
struct ReplyCase {
    const char* what;
    std::uint32_t offset;
    std::uint32_t count;
    bool carriesData;
};

TEST(ExpanderFileReply, CarriesThePieceOnlyWhenItLiesWholeInTheLoadedFile) {
    Bytes contents(300);
    // Multiplying by 7 gives 256 different values before the pattern repeats, so a piece copied
    // from a slightly wrong offset does not compare equal.
    for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<std::uint8_t>(i * 7);
    const ReplyCase cases[] = {
        {"a piece inside", 10, 20, true},
        {"224 bytes", 0, 224, true},
        {"the last byte", 299, 1, true},
        {"225 bytes", 0, 225, false},
        {"no bytes", 0, 0, false},
        {"past the end", 300, 1, false},
        {"over the end", 290, 11, false},
        {"an offset whose 32-bit sum wraps", 0xFFFFFF00u, 0x101, false},
    };
    for (const ReplyCase& c : cases) {
        SCOPED_TRACE(c.what);
        // In the last case 0xFFFFFF00 + 0x101 is 0x100000001, which leaves 1 in 32 bits and would
        // look like a piece inside the file. The bounds check therefore must not rely on a 32-bit
        // sum.
        const Bytes reply = fileReply(c.offset, c.count, 300, contents);
        // Each reply begins with nine bytes: FD, the requested offset and the file size, here 300
        // or 00 00 01 2C, high byte first. They are sent even when the data is withheld.
        Bytes header{0xFD};
        for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<std::uint8_t>(c.offset >> shift));
        for (const std::uint8_t b : hexBytes("00 00 01 2C")) header.push_back(b);
        // This has to be an ASSERT: the iterators below would run past the end of a reply shorter
        // than its header.
        ASSERT_GE(reply.size(), header.size());
        EXPECT_EQ(Bytes(reply.begin(), reply.begin() + 9), header);
        const Bytes expected =
            c.carriesData ? Bytes(contents.begin() + c.offset, contents.begin() + c.offset + c.count) : Bytes{};
        EXPECT_EQ(Bytes(reply.begin() + 9, reply.end()), expected);
    }
}

TEST(ExpanderFileReply, AFileThatWasNotLoadedGetsItsSizeAndNoData) {
    // The size is reported although no contents are given: 20,000,000 is 0x01312D00. The piece
    // lies within that size, so the decision to send data must also look at the bytes really
    // loaded.
    EXPECT_EQ(fileReply(0, 16, 20'000'000, {}), hexBytes("FD 00 00 00 00 01 31 2D 00"));
    EXPECT_EQ(fileReply(0, 0, 0, {}), hexBytes("FD 00 00 00 00 00 00 00 00")); // the refusal
}

TEST(WorkingFolderNames, OnlyPlainNamesOfTheFolderItself) {
    for (const char* name : {"FW.BIN", "exp-1.hex", ".hidden", "a.b.c"}) EXPECT_TRUE(namesFolderFile(name)) << name;
    // Separators of both systems are refused on either one, and so is a colon, which covers drives
    // and device names. Two dots in a row are refused even inside a name, as in "x..y", while the
    // single dots of "a.b.c" pass.
    for (const char* name : {"", "..", "../secret", "a/b", "/etc/passwd", "a\\b", "..\\x", "C:x", "COM1:", "x..y"})
        EXPECT_FALSE(namesFolderFile(name)) << name;
}

// The served folder is a subfolder of the temporary one, which leaves room beside it for files
// that must stay out of reach.
class WorkingFolderLoad : public testing::Test {
protected:
    void SetUp() override { std::filesystem::create_directories(work()); }
    [[nodiscard]] std::filesystem::path work() const { return dir / "work"; }
    static void write(const std::filesystem::path& path, std::size_t size) {
        std::ofstream out(path, std::ios::binary);
        out << std::string(size, 'x');
    }
    test::TempDir dir;
};

TEST_F(WorkingFolderLoad, ReadsAWholeFileUpToTheLimit) {
    write(work() / "FW.BIN", 100);
    // The limit is inclusive: 100 bytes load with a limit of 100, and the next test shows that 101
    // do not.
    const FolderFile file = WorkingFolder(work()).load("FW.BIN", 100);
    EXPECT_EQ(file.status, FolderFile::Status::Loaded);
    EXPECT_EQ(file.size, 100u);
    EXPECT_EQ(file.data, Bytes(100, 'x'));
}

TEST_F(WorkingFolderLoad, ALargerFileKeepsItsSizeButIsNotRead) {
    write(work() / "BIG.BIN", 101);
    const FolderFile file = WorkingFolder(work()).load("BIG.BIN", 100);
    EXPECT_EQ(file.status, FolderFile::Status::TooLarge);
    // The true size is kept so that a caller can still report it, as fileReply does for a file
    // without contents.
    EXPECT_EQ(file.size, 101u);
    EXPECT_TRUE(file.data.empty());
}

TEST_F(WorkingFolderLoad, NothingOutsideTheFolderNorAFolderOpens) {
    // This file exists and is readable, so a NotFound for "../secret" or for its absolute path
    // comes from the folder rule and not from a missing file.
    write(dir / "secret", 10);
    std::filesystem::create_directories(work() / "a");
    write(work() / "a" / "b", 10);
    const std::string absolute = (dir / "secret").string();
    for (const std::string& name : {std::string("../secret"), std::string("a/b"), std::string("a"),
                                    std::string("missing"), absolute}) {
        const FolderFile file = WorkingFolder(work()).load(name, 1000);
        EXPECT_EQ(file.status, FolderFile::Status::NotFound) << name;
        // A refused name gives size 0, so the result does not reveal how large the file outside
        // is.
        EXPECT_EQ(file.size, 0u) << name;
    }
}

TEST_F(WorkingFolderLoad, ALinkIsServedOnlyWhenItLeadsToAFileInsideTheFolder) {
    namespace fs = std::filesystem;
    write(dir / "outside.txt", 10);
    write(work() / "FW.BIN", 20);
    fs::create_directories(work() / "sub");
    write(work() / "sub" / "deep.bin", 30);
    fs::create_symlink("../outside.txt", work() / "OUT.BIN");
    fs::create_symlink(dir / "outside.txt", work() / "ABS.BIN");
    // Here the first target lies inside the folder and only the second hop leaves it, so a link
    // has to be followed to its end before it is judged.
    fs::create_symlink("OUT.BIN", work() / "HOP.BIN");
    fs::create_symlink("..", work() / "UP");
    fs::create_symlink("missing", work() / "DANGLING");
    // A link to itself must come back as not found, without an exception or an endless search.
    fs::create_symlink("LOOP", work() / "LOOP");
    fs::create_symlink("FW.BIN", work() / "SAME.BIN");
    // The rule looks at where the target lies: a file in a subfolder is served through a link,
    // although the name "sub/deep.bin" itself would be refused.
    fs::create_symlink("sub/deep.bin", work() / "DEEP.BIN");
    // The folder itself reached through a link: its files are still its own.
    fs::create_directory_symlink("work", dir / "alias");
#ifndef _WIN32
    // Opening a pipe for reading normally blocks until something writes to it, so the load has to
    // reject it by its kind first. On Windows no pipe is made, and the case passes as a missing
    // file.
    ASSERT_EQ(::mkfifo((work() / "PIPE").c_str(), 0600), 0);
#endif
    struct Case {
        fs::path folder;
        const char* name;
        std::uint64_t size; ///< 0: not found
    };
    const Case cases[] = {
        {work(), "OUT.BIN", 0},   {work(), "ABS.BIN", 0},  {work(), "HOP.BIN", 0},   {work(), "UP", 0},
        {work(), "DANGLING", 0},  {work(), "LOOP", 0},     {work(), "PIPE", 0},      {work(), "SAME.BIN", 20},
        {work(), "DEEP.BIN", 30}, {dir / "alias", "FW.BIN", 20}, {dir / "alias", "OUT.BIN", 0},
    };
    for (const Case& c : cases) {
        const FolderFile file = WorkingFolder(c.folder).load(c.name, 1000);
        const std::string what = c.folder.filename().string() + "/" + c.name;
        EXPECT_EQ(file.status, c.size == 0 ? FolderFile::Status::NotFound : FolderFile::Status::Loaded) << what;
        EXPECT_EQ(file.size, c.size) << what;
        EXPECT_EQ(file.data.size(), c.size) << what;
    }
}

} // namespace
} // namespace isp
