#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "sim/SerialLine.h"

namespace isp::devsim {

/// A pseudo-terminal whose far end the tool opens as its serial port. The speed and parity
/// the tool set on it are read back from the terminal settings, so the simulated line can
/// garble bytes exactly as a real line between mismatched ends does.
class PtyLink {
public:
    /// Opens a new pseudo-terminal in raw mode; `link`, when not empty, becomes a symbolic
    /// link to it (an old symbolic link there is replaced, anything else is an error).
    /// Throws std::runtime_error with a message saying what to do.
    explicit PtyLink(const std::string& link);
    ~PtyLink();
    PtyLink(const PtyLink&) = delete;
    PtyLink& operator=(const PtyLink&) = delete;

    /// The terminal the tool opens (/dev/pts/N).
    [[nodiscard]] const std::string& name() const { return name_; }
    [[nodiscard]] int fd() const { return master_; }

    /// Speed and parity the tool set; nothing when they cannot be read. (Linux keeps no parity
    /// on a pseudo-terminal: it reads as none.)
    [[nodiscard]] std::optional<sim::LineSettings> toolSettings() const;
    /// Reads what the tool wrote (empty when nothing is waiting).
    std::string read();
    /// Writes to the tool; bytes the terminal cannot take now are kept and sent by `flush`.
    void write(std::string_view bytes);
    /// Sends kept bytes; true when none are left.
    bool flush();
    [[nodiscard]] bool pending() const { return !unsent_.empty(); }
    /// The port vanishes from the system (its link is removed) or comes back, as a USB
    /// serial port does while its device restarts. Without a link nothing changes.
    void setPresent(bool present);
    /// The cable is pulled: the terminal closes under the tool and its link goes for good.
    void close();

private:
    int master_ = -1;
    std::string name_;
    std::string link_;
    std::string unsent_;
};

} // namespace isp::devsim
