#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace isp {

/// What a slot's file came to when it was opened.
enum class FileSlotStatus : std::uint8_t { Loaded = 0, TooLarge = 1, NotFound = 2 };

/// One file a control panel asked for, kept while the panel fetches its pieces.
struct FileSlot {
    std::string name;   ///< as requested; empty: the slot is free
    std::uint32_t size = 0; ///< the file's size (also of a file too large to load); 0 when not found
    std::uint32_t sent = 0; ///< bytes handed out since the name was last requested anew; never above size
    FileSlotStatus status = FileSlotStatus::Loaded;
    std::vector<std::uint8_t> data; ///< the file's own bytes when loaded
};

/// The server's twenty file slots; they live for one run of the server.
class ExpanderFileSlots {
public:
    static constexpr std::size_t kCount = 20;

    /// The slot holding `name`; none for an empty name, which only free slots carry.
    FileSlot* find(std::string_view name) {
        if (name.empty()) return nullptr;
        for (FileSlot& slot : slots_)
            if (slot.name == name) return &slot;
        return nullptr;
    }
    /// The first free slot; none when all are taken.
    FileSlot* firstFree() {
        for (FileSlot& slot : slots_)
            if (slot.name.empty()) return &slot;
        return nullptr;
    }

private:
    std::array<FileSlot, kCount> slots_;
};

} // namespace isp
