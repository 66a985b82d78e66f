#include "ui/terminal/TerminalOperator.h"

#include <charconv>
#include <iostream>

#include "app/Host.h"

#ifndef _WIN32
#include <poll.h>
#include <unistd.h>
#endif

namespace isp {

void TerminalOperator::message(MessageKind kind, std::string_view text) {
    const char* prefix = kind == MessageKind::Error ? "Error: " : kind == MessageKind::Warning ? "Warning: " : "";
    err_ << prefix << text << std::endl;
}

std::optional<std::string> TerminalOperator::readLine() {
#ifndef _WIN32
    for (;;) {
        if (auto nl = pending_.find('\n'); nl != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            return line;
        }
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        if (::poll(&fd, 1, 0) > 0) {
            char buf[256];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n <= 0) {
                if (pending_.empty()) return std::nullopt;
                std::string line;
                line.swap(pending_);
                return line;
            }
            pending_.append(buf, static_cast<std::size_t>(n));
            continue;
        }
        host_.processEvents();
    }
#else
    std::string line;
    if (!std::getline(std::cin, line)) return std::nullopt;
    return line;
#endif
}

ChoiceAnswer TerminalOperator::choose(const ChoiceRequest& request) {
    out_ << request.caption << "\n" << request.info << "\n";
    for (std::size_t i = 0; i < request.items.size(); ++i) out_ << "  " << (i + 1) << ") " << request.items[i].text << "\n";
    out_ << "Number, or empty to cancel: " << std::flush;
    const auto line = readLine();
    if (!line || line->empty()) return {};
    std::size_t n = 0;
    auto [end, ec] = std::from_chars(line->data(), line->data() + line->size(), n);
    if (ec != std::errc() || end != line->data() + line->size() || n == 0 || n > request.items.size())
        return {true, std::nullopt};
    return {true, n - 1};
}

} // namespace isp
