#pragma once
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "platform/Host.h"
#include "sim/FrameReceiver.h"
#include "sim/SerialLine.h"

namespace isp::sim {

using Bytes = std::vector<std::uint8_t>;

/// What the server answered to one request: the offset it repeats, the file's size (0: no
/// such file, or no room for it) and the piece, when it sent one.
struct FileAnswer {
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    Bytes data;
};

/// A file the panel set out to fetch whole.
struct FetchedFile {
    std::string name;
    std::uint32_t size = 0;        ///< as the server stated it
    std::optional<Bytes> contents; ///< every byte, in order; none when the file could not be had
};

/// A control panel of types 166-168 updating the expanders on its bus: it fetches their
/// firmware files from the tool's file server on the serial line, 115,200 bit/s without
/// parity. Each request is one frame of the family (00, n, payload, CRC-32) whose payload is
/// FD, offset, count (both 4 bytes, big-endian) and the name in 12 bytes, zero-padded; the
/// server answers FD, the offset, the file's size and the piece.
///
/// A whole file is fetched by asking for no bytes first (which tells its size), then for its
/// pieces in order, 224 bytes at most each. A request without a well-formed answer is repeated
/// after a while; before the server has answered anything the panel keeps asking, afterwards
/// it gives a request up after a few tries.
class ExpanderFilePanel {
public:
    static constexpr std::uint32_t kMaxPiece = 224;
    static constexpr std::size_t kNameLength = 12;

    ExpanderFilePanel(Host& host, SerialLine::DeviceEnd& end);
    ~ExpanderFilePanel();
    ExpanderFilePanel(const ExpanderFilePanel&) = delete;
    ExpanderFilePanel& operator=(const ExpanderFilePanel&) = delete;

    /// Queues the fetch of a whole file; its result joins `files()`.
    void fetch(std::string name);
    /// Queues one request exactly as given; its answer joins `answers()`.
    void ask(std::string name, std::uint32_t offset, std::uint32_t count);
    /// Queues every byte of a payload as the request of a malformed frame; nothing is awaited.
    void sendPayload(Bytes payload);

    /// Sends and repeats what is due by now.
    void poll();
    /// When `poll` next has something to do (host milliseconds); nothing while idle.
    [[nodiscard]] std::optional<std::uint32_t> nextDueMs() const;

    /// Every queued job is finished.
    [[nodiscard]] bool done() const { return jobs_.empty() && !current_; }
    [[nodiscard]] const std::vector<FetchedFile>& files() const { return files_; }
    [[nodiscard]] const std::vector<FileAnswer>& answers() const { return answers_; }
    [[nodiscard]] unsigned requestsSent() const { return requestsSent_; }

private:
    struct Job {
        enum class Kind : std::uint8_t { Fetch, Ask, Raw } kind;
        std::string name;
        std::uint32_t offset = 0;
        std::uint32_t count = 0;
        Bytes payload;
    };
    /// The request in flight and where the job stands.
    struct Current {
        Job job;
        std::uint32_t offset = 0;
        std::uint32_t count = 0;
        unsigned tries = 0;
        std::uint32_t sentAtMs = 0;
        FetchedFile file;
        bool sizeKnown = false;
    };

    void onByte(std::uint8_t b);
    void onAnswer(const FileAnswer& answer);
    void start();
    void send();
    void finishFetch(bool complete);
    void finish();

    Host& host_;
    SerialLine::DeviceEnd& end_;
    FrameReceiver frames_;
    std::deque<Job> jobs_;
    std::optional<Current> current_;
    std::vector<FetchedFile> files_;
    std::vector<FileAnswer> answers_;
    unsigned requestsSent_ = 0;
    bool serverHeard_ = false;
};

} // namespace isp::sim
