// Arbitrary bytes as an executable with a container: the scan, the reader and the record
// parser must never crash, hang or read outside their buffers.
#include <cstddef>
#include <cstdint>

#include "firmware/ByteSource.h"
#include "firmware/ContainerReader.h"
#include "firmware/ExecutableEnd.h"
#include "firmware/FirmwareImage.h"
#include "firmware/InfoRecord.h"
#include "firmware/LegacyVersionTable.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const isp::MemoryByteSource file({bytes, size});
    const isp::LegacyVersionTable legacy;
    // Seeds 0 make small hand-made entries easy for the fuzzer to get past the check.
    const isp::CipherSeeds seeds{0, 0};
    std::uint64_t from = isp::executableImageEnd(file);
    for (int n = 0; n < 64; ++n) {
        const auto entry = isp::findNextEntry(file, from);
        if (!entry) break;
        isp::FirmwareImage image;
        image.kind = entry->kind;
        image.storedLength = static_cast<std::int32_t>(entry->storedLength);
        if (isp::readStored(file, *entry, seeds, image.data) == isp::ReadFault::None) {
            if (image.kind == isp::EntryKind::Sized) image.layout = entry->storedLength - 4;
            isp::identifyImage(image, legacy);
        }
        from = entry->dataOffset; // also look inside the entry, as the listing does
    }
    if (size >= isp::kRecordSize) isp::parseInfoRecord(std::span<const std::uint8_t, isp::kRecordSize>(bytes, isp::kRecordSize));
    return 0;
}
