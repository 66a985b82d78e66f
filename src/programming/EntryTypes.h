#pragma once
#include <cstdint>

#include "link/FrameKind.h"
#include "programming/TypeSet.h"

namespace isp {

/// A set of entry types: device type codes after `MappedType`, which may be 30199 (type 199
/// programmed directly) besides the codes a `TypeSet` holds.
struct EntryTypes {
    constexpr EntryTypes(TypeSet codes, bool direct199 = false) : codes(codes), direct199(direct199) {} // NOLINT

    TypeSet codes;
    bool direct199;

    [[nodiscard]] constexpr bool contains(std::uint16_t entryType) const {
        return entryType == kDirect199 ? direct199 : codes.contains(entryType);
    }
};

} // namespace isp
