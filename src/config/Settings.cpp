/*
 * Builds a Settings value from TOML text: the compiled-in defaults first, then an optional
 * override on top. A table of bindings pairs each dotted key with a function that checks one value
 * and stores it, and a recursive walk hands every leaf of a parsed document to its binding; free
 * tables are copied into maps instead. A binding answers with an empty text on success, else with
 * words that complete "must be ...", which the walk turns into a SettingsError naming source, line
 * and key. The pass over the defaults also records its keys, so that a setting without a default
 * is noticed at once.
 */
#include "config/Settings.h"

#include <cctype>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <vector>

#include <toml++/toml.h>

#include "platform/ByteString.h"
#include "platform/Hex.h"

namespace isp {

Settings::Settings() = default;
Settings::Settings(const Settings&) = default;
Settings::Settings(Settings&&) noexcept = default;
Settings& Settings::operator=(const Settings&) = default;
Settings& Settings::operator=(Settings&&) noexcept = default;
Settings::~Settings() = default;

namespace defaults {
// The extern is essential: a const at namespace scope has internal linkage, so without it this
// line would define a separate, empty view of its own.
extern const std::string_view settingsToml;
}

namespace {

/// Applies one value; returns an empty text on success, else what was expected.
using Apply = std::function<std::string(const toml::node&, Settings&)>;

// One known key: its full dotted path, matched exactly and with regard to case, and the function
// that checks and stores its value. The view does not own its characters, so whatever is passed as
// a key must outlive the table; the string literals in bindings() do.
struct Binding {
    std::string_view key;
    Apply apply;
};

// An integer from 0 to `max`, by default the largest value T holds: for an 8-bit field 255 passes
// and 256 is refused instead of wrapping to 0. The field is reached through a plain function
// returning a reference, because a single member pointer cannot name a field inside a nested
// struct of Settings.
template <typename T>
Apply unsignedValue(T& (*field)(Settings&), std::uint64_t max = std::numeric_limits<T>::max()) {
    return [field, max](const toml::node& node, Settings& s) -> std::string {
        const auto* v = node.as_integer();
        // The sign is tested before the cast, because -1 becomes 18446744073709551615 as an
        // unsigned 64-bit number, which a 64-bit T would accept. A value of another TOML type,
        // such as 3.0 or "3", gives a null pointer and gets the same answer.
        if (v == nullptr || v->get() < 0 || static_cast<std::uint64_t>(v->get()) > max)
            return "an integer from 0 to " + std::to_string(max);
        field(s) = static_cast<T>(v->get());
        return {};
    };
}

/// The real HID library, or the simulator's socket.
std::string usbBackendRule(const std::string& value) {
    // The prefix "sim:" is 4 characters long, so a size above 4 demands at least one character of
    // path: "sim:" alone is refused, "sim:/tmp/usb" passes. Only the form is judged here, not
    // whether the socket exists.
    if (value == "hidapi" || (value.starts_with("sim:") && value.size() > 4)) return {};
    return "\"hidapi\", or \"sim:\" followed by the socket path of isp-devsim --usb";
}

// A text, with an optional check that follows the same convention as Apply: empty when the value
// passes, else what was expected. Without a check any text passes, the empty one included. The
// field is written last, so a refused value leaves the earlier one in place.
Apply stringValue(std::string& (*field)(Settings&),
                  std::function<std::string(const std::string&)> check = {}) {
    return [field, check](const toml::node& node, Settings& s) -> std::string {
        const auto* v = node.as_string();
        if (v == nullptr) return "a text in quotes";
        // The default `check` is an empty std::function, and calling that would throw
        // std::bad_function_call.
        if (check) {
            if (auto why = check(v->get()); !why.empty()) return why;
        }
        field(s) = v->get();
        return {};
    };
}

/// An odd 32-bit number: a multiplier that keeps every value apart.
Apply oddValue(std::uint32_t& (*field)(Settings&)) {
    return [field](const toml::node& node, Settings& s) -> std::string {
        const auto* v = node.as_integer();
        // Multiplying by an odd number modulo 2^32 can be undone, whereas an even one merges
        // values: times 2, both 0 and 0x80000000 give 0. The range is tested on the 64-bit value
        // before it is narrowed, so 4294967297 is refused rather than stored as 1.
        if (v == nullptr || v->get() < 1 || v->get() > 0xFFFFFFFF || v->get() % 2 == 0)
            return "an odd integer from 1 to 4294967295";
        field(s) = static_cast<std::uint32_t>(v->get());
        return {};
    };
}

/// A count of mixing rounds, 1 to 32.
Apply roundsValue(std::uint8_t& (*field)(Settings&)) {
    return [field](const toml::node& node, Settings& s) -> std::string {
        const auto* v = node.as_integer();
        // Zero is refused too, which unsignedValue could not do. The bounds apply to the 64-bit
        // value, so 257 cannot slip into the 8-bit field as 1.
        if (v == nullptr || v->get() < 1 || v->get() > 32) return "an integer from 1 to 32";
        field(s) = static_cast<std::uint8_t>(v->get());
        return {};
    };
}

// The rule for service.code. serviceModeEnabled depends on the length, since it accepts only a
// marker file of 9 bytes: these 7 and CR LF. The size counts bytes, so an accented letter in UTF-8
// counts as two, and its bytes above 0x7E would be refused in any case.
std::string sevenPrintable(const std::string& text) {
    if (text.size() != 7) return "exactly 7 characters";
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E) return "7 printable ASCII characters";
    return {};
}

/// A byte string of the [entry] section, written as hexadecimal pairs.
Binding entryBytes(std::string_view key, EntryConstants::Bytes EntryConstants::*field, ByteStringRule rule) {
    return {key, [field, rule](const toml::node& node, Settings& s) -> std::string {
                const auto* v = node.as_string();
                if (v == nullptr) return "a text in quotes holding hexadecimal pairs, e.g. \"41 42 FF\"";
                // The parser's text is returned unchanged as the binding's answer, so
                // parseByteString has to keep to the convention of Apply: empty on success, else
                // what was expected. The secret bindings further down replace that text with a
                // fixed one.
                return parseByteString(v->get(), rule, s.entry.*field);
            }};
}

/// A byte string of a section of device constants, written as hexadecimal pairs.
template <typename Section>
Binding constantBytes(std::string_view key, Section Settings::*section, std::vector<std::uint8_t> Section::*field,
                      ByteStringRule rule) {
    // Two member pointers are chained: the first picks the section within Settings, the second the
    // field within that section. This lets one template serve [unlock], [closing] and
    // [optionRegisters]. Section is deduced from both arguments, so pairing a section with a field
    // of another one does not compile.
    return {key, [section, field, rule](const toml::node& node, Settings& s) -> std::string {
                const auto* v = node.as_string();
                if (v == nullptr) return "a text in quotes holding hexadecimal pairs, e.g. \"41 42 FF\"";
                return parseByteString(v->get(), rule, s.*section.*field);
            }};
}

/// A 16-byte key written as 32 hexadecimal digits, blanks between them allowed. What a bad
/// value must be is said without repeating any of it: keys are secrets.
Binding keyValue(std::string_view key, Aes128Key SealedKeys::*field) {
    return {key, [field](const toml::node& node, Settings& s) -> std::string {
                const std::string expected =
                    "a 16-byte key: 32 hexadecimal digits in quotes (the value given is not shown)";
                const auto* v = node.as_string();
                if (v == nullptr) return expected;
                // The digits are gathered in a local key that is copied to the settings only once
                // it is complete. A value refused halfway therefore never leaves a mixture of old
                // and new bytes behind.
                Aes128Key parsed{};
                std::size_t digits = 0;
                for (const char c : v->get()) {
                    // Blanks are skipped wherever they stand, even between the two digits of a
                    // byte, and do not count towards the 32.
                    if (c == ' ' || c == '\t') continue;
                    // Lower-case digits are folded to upper case before the look-up. The inner
                    // cast is needed because std::toupper is undefined for negative values, which
                    // a plain char above 0x7F can be.
                    const int d = hexValue(static_cast<std::uint8_t>(std::toupper(static_cast<unsigned char>(c))));
                    // The count is tested before the write: a 33rd digit would otherwise go to
                    // parsed[16], one past the end of the array.
                    if (d < 0 || digits == 2 * parsed.size()) return expected;
                    // Two successive digits share the index digits / 2, the high one first. For
                    // "A5" the first step makes the byte 0x0A, and the second shifts it up and
                    // adds 5, giving 0xA5.
                    parsed[digits / 2] = static_cast<std::uint8_t>(parsed[digits / 2] << 4 | d);
                    ++digits;
                }
                // Catches a value that is too short, including an empty text and an odd count such
                // as 31, where the last byte would hold only one digit.
                if (digits != 2 * parsed.size()) return expected;
                s.sealed.*field = parsed;
                return {};
            }};
}

/// A secret byte string of the [permission] section. A bad value is described without
/// repeating any of it.
Binding secretBytes(std::string_view key, std::vector<std::uint8_t> PermissionConstants::*field, std::size_t length) {
    return {key, [field, length](const toml::node& node, Settings& s) -> std::string {
                const std::string expected = std::to_string(length) +
                                             " bytes written as hexadecimal pairs in quotes, e.g. \"41 42 FF\" "
                                             "(the value given is not shown)";
                const auto* v = node.as_string();
                std::vector<std::uint8_t> parsed;
                // The parser's own explanation is dropped in favour of the fixed text, so nothing
                // it may say about the value reaches the operator. Parsing into a local also keeps
                // the stored bytes unchanged when the value is refused.
                if (v == nullptr || !parseByteString(v->get(), {length}, parsed).empty()) return expected;
                s.permission.*field = std::move(parsed);
                return {};
            }};
}

/// A secret text of the [permission] section: exactly `length` printable ASCII characters.
Binding secretText(std::string_view key, std::string PermissionConstants::*field, std::size_t length) {
    // Works like stringValue with a check, but every refusal gives the same text, whether the
    // type, the length or a character is wrong, so the message does not tell which it was.
    return {key, [field, length](const toml::node& node, Settings& s) -> std::string {
                const std::string expected =
                    "exactly " + std::to_string(length) + " printable ASCII characters in quotes (the value given is not shown)";
                const auto* v = node.as_string();
                if (v == nullptr || v->get().size() != length) return expected;
                // The loop variable is an unsigned char so that bytes above 0x7F compare as large
                // numbers and fail the upper bound, whether or not plain char is signed.
                for (unsigned char c : v->get())
                    if (c < 0x20 || c > 0x7E) return expected;
                s.permission.*field = v->get();
                return {};
            }};
}

/// Every key the program knows, written once. A key missing from the defaults is a build fault.
const std::vector<Binding>& bindings() {
    // Built on the first call and only read afterwards. The order of the rows has no meaning,
    // because they are found by key. A new setting needs three things together: a field in
    // Settings, a row here and a value in the built-in text. With a row but no built-in value,
    // loadSettings throws on every call; with a built-in value but no row, the walk refuses the
    // key as unknown.
    static const std::vector<Binding> table = {
        {"firmware.imageKeySeed",
         unsignedValue<std::uint32_t>(+[](Settings& s) -> std::uint32_t& { return s.firmware.imageKeySeed; })},
        {"firmware.checkSeed",
         unsignedValue<std::uint32_t>(+[](Settings& s) -> std::uint32_t& { return s.firmware.checkSeed; })},
        {"firmware.legacyVersionFile",
         stringValue(+[](Settings& s) -> std::string& { return s.firmware.legacyVersionFile; })},
        {"service.code", stringValue(+[](Settings& s) -> std::string& { return s.service.code; }, sevenPrintable)},
        {"service.markerPath", stringValue(+[](Settings& s) -> std::string& { return s.service.markerPath; })},
        {"fileServer.folder", stringValue(+[](Settings& s) -> std::string& { return s.fileServer.folder; })},
        {"unattended.answerLimitMs",
         unsignedValue<std::uint32_t>(+[](Settings& s) -> std::uint32_t& { return s.unattended.answerLimitMs; })},
        {"link.scramblerStep",
         unsignedValue<std::uint32_t>(+[](Settings& s) -> std::uint32_t& { return s.link.scramblerStep; })},
        {"link.scramblerStart",
         unsignedValue<std::uint32_t>(+[](Settings& s) -> std::uint32_t& { return s.link.scramblerStart; })},
        entryBytes("entry.startRequest", &EntryConstants::startRequest, {16, "\r\n"}),
        entryBytes("entry.phrase1", &EntryConstants::phrase1, {16}),
        entryBytes("entry.phrase58", &EntryConstants::phrase58, {16}),
        entryBytes("entry.phrase5", &EntryConstants::phrase5, {16, "\r\n"}),
        entryBytes("entry.phrase6", &EntryConstants::phrase6, {16, "", true}),
        entryBytes("entry.phrase57", &EntryConstants::phrase57, {16, "", true}),
        entryBytes("entry.phrase9", &EntryConstants::phrase9, {16, "", true}),
        entryBytes("entry.phrase10", &EntryConstants::phrase10, {0}),
        entryBytes("entry.phrase11", &EntryConstants::phrase11, {16}),
        entryBytes("entry.phrase13", &EntryConstants::phrase13, {16}),
        entryBytes("entry.phrase18", &EntryConstants::phrase18, {16}),
        entryBytes("entry.request24", &EntryConstants::request24, {2}),
        entryBytes("entry.request34", &EntryConstants::request34, {0}),
        entryBytes("entry.request43", &EntryConstants::request43, {0}),
        entryBytes("entry.text46", &EntryConstants::text46, {16}),
        entryBytes("entry.text47", &EntryConstants::text47, {15}),
        entryBytes("entry.request50", &EntryConstants::request50, {0}),
        entryBytes("entry.request62", &EntryConstants::request62, {0}),
        entryBytes("entry.phrase63", &EntryConstants::phrase63, {16}),
        entryBytes("entry.phrase66", &EntryConstants::phrase66, {16, "", true}),
        entryBytes("entry.command87", &EntryConstants::command87, {13}),
        entryBytes("entry.request116", &EntryConstants::request116, {0}),
        entryBytes("entry.request157", &EntryConstants::request157, {0}),
        entryBytes("entry.request161", &EntryConstants::request161, {0}),
        entryBytes("entry.request178", &EntryConstants::request178, {0}),
        entryBytes("entry.phrase26", &EntryConstants::phrase26, {16, "\r"}),
        entryBytes("entry.request94", &EntryConstants::request94, {0}),
        entryBytes("entry.command95", &EntryConstants::command95, {9}),
        entryBytes("entry.burstRequest", &EntryConstants::burstRequest, {6}),
        entryBytes("entry.request91", &EntryConstants::request91, {5}),
        entryBytes("entry.phrase67", &EntryConstants::phrase67, {14}),
        entryBytes("entry.phrase89", &EntryConstants::phrase89, {14}),
        entryBytes("entry.phrase199", &EntryConstants::phrase199, {16}),
        entryBytes("entry.request199", &EntryConstants::request199, {12}),
        entryBytes("entry.phrase90", &EntryConstants::phrase90, {16}),
        entryBytes("entry.phrase93", &EntryConstants::phrase93, {16}),
        entryBytes("entry.phrase112", &EntryConstants::phrase112, {16}),
        entryBytes("entry.phrase126", &EntryConstants::phrase126, {16}),
        entryBytes("entry.phrase132", &EntryConstants::phrase132, {16}),
        entryBytes("entry.phrase143", &EntryConstants::phrase143, {16}),
        entryBytes("entry.phrase149", &EntryConstants::phrase149, {16}),
        entryBytes("entry.challengePrefix", &EntryConstants::challengePrefix, {0}),
        entryBytes("entry.phrase12", &EntryConstants::phrase12, {16}),
        entryBytes("entry.phrase29", &EntryConstants::phrase29, {16}),
        entryBytes("entry.phrase21", &EntryConstants::phrase21, {16}),
        entryBytes("entry.phrase22", &EntryConstants::phrase22, {16}),
        entryBytes("entry.phrase35", &EntryConstants::phrase35, {14}),
        entryBytes("entry.phrase49", &EntryConstants::phrase49, {16}),
        entryBytes("entry.phrase52", &EntryConstants::phrase52, {16}),
        entryBytes("entry.phrase65", &EntryConstants::phrase65, {16}),
        entryBytes("entry.phrase92", &EntryConstants::phrase92, {16}),
        {"entry.challengeState",
         unsignedValue<std::uint8_t>(+[](Settings& s) -> std::uint8_t& { return s.entry.challengeState; })},
        {"entry.challengeAddend",
         unsignedValue<std::uint8_t>(+[](Settings& s) -> std::uint8_t& { return s.entry.challengeAddend; })},
        {"usb.backend", stringValue(+[](Settings& s) -> std::string& { return s.usb.backend; }, usbBackendRule)},
        {"usb.vendorId",
         unsignedValue<std::uint16_t>(+[](Settings& s) -> std::uint16_t& { return s.usb.MakerVendorId; })},
        {"entry.scrambledStartState",
         unsignedValue<std::uint32_t>(+[](Settings& s) -> std::uint32_t& { return s.entry.scrambledStartState; })},
        entryBytes("entry.phrase3", &EntryConstants::phrase3, {16}),
        entryBytes("entry.phrase8", &EntryConstants::phrase8, {16}),
        entryBytes("entry.request7", &EntryConstants::request7, {9}),
        entryBytes("entry.reply7", &EntryConstants::reply7, {0}),
        entryBytes("entry.answerPrefix7", &EntryConstants::answerPrefix7, {6}),
        {"entry.checkSeed7",
         unsignedValue<std::uint8_t>(+[](Settings& s) -> std::uint8_t& { return s.entry.checkSeed7; })},
        {"entry.checkAddend7",
         unsignedValue<std::uint8_t>(+[](Settings& s) -> std::uint8_t& { return s.entry.checkAddend7; })},
        entryBytes("entry.phrase19", &EntryConstants::phrase19, {16, "", true}),
        entryBytes("entry.phrase19Second", &EntryConstants::phrase19Second, {16, "", true}),
        entryBytes("entry.phrase56", &EntryConstants::phrase56, {16, "", true}),
        entryBytes("entry.phrase104", &EntryConstants::phrase104, {16, "", true}),
        entryBytes("entry.request135a", &EntryConstants::request135a, {0}),
        entryBytes("entry.request135b", &EntryConstants::request135b, {0}),
        entryBytes("entry.request135c", &EntryConstants::request135c, {0}),
        entryBytes("entry.request240", &EntryConstants::request240, {0}),
        entryBytes("entry.phrase254", &EntryConstants::phrase254, {16, "", true}),
        entryBytes("entry.phrase255", &EntryConstants::phrase255, {16, "", true}),
        entryBytes("entry.cardCommand14", &EntryConstants::cardCommand14, {3}),
        entryBytes("entry.cardReply14", &EntryConstants::cardReply14, {3}),
        entryBytes("entry.cardCommand15", &EntryConstants::cardCommand15, {3}),
        entryBytes("entry.cardReply15", &EntryConstants::cardReply15, {3}),
        entryBytes("entry.cardCommand16", &EntryConstants::cardCommand16, {3}),
        entryBytes("entry.cardReply16", &EntryConstants::cardReply16, {3}),
        entryBytes("entry.cardCommand20", &EntryConstants::cardCommand20, {3}),
        entryBytes("entry.cardReply20", &EntryConstants::cardReply20, {3}),
        entryBytes("entry.cardCommand59", &EntryConstants::cardCommand59, {3}),
        entryBytes("entry.cardReply59", &EntryConstants::cardReply59, {3}),
        entryBytes("entry.phrase17", &EntryConstants::phrase17, {16}),
        entryBytes("entry.testerReset", &EntryConstants::testerReset, {0}),
        entryBytes("entry.testerBusQuery", &EntryConstants::testerBusQuery, {4}),
        entryBytes("entry.usbWake41", &EntryConstants::usbWake41, {1}),
        entryBytes("entry.usbWake105", &EntryConstants::usbWake105, {1}),
        entryBytes("entry.usbWake165", &EntryConstants::usbWake165, {1}),
        entryBytes("entry.usbWake141", &EntryConstants::usbWake141, {13}),
        entryBytes("entry.usbWake142", &EntryConstants::usbWake142, {13}),
        entryBytes("entry.usbWake262", &EntryConstants::usbWake262, {4}),
        entryBytes("entry.usbWake131", &EntryConstants::usbWake131, {13}),
        entryBytes("entry.usbWake144", &EntryConstants::usbWake144, {13}),
        entryBytes("entry.usbWake154", &EntryConstants::usbWake154, {13}),
        entryBytes("entry.usbWake191", &EntryConstants::usbWake191, {13}),
        entryBytes("entry.usbNetworkWake", &EntryConstants::usbNetworkWake, {0}),
        constantBytes("unlock.type262First", &Settings::unlock, &UnlockConstants::type262First, {5}),
        constantBytes("unlock.type262Second", &Settings::unlock, &UnlockConstants::type262Second, {5}),
        constantBytes("unlock.commonFirst", &Settings::unlock, &UnlockConstants::commonFirst, {5}),
        constantBytes("unlock.commonSecond", &Settings::unlock, &UnlockConstants::commonSecond, {5}),
        constantBytes("unlock.layout63424First", &Settings::unlock, &UnlockConstants::layout63424First, {5}),
        constantBytes("unlock.layout63424Second", &Settings::unlock, &UnlockConstants::layout63424Second, {5}),
        constantBytes("unlock.flashFirst", &Settings::unlock, &UnlockConstants::flashFirst, {5}),
        constantBytes("unlock.flashSecond", &Settings::unlock, &UnlockConstants::flashSecond, {5}),
        constantBytes("unlock.layout524288First", &Settings::unlock, &UnlockConstants::layout524288First, {2}),
        constantBytes("unlock.layout524288Second", &Settings::unlock, &UnlockConstants::layout524288Second, {2}),
        constantBytes("unlock.types49And92", &Settings::unlock, &UnlockConstants::types49And92, {2}),
        constantBytes("closing.layout105671", &Settings::closing, &ClosingConstants::layout105671, {3}),
        constantBytes("closing.largeFlash", &Settings::closing, &ClosingConstants::largeFlash, {9}),
        constantBytes("closing.types49And92", &Settings::closing, &ClosingConstants::types49And92, {2}),
        constantBytes("optionRegisters.groupAFirst", &Settings::optionRegisters, &OptionRegisterConstants::groupAFirst, {7}),
        constantBytes("optionRegisters.groupASecond", &Settings::optionRegisters, &OptionRegisterConstants::groupASecond, {7}),
        constantBytes("optionRegisters.groupAPrimeFirst", &Settings::optionRegisters,
                      &OptionRegisterConstants::groupAPrimeFirst, {7}),
        constantBytes("optionRegisters.groupAPrimeSecond", &Settings::optionRegisters,
                      &OptionRegisterConstants::groupAPrimeSecond, {7}),
        constantBytes("optionRegisters.groupDUnprotect", &Settings::optionRegisters,
                      &OptionRegisterConstants::groupDUnprotect, {9}),
        {"readUnlock.sum65536",
         unsignedValue<std::uint8_t>(+[](Settings& s) -> std::uint8_t& { return s.readUnlock.sum65536; })},
        {"readUnlock.sum32768",
         unsignedValue<std::uint8_t>(+[](Settings& s) -> std::uint8_t& { return s.readUnlock.sum32768; })},
        keyValue("sealed.sendKey", &SealedKeys::sendKey),
        keyValue("sealed.receiveKey", &SealedKeys::receiveKey),
        {"serialNumber.authSeed",
         unsignedValue<std::uint32_t>(+[](Settings& s) -> std::uint32_t& { return s.serialNumber.authSeed; })},
        {"serialNumber.authMultiplier", oddValue(+[](Settings& s) -> std::uint32_t& {
             return s.serialNumber.authMultiplier;
         })},
        {"serialNumber.authAddend",
         unsignedValue<std::uint32_t>(+[](Settings& s) -> std::uint32_t& { return s.serialNumber.authAddend; })},
        {"serialNumber.authRounds", roundsValue(+[](Settings& s) -> std::uint8_t& { return s.serialNumber.authRounds; })},
        {"permission.host", stringValue(+[](Settings& s) -> std::string& { return s.permission.host; },
                                        [](const std::string& host) {
                                            // Only an empty text is refused. Whether the name can
                                            // be resolved is not examined while loading.
                                            return host.empty() ? std::string("a host name or address in quotes")
                                                                : std::string();
                                        })},
        {"permission.port", [](const toml::node& node, Settings& s) -> std::string {
             const auto* v = node.as_integer();
             // Checked by hand because unsignedValue has a fixed lower bound of 0, and port 0 must
             // be refused here. The upper bound is the largest value the 16-bit field holds, so
             // the cast below loses nothing.
             if (v == nullptr || v->get() < 1 || v->get() > 65535) return "an integer from 1 to 65535";
             s.permission.port = static_cast<std::uint16_t>(v->get());
             return {};
         }},
        secretBytes("permission.key", &PermissionConstants::key, 7),
        {"permission.checkStart",
         unsignedValue<std::uint32_t>(+[](Settings& s) -> std::uint32_t& { return s.permission.checkStart; })},
        secretText("permission.checkText", &PermissionConstants::checkText, 16),
        secretText("permission.updateText", &PermissionConstants::updateText, 16),
        secretText("permission.modelText", &PermissionConstants::modelText, 17),
        secretText("permission.permissionText", &PermissionConstants::permissionText, 12),
        {"regionUpdate.answerSeed",
         unsignedValue<std::uint32_t>(+[](Settings& s) -> std::uint32_t& { return s.regionUpdate.answerSeed; })},
        {"regionUpdate.answerMultiplier",
         oddValue(+[](Settings& s) -> std::uint32_t& { return s.regionUpdate.answerMultiplier; })},
        {"regionUpdate.answerAddend",
         unsignedValue<std::uint32_t>(+[](Settings& s) -> std::uint32_t& { return s.regionUpdate.answerAddend; })},
    };
    return table;
}

/// Tables whose keys are free: every key maps a name to a text.
const std::vector<std::pair<std::string_view, std::map<std::string, std::string>& (*)(Settings&)>>& mapTables() {
    // The names are compared with the full dotted path, so only a top-level [ports] is free; a
    // table `ports` inside another one is walked like any other and its entries are refused as
    // unknown. A further free table needs just a map in Settings and a row here.
    static const std::vector<std::pair<std::string_view, std::map<std::string, std::string>& (*)(Settings&)>> t = {
        {"ports", +[](Settings& s) -> std::map<std::string, std::string>& { return s.ports; }},
    };
    return t;
}

// The place that starts a message, as source and line: "isp.toml:12" for a value on the twelfth
// line.
std::string where(std::string_view source, const toml::source_region& region) {
    std::ostringstream out;
    out << source << ':' << region.begin.line;
    return out.str();
}

// Stores each value as soon as it is checked and throws at the first bad one, so after an
// exception `settings` holds part of the document and must be discarded. loadSettings does so by
// working on a local object. `seen`, when not null, receives the bound keys that were applied;
// entries of free tables are not recorded.
void applyDocument(const toml::table& doc, std::string_view source, Settings& settings,
                   std::vector<std::string>* seen) {
    // Walks the document; every leaf must be a known key or an entry of a free table.
    std::function<void(const toml::table&, const std::string&)> walk =
        [&](const toml::table& table, const std::string& prefix) {
            for (const auto& [k, node] : table) {
                // Rebuilds the dotted path that the bindings use: at the top the prefix is empty
                // and the key stands alone, while `vendorId` under [usb] becomes "usb.vendorId".
                // TOML's own dotted notation, usb.vendorId = 1, parses into the same nested tables
                // and so gives the same path.
                const std::string key = prefix.empty() ? std::string(k.str()) : prefix + "." + std::string(k.str());
                bool isMapTable = false;
                // Free tables must be recognised before the general descent below. Otherwise the
                // walk would enter [ports] and refuse "ports.COM5" as an unknown key.
                for (const auto& [name, field] : mapTables()) {
                    if (key != name) continue;
                    isMapTable = true;
                    const auto* entries = node.as_table();
                    if (entries == nullptr)
                        throw SettingsError(where(source, node.source()) + ": key '" + key +
                                            "' must be a table of names and texts, e.g. [" + key + "]");
                    for (const auto& [name2, value] : *entries) {
                        const auto* text = value.as_string();
                        if (text == nullptr)
                            throw SettingsError(where(source, value.source()) + ": key '" + key + "." +
                                                std::string(name2.str()) + "' must be a text in quotes");
                        // Assigning by name merges the tables: an override replaces a name that is
                        // already present and adds a new one, but the other names stay. An
                        // override therefore cannot remove an entry, only give it another text.
                        field(settings)[std::string(name2.str())] = text->get();
                    }
                }
                if (isMapTable) continue;
                // Tables are not looked up themselves, so a misspelt section shows at its first
                // leaf: `backend` under [usbb] is reported as unknown key 'usbb.backend'. An array
                // is not a table; it goes on to the look-up as a leaf, where the binding refuses
                // its type.
                if (const auto* sub = node.as_table()) {
                    walk(*sub, key);
                    continue;
                }
                const Binding* binding = nullptr;
                // The search runs on after a match, so if two rows ever had the same key, the
                // later one would be used without notice. Keys in the table must stay unique.
                for (const auto& b : bindings())
                    if (b.key == key) binding = &b;
                // An unknown key is an error rather than being ignored, because a misspelt one
                // would otherwise leave the default in force without a word.
                if (binding == nullptr)
                    throw SettingsError(where(source, node.source()) + ": unknown key '" + key +
                                        "'; check its spelling or remove it");
                // The binding's answer completes the sentence, for instance: isp.toml:3: key
                // 'permission.port' must be an integer from 1 to 65535. New bindings have to word
                // their answers to fit after "must be".
                if (auto expected = binding->apply(node, settings); !expected.empty())
                    throw SettingsError(where(source, node.source()) + ": key '" + key + "' must be " + expected);
                if (seen != nullptr) seen->push_back(key);
            }
        };
    walk(doc, "");
}

// Turns the library's parse error into a SettingsError, so that callers meet one exception type
// for faulty syntax and for faulty values. These messages carry the column as well as the line.
// TOML forbids defining a key twice, so a duplicate within one document also ends here and never
// reaches the walk.
toml::table parseDocument(std::string_view text, std::string_view source) {
    try {
        return toml::parse(text, source);
    } catch (const toml::parse_error& e) {
        std::ostringstream out;
        out << source << ':' << e.source().begin.line << ':' << e.source().begin.column << ": "
            << e.description();
        throw SettingsError(out.str());
    }
}

} // namespace

std::string Settings::serviceMarkerPath() const {
    // A configured path is returned as it stands, without testing that it exists;
    // serviceModeEnabled takes a file it cannot open as service mode being off.
    if (!service.markerPath.empty()) return service.markerPath;
#ifdef _WIN32
    return "c:\\windows\\test.cfg";
#else
    return "/etc/isp/test.cfg";
#endif
}

// The order of the steps matters: defaults, completeness check, override. The override comes last
// so that its values win, and the check before it looks at the defaults alone, so a key that only
// the override supplies cannot hide a gap in them.
Settings loadSettings(std::string_view overrideText, std::string_view sourceName) {
    Settings settings;
    std::vector<std::string> seen;
    applyDocument(parseDocument(defaults::settingsToml, "built-in settings"), "built-in settings", settings, &seen);
    // Every binding must have been applied from the defaults, so that no bound field silently
    // keeps the initial value of its declaration. A gap is thrown as std::logic_error and not as
    // SettingsError, because no override file can cause or cure it.
    for (const auto& b : bindings()) {
        bool present = false;
        for (const auto& k : seen) present = present || k == b.key;
        if (!present) throw std::logic_error("built-in settings lack the key " + std::string(b.key));
    }
    // Both views empty means that there is no override. A named but empty file still passes
    // through here, which changes nothing, as an empty text is a valid TOML document. No keys are
    // recorded this time, since an override may give as few as it likes.
    if (!overrideText.empty() || !sourceName.empty())
        applyDocument(parseDocument(overrideText, sourceName), sourceName, settings, nullptr);
    return settings;
}

Settings loadSettingsFile(const std::optional<std::filesystem::path>& file) {
    if (!file) return loadSettings();
    std::ifstream in(*file, std::ios::binary);
    if (!in)
        throw SettingsError(file->string() + ": cannot read the settings file; check the path and its permissions");
    std::ostringstream text;
    // For an empty file this insertion sets the fail bit of `text`, as no character was written,
    // but str() still returns an empty text, so the file counts as an override without entries.
    text << in.rdbuf();
    return loadSettings(text.str(), file->string());
}

std::optional<std::filesystem::path> settingsOverrideFile(const std::filesystem::path& exeDir, const char* envValue) {
    // The path from the environment is returned without testing that it exists. A wrong one then
    // fails in loadSettingsFile with a message naming it, instead of giving way unnoticed to
    // isp.toml or the defaults. A variable that is set but empty counts as not set.
    if (envValue != nullptr && *envValue != '\0') return std::filesystem::path(envValue);
    std::error_code ec;
    auto beside = exeDir / "isp.toml";
    // The overload with an error code is used so that a file-system error does not throw from this
    // look-up; the code itself is not examined.
    if (std::filesystem::exists(beside, ec)) return beside;
    return std::nullopt;
}

} // namespace isp
