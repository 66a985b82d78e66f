#pragma once
#include <cstddef>
#include <string>

#include "platform/Host.h"

namespace isp {

/// The length of a run's random tag (`RunState.randomTag`).
constexpr std::size_t kRandomTagLength = 12;

/// A new random tag: twelve bytes drawn from the host.
inline std::string NewRandomTag(Host& host) {
    std::string tag;
    for (std::size_t i = 0; i < kRandomTagLength; ++i) tag += static_cast<char>(host.random(256));
    return tag;
}

/// Moves each byte of `tag` on by a random amount, so that a permission granted for the old
/// tag cannot be granted again by replaying its reply.
inline void RenewRandomTag(std::string& tag, Host& host) {
    for (char& c : tag) c = static_cast<char>(static_cast<unsigned char>(c) + host.random(256));
}

} // namespace isp
