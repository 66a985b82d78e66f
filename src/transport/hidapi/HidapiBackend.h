#pragma once
#include <cstdint>

#include "platform/HidApi.h"

namespace isp {

/// The HID library of the real program, over hidapi (hidraw on Linux). One per program: it
/// initialises the library when made and releases it when destroyed.
class HidapiBackend final : public HidApi {
public:
    /// `vendorId` is only used to say which devices a missing permission is about.
    explicit HidapiBackend(std::uint16_t vendorId);
    ~HidapiBackend() override;
    HidapiBackend(const HidapiBackend&) = delete;
    HidapiBackend& operator=(const HidapiBackend&) = delete;

    std::vector<HidDeviceInfo> enumerate(std::uint16_t vendorId) override;
    std::unique_ptr<HidPort> open(const std::string& path, std::string& whyNot) override;

private:
    std::uint16_t vendorId_;
};

} // namespace isp
