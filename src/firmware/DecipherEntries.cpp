#include "firmware/DecipherEntries.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <numeric>
#include <system_error>
#include <thread>

#include "platform/Checksums.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ISP_VECTOR_LANES 1
#define ISP_VECTOR_TARGET __attribute__((target("avx512f")))
#else
#define ISP_VECTOR_LANES 0
#endif

namespace isp {
namespace {

// Entries stepped side by side in plain registers on one core: enough to keep its arithmetic
// units busy while each chain waits for itself, few enough that every lane stays in registers.
constexpr std::size_t kPlainLanes = 4;
// One 512-bit register holds sixteen 32-bit lanes.
constexpr std::size_t kVectorLanes = 16;
// Bytes of each lane that the vector loop reads and writes at once.
constexpr std::size_t kVectorBlock = 8;
// A further core pays only when it gets at least this much to decipher.
constexpr std::size_t kBytesPerCore = 2u << 20;

/// One entry in the middle of being deciphered.
struct Lane {
    std::uint8_t* next = nullptr; ///< the next stored byte
    std::size_t left = 0;         ///< bytes still to decipher
    std::uint32_t position = 0;   ///< of `next` in its entry, wrapping as the keystream's counter does
    std::uint32_t k = 0;
    std::uint32_t s = 0;
    std::size_t entry = 0;
};

/// The next byte of one lane: the register updates of `decipherInPlace`.
void stepByte(Lane& lane) {
    const std::uint8_t c = *lane.next;
    const auto plain = static_cast<std::uint8_t>(c ^ lane.k);
    *lane.next++ = plain;
    lane.s = rotl32(lane.s + plain);
    lane.k = rotl32(lane.k + lane.s);
    lane.k = rotl32(lane.k + lane.position);
    lane.k = rotl32(lane.k + c);
    ++lane.position;
    --lane.left;
}

/// `count` bytes of each of the first N lanes, in lockstep. The same register updates as
/// `stepByte`; the lanes only share the loop.
template <std::size_t N>
void stepPlain(std::array<Lane, kPlainLanes>& lanes, std::size_t count) {
    std::uint8_t* p[N];
    std::uint32_t j[N];
    std::uint32_t k[N];
    std::uint32_t s[N];
    for (std::size_t i = 0; i < N; ++i) {
        p[i] = lanes[i].next;
        j[i] = lanes[i].position;
        k[i] = lanes[i].k;
        s[i] = lanes[i].s;
    }
    for (std::size_t t = 0; t < count; ++t) {
        for (std::size_t i = 0; i < N; ++i) {
            const std::uint8_t c = p[i][t];
            const auto plain = static_cast<std::uint8_t>(c ^ k[i]);
            p[i][t] = plain;
            s[i] = rotl32(s[i] + plain);
            k[i] = rotl32(k[i] + s[i]);
            k[i] = rotl32(k[i] + j[i]);
            k[i] = rotl32(k[i] + c);
            ++j[i];
        }
    }
    for (std::size_t i = 0; i < N; ++i) {
        lanes[i].next += count;
        lanes[i].left -= count;
        lanes[i].position = j[i];
        lanes[i].k = k[i];
        lanes[i].s = s[i];
    }
}

#if ISP_VECTOR_LANES
// GCC 12 takes the intrinsics' deliberately undefined pass-through operands for uninitialised
// variables.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
/// Sixteen lanes as the vector loop loads and stores them: element i belongs to lane i.
struct alignas(64) VectorState {
    std::uint64_t address[kVectorLanes];
    std::uint32_t position[kVectorLanes];
    std::uint32_t k[kVectorLanes];
    std::uint32_t s[kVectorLanes];
};

/// One byte of every lane; `c` holds each lane's stored byte in its low eight bits. Returns
/// the plain bytes the same way.
ISP_VECTOR_TARGET inline __attribute__((always_inline)) __m512i stepBytes(__m512i c, __m512i& k, __m512i& s,
                                                                           __m512i& j) {
    const __m512i byteMask = _mm512_set1_epi32(0xFF);
    const __m512i plain = _mm512_ternarylogic_epi32(k, c, byteMask, 0x28); // (k ^ c) & 0xFF
    s = _mm512_rol_epi32(_mm512_add_epi32(s, plain), 1);
    k = _mm512_rol_epi32(_mm512_add_epi32(k, s), 1);
    k = _mm512_rol_epi32(_mm512_add_epi32(k, j), 1);
    k = _mm512_rol_epi32(_mm512_add_epi32(k, c), 1);
    j = _mm512_add_epi32(j, _mm512_set1_epi32(1));
    return plain;
}

/// Bytes `shift / 8` of every lane's 64-bit element in `low` (lanes 0-7) and `high` (lanes 8-15),
/// one to each 32-bit lane.
ISP_VECTOR_TARGET inline __attribute__((always_inline)) __m512i byteOfEach(__m512i low, __m512i high,
                                                                            unsigned shift) {
    const __m256i a = _mm512_cvtepi64_epi32(_mm512_srli_epi64(low, shift));
    const __m256i b = _mm512_cvtepi64_epi32(_mm512_srli_epi64(high, shift));
    return _mm512_and_si512(_mm512_inserti64x4(_mm512_castsi256_si512(a), b, 1), _mm512_set1_epi32(0xFF));
}

/// `blocks` times eight bytes of every lane in `active` (bit i: lane i), which all have at
/// least that many left. Each lane's eight bytes come in and go out as one 64-bit element, so
/// the lanes may lie anywhere in memory, and one gather or scatter serves eight steps.
ISP_VECTOR_TARGET void stepVector(VectorState& v, std::uint16_t active, std::size_t blocks) {
    const auto low = static_cast<__mmask8>(active & 0xFF);
    const auto high = static_cast<__mmask8>(active >> 8);
    __m512i addressLow = _mm512_load_si512(v.address);
    __m512i addressHigh = _mm512_load_si512(v.address + 8);
    __m512i j = _mm512_load_si512(v.position);
    __m512i k = _mm512_load_si512(v.k);
    __m512i s = _mm512_load_si512(v.s);
    const __m512i eight = _mm512_set1_epi64(8);
    const auto gather = [](__mmask8 lanes, __m512i addresses) ISP_VECTOR_TARGET {
        return _mm512_mask_i64gather_epi64(_mm512_setzero_si512(), lanes, addresses, nullptr, 1);
    };
    // Each block's bytes are asked for while the block before is worked on.
    __m512i nextLow = blocks != 0 ? gather(low, addressLow) : _mm512_setzero_si512();
    __m512i nextHigh = blocks != 0 ? gather(high, addressHigh) : _mm512_setzero_si512();
    for (std::size_t b = 0; b < blocks; ++b) {
        const __m512i inLow = nextLow;
        const __m512i inHigh = nextHigh;
        if (b + 1 < blocks) {
            nextLow = gather(low, _mm512_add_epi64(addressLow, eight));
            nextHigh = gather(high, _mm512_add_epi64(addressHigh, eight));
        }
        __m512i outLow = _mm512_setzero_si512();
        __m512i outHigh = _mm512_setzero_si512();
#pragma GCC unroll 8
        for (unsigned shift = 0; shift < 64; shift += 8) {
            const __m512i plain = stepBytes(byteOfEach(inLow, inHigh, shift), k, s, j);
            outLow = _mm512_or_si512(
                outLow, _mm512_slli_epi64(_mm512_cvtepu32_epi64(_mm512_castsi512_si256(plain)), shift));
            outHigh = _mm512_or_si512(
                outHigh, _mm512_slli_epi64(_mm512_cvtepu32_epi64(_mm512_extracti64x4_epi64(plain, 1)), shift));
        }
        _mm512_mask_i64scatter_epi64(nullptr, low, addressLow, outLow, 1);
        _mm512_mask_i64scatter_epi64(nullptr, high, addressHigh, outHigh, 1);
        addressLow = _mm512_add_epi64(addressLow, eight);
        addressHigh = _mm512_add_epi64(addressHigh, eight);
    }
    _mm512_store_si512(v.address, addressLow);
    _mm512_store_si512(v.address + 8, addressHigh);
    _mm512_store_si512(v.position, j);
    _mm512_store_si512(v.k, k);
    _mm512_store_si512(v.s, s);
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
#endif

/// The entries still to start, shared by every core that works on them.
class Batch {
public:
    Batch(std::span<const std::span<std::uint8_t>> entries, CipherSeeds seeds, std::vector<std::uint32_t>& checks)
        : entries_(entries), seeds_(seeds), checks_(checks), order_(entries.size()) {
        // Longest first, so that no core is left with one long entry at the end.
        std::iota(order_.begin(), order_.end(), std::size_t{0});
        std::stable_sort(order_.begin(), order_.end(),
                         [&](std::size_t a, std::size_t b) { return entries_[a].size() > entries_[b].size(); });
    }

    /// Deciphers entries, four at a time in plain registers, until none is left to start.
    void workPlain() {
        std::array<Lane, kPlainLanes> lanes{};
        std::size_t active = 0;
        while (active < kPlainLanes && take(lanes[active])) ++active;
        while (active > 0) {
            std::size_t count = lanes[0].left;
            for (std::size_t i = 1; i < active; ++i) count = std::min(count, lanes[i].left);
            switch (active) {
            case 1: stepPlain<1>(lanes, count); break;
            case 2: stepPlain<2>(lanes, count); break;
            case 3: stepPlain<3>(lanes, count); break;
            default: stepPlain<4>(lanes, count); break;
            }
            for (std::size_t i = 0; i < active;) {
                if (lanes[i].left != 0) {
                    ++i;
                    continue;
                }
                finish(lanes[i]);
                // A finished lane takes the next entry, or the last lane's place.
                if (!take(lanes[i])) lanes[i] = lanes[--active];
            }
        }
    }

#if ISP_VECTOR_LANES
    /// Deciphers entries, up to `width` at a time in one vector register, until none is left
    /// to start.
    void workVector(std::size_t width) {
        std::array<Lane, kVectorLanes> lanes{};
        std::uint16_t active = 0;
        const auto bit = [](std::size_t i) { return static_cast<std::uint16_t>(1u << i); };
        for (;;) {
            for (std::size_t i = 0; i < width; ++i)
                if ((active & bit(i)) == 0 && take(lanes[i])) active |= bit(i);
            if (active == 0) return;
            std::size_t blocks = SIZE_MAX;
            for (std::size_t i = 0; i < width; ++i)
                if ((active & bit(i)) != 0) blocks = std::min(blocks, lanes[i].left / kVectorBlock);
            if (blocks != 0) {
                VectorState v{};
                for (std::size_t i = 0; i < width; ++i) {
                    v.address[i] = reinterpret_cast<std::uintptr_t>(lanes[i].next);
                    v.position[i] = lanes[i].position;
                    v.k[i] = lanes[i].k;
                    v.s[i] = lanes[i].s;
                }
                stepVector(v, active, blocks);
                for (std::size_t i = 0; i < width; ++i) {
                    if ((active & bit(i)) == 0) continue;
                    lanes[i].next += kVectorBlock * blocks;
                    lanes[i].left -= kVectorBlock * blocks;
                    lanes[i].position = v.position[i];
                    lanes[i].k = v.k[i];
                    lanes[i].s = v.s[i];
                }
            }
            // The last bytes of an entry that does not end on a whole block go one by one.
            for (std::size_t i = 0; i < width; ++i) {
                if ((active & bit(i)) == 0 || lanes[i].left >= kVectorBlock) continue;
                while (lanes[i].left != 0) stepByte(lanes[i]);
                finish(lanes[i]);
                active &= static_cast<std::uint16_t>(~bit(i));
            }
        }
    }
#endif

private:
    bool take(Lane& lane) {
        for (;;) {
            const std::size_t n = next_.fetch_add(1, std::memory_order_relaxed);
            if (n >= order_.size()) return false;
            const std::size_t e = order_[n];
            if (entries_[e].empty()) continue; // its check is the seed, as set
            lane = Lane{entries_[e].data(), entries_[e].size(), 0, seeds_.imageKey, seeds_.check, e};
            return true;
        }
    }

    void finish(const Lane& lane) { checks_[lane.entry] = lane.s; }

    std::span<const std::span<std::uint8_t>> entries_;
    CipherSeeds seeds_;
    std::vector<std::uint32_t>& checks_; ///< each element written by the one core that finished its entry
    std::vector<std::size_t> order_;
    std::atomic<std::size_t> next_{0};
};

} // namespace

bool vectorLanesAvailable() {
#if ISP_VECTOR_LANES
    return __builtin_cpu_supports("avx512f");
#else
    return false;
#endif
}

std::vector<std::uint32_t> decipherEntries(std::span<const std::span<std::uint8_t>> entries, CipherSeeds seeds,
                                           unsigned threads, DecipherLanes lanes) {
    std::vector<std::uint32_t> checks(entries.size(), seeds.check);
    std::size_t total = 0;
    for (const auto& e : entries) total += e.size();
    const std::size_t cores = threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
    const std::size_t used = std::min({cores, entries.size(), 1 + total / kBytesPerCore});
    const bool vector = lanes == DecipherLanes::Widest && vectorLanesAvailable();
    // A vector step costs the same however many of its lanes are busy, so the entries are spread
    // evenly over the cores rather than filling one register first.
    const std::size_t width = used == 0 ? 0 : std::min(kVectorLanes, (entries.size() + used - 1) / used);

    Batch batch(entries, seeds, checks);
    const auto work = [&batch, vector, width] {
#if ISP_VECTOR_LANES
        if (vector) return batch.workVector(width);
#else
        (void)vector;
        (void)width;
#endif
        batch.workPlain();
    };
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < used; ++t) {
        try {
            helpers.emplace_back(work);
        } catch (const std::system_error&) {
            break; // no thread to be had: the calling one does the rest
        }
    }
    work();
    for (auto& h : helpers) h.join();
    return checks;
}

} // namespace isp
