#include "firmware/DecipherEntries.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <numeric>
#include <system_error>
#include <thread>

#include "platform/Checksums.h"

namespace isp {
namespace {

// Entries stepped side by side on one core: enough to keep its arithmetic units busy while each
// chain waits for itself, few enough that every register of every lane stays in a register.
constexpr std::size_t kLanes = 4;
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

/// `count` bytes of each of the first N lanes, in lockstep. The same register updates as
/// `decipherInPlace`; the lanes only share the loop.
template <std::size_t N>
void step(std::array<Lane, kLanes>& lanes, std::size_t count) {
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

    /// Deciphers entries until none is left to start.
    void work() {
        std::array<Lane, kLanes> lanes{};
        std::size_t active = 0;
        while (active < kLanes && take(lanes[active])) ++active;
        while (active > 0) {
            std::size_t count = lanes[0].left;
            for (std::size_t i = 1; i < active; ++i) count = std::min(count, lanes[i].left);
            switch (active) {
            case 1: step<1>(lanes, count); break;
            case 2: step<2>(lanes, count); break;
            case 3: step<3>(lanes, count); break;
            default: step<4>(lanes, count); break;
            }
            for (std::size_t i = 0; i < active;) {
                if (lanes[i].left != 0) {
                    ++i;
                    continue;
                }
                checks_[lanes[i].entry] = lanes[i].s;
                // A finished lane takes the next entry, or the last lane's place.
                if (!take(lanes[i])) lanes[i] = lanes[--active];
            }
        }
    }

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

    std::span<const std::span<std::uint8_t>> entries_;
    CipherSeeds seeds_;
    std::vector<std::uint32_t>& checks_; ///< each element written by the one core that finished its entry
    std::vector<std::size_t> order_;
    std::atomic<std::size_t> next_{0};
};

} // namespace

std::vector<std::uint32_t> decipherEntries(std::span<const std::span<std::uint8_t>> entries, CipherSeeds seeds,
                                           unsigned threads) {
    std::vector<std::uint32_t> checks(entries.size(), seeds.check);
    std::size_t total = 0;
    for (const auto& e : entries) total += e.size();
    const std::size_t cores = threads != 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
    const std::size_t used = std::min({cores, entries.size(), 1 + total / kBytesPerCore});

    Batch batch(entries, seeds, checks);
    std::vector<std::thread> helpers;
    for (std::size_t t = 1; t < used; ++t) {
        try {
            helpers.emplace_back([&batch] { batch.work(); });
        } catch (const std::system_error&) {
            break; // no thread to be had: the calling one does the rest
        }
    }
    batch.work();
    for (auto& h : helpers) h.join();
    return checks;
}

} // namespace isp
