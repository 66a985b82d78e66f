#pragma once
#include <cstddef>
#include <string_view>

namespace isp {

class TAMStatus;

/// How `AMadd`, `AMrep` and `AMins` changed the current line.
enum class LineChange {
    NewLine,  ///< a new line was started (the grid may have scrolled first)
    Replaced, ///< the current line got a new text
    Appended, ///< text was added at the end of the current line
};

/// What a view of the status console is told. Every call comes right after the model has
/// changed, and the view shows the change before returning: runs write from inside long
/// operations and never give the view another chance to catch up.
class ConsoleView {
public:
    virtual ~ConsoleView() = default;

    /// The grid was emptied; geometry and palette may be new.
    virtual void consoleCleared(const TAMStatus& /*console*/) {}

    /// The current line holds a new text, all of it in attribute 0.
    virtual void lineWritten(const TAMStatus& /*console*/, LineChange /*change*/) {}

    /// A status word now fills the last `fieldLength` cells of the current line.
    virtual void statusWritten(const TAMStatus& /*console*/, std::size_t /*fieldLength*/) {}

    /// A percentage now fills the last `fieldLength` cells of the current line; the line
    /// is shaded from `percent` of its width to its end.
    virtual void progressWritten(const TAMStatus& /*console*/, int /*percent*/, std::size_t /*fieldLength*/) {}

    /// The application title changed.
    virtual void titleChanged(std::string_view /*title*/) {}
};

} // namespace isp
