/*
 * Finds how far into a file its program image reaches. executableImageEnd reads the first 64 bytes
 * and picks a walker by the magic bytes; the walker keeps the largest offset plus size it meets
 * among headers, tables and the ranges they describe. Bytes come in through readAt and are decoded
 * by Fields. Both answer short input with fewer bytes or zeros, so a cut-off table contributes
 * fewer ranges instead of raising an error.
 */
#include "firmware/ExecutableEnd.h"

#include <algorithm>
#include <array>
#include <vector>

#include "firmware/ByteSource.h"

namespace isp {
namespace {

/// Little- or big-endian field reads from a header buffer, 0 past its end.
struct Fields {
    // Held by reference: the buffer must outlive this object, so callers keep it in a named local.
    const std::vector<std::uint8_t>& b;
    bool little;
    // Builds the value from its least significant byte up, so only the index depends on byte
    // order. Bytes 34 12 give 0x1234 when little; when big, i = 0 takes the second byte and the
    // result is 0x3412.
    std::uint64_t get(std::size_t off, int width) const {
        if (off + static_cast<std::size_t>(width) > b.size()) return 0;
        std::uint64_t v = 0;
        for (int i = 0; i < width; ++i) {
            const std::uint64_t byte = b[off + static_cast<std::size_t>(little ? i : width - 1 - i)];
            v |= byte << (8 * i);
        }
        return v;
    }
};

// Returns up to `len` bytes from `off`: fewer at the end of the file, none when `off` is past it
// or the read fails. Callers therefore have to check the size they got.
std::vector<std::uint8_t> readAt(const ByteSource& f, std::uint64_t off, std::uint64_t len) {
    if (off >= f.size()) return {};
    // Subtracting from the size, which the test above allows, avoids an `off + len` that could
    // wrap.
    len = std::min<std::uint64_t>(len, f.size() - off);
    len = std::min<std::uint64_t>(len, 1u << 24); // headers are small; never trust a count blindly
    std::vector<std::uint8_t> out(static_cast<std::size_t>(len));
    if (!f.read(off, out)) out.clear();
    return out;
}

std::uint64_t elfEnd(const ByteSource& f, const std::vector<std::uint8_t>& head) {
    const bool is64 = head[4] == 2;
    // Byte 5 of the header gives the byte order: 2 is big-endian, and any other value is read as
    // little-endian.
    const Fields h{head, head[5] != 2};
    const std::uint64_t phoff = h.get(is64 ? 0x20 : 0x1C, is64 ? 8 : 4);
    const std::uint64_t shoff = h.get(is64 ? 0x28 : 0x20, is64 ? 8 : 4);
    const std::uint64_t ehsize = h.get(is64 ? 0x34 : 0x28, 2);
    const std::uint64_t phentsize = h.get(is64 ? 0x36 : 0x2A, 2);
    const std::uint64_t phnum = h.get(is64 ? 0x38 : 0x2C, 2);
    const std::uint64_t shentsize = h.get(is64 ? 0x3A : 0x2E, 2);
    const std::uint64_t shnum = h.get(is64 ? 0x3C : 0x30, 2);

    std::uint64_t end = ehsize;
    if (phnum != 0) {
        // The table counts at its stated size, even if readAt delivers only part of it.
        end = std::max(end, phoff + phnum * phentsize);
        const auto ph = readAt(f, phoff, phnum * phentsize);
        const Fields p{ph, h.little};
        // Stops at the last entry that lies completely in the buffer.
        for (std::uint64_t i = 0; i < phnum && (i + 1) * phentsize <= ph.size(); ++i) {
            const std::size_t e = static_cast<std::size_t>(i * phentsize);
            const std::uint64_t off = p.get(e + (is64 ? 0x08 : 0x04), is64 ? 8 : 4);
            const std::uint64_t filesz = p.get(e + (is64 ? 0x20 : 0x10), is64 ? 8 : 4);
            end = std::max(end, off + filesz);
        }
    }
    if (shnum != 0) {
        end = std::max(end, shoff + shnum * shentsize);
        const auto sh = readAt(f, shoff, shnum * shentsize);
        const Fields s{sh, h.little};
        for (std::uint64_t i = 0; i < shnum && (i + 1) * shentsize <= sh.size(); ++i) {
            const std::size_t e = static_cast<std::size_t>(i * shentsize);
            const std::uint64_t type = s.get(e + 0x04, 4);
            if (type == 8) continue; // SHT_NOBITS occupies no file bytes
            const std::uint64_t off = s.get(e + (is64 ? 0x18 : 0x10), is64 ? 8 : 4);
            const std::uint64_t size = s.get(e + (is64 ? 0x20 : 0x14), is64 ? 8 : 4);
            end = std::max(end, off + size);
        }
    }
    return end;
}

std::uint64_t peEnd(const ByteSource& f, const std::vector<std::uint8_t>& head) {
    const Fields h{head, true};
    const std::uint64_t pe = h.get(0x3C, 4);
    const auto hdr = readAt(f, pe, 24);
    // An MZ file without the PE signature, such as a plain DOS program, gives 0 like an unknown
    // format.
    if (hdr.size() < 24 || hdr[0] != 'P' || hdr[1] != 'E' || hdr[2] != 0 || hdr[3] != 0) return 0;
    const Fields c{hdr, true};
    const std::uint64_t sections = c.get(6, 2);
    const std::uint64_t optSize = c.get(20, 2);
    // The section table follows the optional header, whose size varies: 4 signature bytes and 20
    // header bytes, then optSize.
    const std::uint64_t table = pe + 24 + optSize;
    const auto sec = readAt(f, table, sections * 40);
    const Fields s{sec, true};
    std::uint64_t end = table + sections * 40;
    for (std::uint64_t i = 0; i < sections && (i + 1) * 40 <= sec.size(); ++i) {
        const std::size_t e = static_cast<std::size_t>(i * 40);
        end = std::max(end, s.get(e + 20, 4) + s.get(e + 16, 4)); // raw data pointer + size
    }
    // The certificate table is not mapped but belongs to the image when present.
    const auto opt = readAt(f, pe + 24, optSize);
    const Fields o{opt, true};
    const bool plus = o.get(0, 2) == 0x20B;
    const std::size_t dirs = plus ? 112 : 96;
    // Directory 4, at 8 bytes per directory: offset 144 for PE32+ and 128 for PE32. Unlike the
    // other directories, its address is a file offset, so it can be compared with `end` directly.
    const std::uint64_t certOff = o.get(dirs + 4 * 8, 4);
    const std::uint64_t certSize = o.get(dirs + 4 * 8 + 4, 4);
    if (certOff != 0) end = std::max(end, certOff + certSize);
    return end;
}

std::uint64_t machoEnd(const ByteSource& f, const std::vector<std::uint8_t>& head, bool little) {
    const Fields h{head, little};
    const std::uint64_t ncmds = h.get(16, 4);
    const std::uint64_t sizeofcmds = h.get(20, 4);
    const auto cmds = readAt(f, 32, sizeofcmds);
    const Fields c{cmds, little};
    std::uint64_t end = 32 + sizeofcmds;
    std::size_t at = 0;
    for (std::uint64_t i = 0; i < ncmds && at + 8 <= cmds.size(); ++i) {
        const std::uint64_t cmd = c.get(at, 4);
        const std::uint64_t size = c.get(at + 4, 4);
        // A command includes its own 8-byte cmd and size pair. A smaller size is malformed, and 0
        // would reread the same command until ncmds ran out.
        if (size < 8) break;
        if (cmd == 0x19) // LC_SEGMENT_64: fileoff, filesize
            end = std::max(end, c.get(at + 40, 8) + c.get(at + 48, 8));
        else if (cmd == 0x1D) // LC_CODE_SIGNATURE: dataoff, datasize
            end = std::max(end, c.get(at + 8, 4) + c.get(at + 12, 4));
        at += static_cast<std::size_t>(size);
    }
    return end;
}

} // namespace

std::uint64_t executableImageEnd(const ByteSource& file) {
    const auto head = readAt(file, 0, 64);
    std::uint64_t end = 0;
    if (head.size() >= 52 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F')
        end = elfEnd(file, head);
    else if (head.size() >= 64 && head[0] == 'M' && head[1] == 'Z')
        end = peEnd(file, head);
    else if (head.size() >= 32 && head[0] == 0xCF && head[1] == 0xFA && head[2] == 0xED && head[3] == 0xFE)
        end = machoEnd(file, head, true);
    // Headers may state ranges beyond a truncated file; the clamp keeps the result a valid offset
    // or the file size.
    return std::min(end, file.size());
}

} // namespace isp
