/*
 * Plays the client of a file server on a serial line, with one request in flight at a time. Jobs
 * wait in `jobs_` until `start` moves one into `current_` and `send` frames it. Received bytes
 * pass through `onByte` to `onAnswer`, which asks for the next piece or ends the job, and ending a
 * job starts the next. The caller has to keep calling `poll`, at the times `nextDueMs` gives, to
 * start an idle queue and to repeat unanswered requests.
 */
#include "sim/ExpanderFilePanel.h"

#include <algorithm>

#include "sim/ReplyFrames.h"

namespace isp::sim {
namespace {

constexpr std::uint8_t kRequestMark = 0xFD;
// The mark, then offset and size at 4 bytes each. With a full piece of 224 the payload is 233
// bytes, which still fits the frame's one-byte length.
constexpr std::size_t kAnswerHeader = 9;
/// Long enough for the longest answer (a 239-byte frame takes 21 ms at 115,200 bit/s) and a
/// busy tool; short enough that a lost request costs little.
constexpr std::uint32_t kAnswerWaitMs = 250;
/// Once a server has answered, a request this often unanswered is given up.
constexpr unsigned kTriesAfterContact = 8;

void putBig32(Bytes& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

std::uint32_t big32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | static_cast<std::uint32_t>(b[at + 1]) << 16 |
           static_cast<std::uint32_t>(b[at + 2]) << 8 | b[at + 3];
}

} // namespace

ExpanderFilePanel::ExpanderFilePanel(Host& host, SerialLine::DeviceEnd& end)
    : host_(host), end_(end), frames_(FrameKind::Crc32) {
    end_.listen({115200, SerialParity::None});
    end_.onReceive = [this](std::uint8_t b, const LineSettings&) { onByte(b); };
}

// The callback holds `this`, so it must be gone before the panel is; the line's end has to outlive
// the panel.
ExpanderFilePanel::~ExpanderFilePanel() { end_.onReceive = nullptr; }

void ExpanderFilePanel::fetch(std::string name) { jobs_.push_back({Job::Kind::Fetch, std::move(name), 0, 0, {}}); }

void ExpanderFilePanel::ask(std::string name, std::uint32_t offset, std::uint32_t count) {
    jobs_.push_back({Job::Kind::Ask, std::move(name), offset, count, {}});
}

void ExpanderFilePanel::sendPayload(Bytes payload) { jobs_.push_back({Job::Kind::Raw, {}, 0, 0, std::move(payload)}); }

std::optional<std::uint32_t> ExpanderFilePanel::nextDueMs() const {
    if (current_) return current_->sentAtMs + kAnswerWaitMs;
    if (!jobs_.empty()) return host_.tickMs();
    return std::nullopt;
}

void ExpanderFilePanel::poll() {
    if (!current_) {
        start();
        return;
    }
    // The signed difference stays right when the millisecond counter wraps: sent at 0xFFFFFFF0, a
    // request is due at 234, and at tick 16 the result is -218, so it waits on.
    if (static_cast<std::int32_t>(host_.tickMs() - (current_->sentAtMs + kAnswerWaitMs)) < 0) return;
    // `tries` counts the first sending too, so a request goes out at least eight times before its
    // job ends.
    if (serverHeard_ && current_->tries >= kTriesAfterContact) {
        if (current_->job.kind == Job::Kind::Fetch) finishFetch(false);
        else finish();
        return;
    }
    send();
}

void ExpanderFilePanel::start() {
    while (!current_ && !jobs_.empty()) {
        Job job = std::move(jobs_.front());
        jobs_.pop_front();
        if (job.kind == Job::Kind::Raw) {
            // A frame of the family around whatever payload: the server must ignore it.
            const Bytes frame = crc32Reply(job.payload, false, 0);
            end_.send({reinterpret_cast<const char*>(frame.data()), frame.size()});
            continue;
        }
        current_ = Current{};
        current_->offset = job.offset;
        current_->count = job.count;
        // Has to come before the job, name included, is moved from.
        current_->file.name = job.name;
        current_->job = std::move(job);
        send();
    }
}

void ExpanderFilePanel::send() {
    Bytes payload{kRequestMark};
    putBig32(payload, current_->offset);
    putBig32(payload, current_->count);
    Bytes name(current_->job.name.begin(), current_->job.name.end());
    // Cuts a longer name as well as padding a shorter one, so the payload is always 21 bytes.
    name.resize(kNameLength, 0);
    payload.insert(payload.end(), name.begin(), name.end());
    // Requests travel in the family's frame, the same layout its boot loaders answer in.
    const Bytes frame = crc32Reply(payload, false, 0);
    end_.send({reinterpret_cast<const char*>(frame.data()), frame.size()});
    current_->sentAtMs = host_.tickMs();
    ++current_->tries;
    ++requestsSent_;
}

void ExpanderFilePanel::onByte(std::uint8_t b) {
    const auto frame = frames_.feed(b);
    if (!frame) return;
    const Bytes& p = frame->payload;
    if (p.size() < kAnswerHeader || p[0] != kRequestMark) return;
    FileAnswer answer{big32(p, 1), big32(p, 5), Bytes(p.begin() + kAnswerHeader, p.end())};
    serverHeard_ = true;
    // An answer to an earlier, repeated request says nothing new.
    if (!current_ || answer.offset != current_->offset) return;
    onAnswer(answer);
}

void ExpanderFilePanel::onAnswer(const FileAnswer& answer) {
    // `c` refers into `current_`, which `finish` and `finishFetch` reset and may refill with the
    // next job; return right after calling either.
    Current& c = *current_;
    if (c.job.kind == Job::Kind::Ask) {
        answers_.push_back(answer);
        finish();
        return;
    }
    FetchedFile& file = c.file;
    if (!c.sizeKnown) {
        c.sizeKnown = true;
        file.size = answer.size;
        file.contents = Bytes{};
        file.contents->reserve(answer.size);
    } else if (answer.data.size() != c.count) {
        finishFetch(false); // the server states a size but hands out nothing: too large for it
        return;
    } else {
        file.contents->insert(file.contents->end(), answer.data.begin(), answer.data.end());
    }
    const auto have = static_cast<std::uint32_t>(file.contents->size());
    // A stated size of 0 ends here on the first answer, as a failed fetch.
    if (have >= file.size) {
        finishFetch(file.size > 0);
        return;
    }
    c.offset = have;
    // A file of 500 bytes takes four requests: no bytes at 0, then 224 at 0, 224 at 224 and 52 at
    // 448.
    c.count = std::min(kMaxPiece, file.size - have);
    c.tries = 0;
    send();
}

void ExpanderFilePanel::finishFetch(bool complete) {
    FetchedFile file = std::move(current_->file);
    if (!complete) file.contents.reset();
    files_.push_back(std::move(file));
    finish();
}

void ExpanderFilePanel::finish() {
    current_.reset();
    start();
}

} // namespace isp::sim
