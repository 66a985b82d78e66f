#pragma once
#include "platform/Aes128.h"

namespace isp {

/// The two AES-128 keys of the sealed wake-up packets, from the [sealed] section of the
/// settings. Secrets: never logged, shown or written into a report, not even in error texts.
struct SealedKeys {
    Aes128Key sendKey{};    ///< sealed.sendKey: seals what the tool sends
    Aes128Key receiveKey{}; ///< sealed.receiveKey: unseals what the device answers
};

} // namespace isp
