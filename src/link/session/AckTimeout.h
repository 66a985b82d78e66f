#pragma once
#include <cstdint>

namespace isp {

struct LinkSession;

/// Milliseconds CommandWithAck waits for the acknowledgement of one try: by the layout of
/// the loaded image, with the long value for long commands (the erase commands), then the
/// long-command rules of block and part-table images and of a few device types.
std::uint32_t AckTimeout(const LinkSession& session, bool longCommand);

/// True for the image layouts whose "try again" question lists the bytes that did arrive.
bool ListsReplyBytes(std::uint32_t layout);

} // namespace isp
