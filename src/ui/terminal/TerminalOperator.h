#pragma once
#include <iosfwd>
#include <optional>
#include <string>

#include "app/Operator.h"

namespace isp {

class Host;

/// The operator at a terminal: message boxes become lines on the error stream, pick lists
/// become numbered menus answered on standard input. Input is polled from inside the host's
/// event pump, so timers keep running while a question waits.
class TerminalOperator final : public Operator {
public:
    TerminalOperator(Host& host, std::ostream& out, std::ostream& err) : host_(host), out_(out), err_(err) {}

    void message(MessageKind kind, std::string_view text) override;
    ChoiceAnswer choose(const ChoiceRequest& request) override;
    void setVersionLabel(std::string_view text) override { label_ = text; }
    void setInfoButtonVisible(bool) override {}

    [[nodiscard]] const std::string& versionLabel() const { return label_; }

private:
    /// One line from standard input; nothing at end of input.
    std::optional<std::string> readLine();

    Host& host_;
    std::ostream& out_;
    std::ostream& err_;
    std::string label_;
    std::string pending_;
};

} // namespace isp
