#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "console/ConsoleView.h"
#include "console/TAMStatus.h"

namespace isp::test {

/// A console view that writes down every notification as one short line, e.g.
/// "line new", "status 7", "progress 25 3", "title ISP", "cleared".
class ConsoleRecorder final : public ConsoleView {
public:
    void consoleCleared(const TAMStatus&) override { events.emplace_back("cleared"); }
    void lineWritten(const TAMStatus&, LineChange change) override {
        static constexpr const char* kNames[] = {"new", "replaced", "appended"};
        events.push_back(std::string("line ") + kNames[static_cast<int>(change)]);
    }
    void statusWritten(const TAMStatus&, std::size_t fieldLength) override {
        events.push_back("status " + std::to_string(fieldLength));
    }
    void progressWritten(const TAMStatus&, int percent, std::size_t fieldLength) override {
        events.push_back("progress " + std::to_string(percent) + " " + std::to_string(fieldLength));
    }
    void titleChanged(std::string_view title) override { events.push_back("title " + std::string(title)); }

    std::vector<std::string> events;
};

/// The text of a console line without its padding.
inline std::string trimmedLine(const TAMStatus& console, int row) {
    std::string text = console.Line(row).Text;
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

} // namespace isp::test
