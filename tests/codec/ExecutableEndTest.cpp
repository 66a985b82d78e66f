/*
 * Checks that executableImageEnd finds where the running test binary stops, first in the file
 * itself and then in a copy with a firmware entry appended. The offset it returns is where
 * findEntry starts to search, so it must not move when bytes follow the image. Unknown formats
 * give 0, which means a search from the first byte.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "firmware/ByteSource.h"
#include "firmware/ContainerReader.h"
#include "firmware/ExecutableEnd.h"
#include "support/ContainerFixture.h"

namespace isp {
namespace ISP_TEST_FILE {

TEST(ExecutableEnd, OwnExecutableEndsAtItsFileSizeAndAppendedBytesLieBeyond) {
    const auto self = std::filesystem::read_symlink("/proc/self/exe");
    const auto size = std::filesystem::file_size(self);
    const auto exe = FileByteSource::open(self);
    ASSERT_TRUE(exe);
    EXPECT_EQ(executableImageEnd(*exe), size);

    test::TempDir dir;
    // The entry is appended to a copy, so the running binary stays as it is.
    std::filesystem::copy_file(self, dir / "copy");
    {
        std::ofstream out(dir / "copy", std::ios::binary | std::ios::app);
        const auto e = test::entry(test::sizedImage(146));
        out.write(reinterpret_cast<const char*>(e.data()), static_cast<std::streamsize>(e.size()));
    }
    const auto copy = FileByteSource::open(dir / "copy");
    EXPECT_EQ(executableImageEnd(*copy), size);
    const auto found = findEntry(*copy, executableImageEnd(*copy), 1);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->markerOffset, size);
}

TEST(ExecutableEnd, UnknownFormatsAreScannedWhole) {
    const std::vector<std::uint8_t> text(200, 'x');
    EXPECT_EQ(executableImageEnd(MemoryByteSource(text)), 0u);
    std::vector<std::uint8_t> broken = {0x7F, 'E', 'L', 'F', 2, 1};
    broken.resize(64, 0xFF); // header fields pointing far beyond the file
    // Only the bound matters: header fields full of 0xFF must not push the end past the 64 bytes.
    EXPECT_LE(executableImageEnd(MemoryByteSource(broken)), broken.size());
}

} // namespace
} // namespace isp
