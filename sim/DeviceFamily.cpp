#include "sim/DeviceFamily.h"

#include "programming/TypeSet.h"

namespace isp::sim {
namespace {

using Carrier = FamilyProfile::Carrier;
using Finish = FamilyProfile::Finish;

struct Row {
    TypeSet types;
    FamilyProfile profile;
};

constexpr auto Phrase = EntryRequest::Phrase;
constexpr auto Service = EntryRequest::Service;
constexpr auto NoRequest = EntryRequest::None;
constexpr auto Prompt = LoaderStart::Prompt;
constexpr auto Announce = LoaderStart::Announce;
constexpr auto Quiet = LoaderStart::Quiet;
constexpr auto Challenge = LoaderStart::Challenge;
constexpr auto Ready = LoaderStart::Ready;

FamilyProfile make(EntryRequest request, std::uint32_t requestBaud, LoaderStart start, std::uint32_t startBaud,
                   LoaderStart restartStart, std::uint32_t restartBaud, Carrier carrier = Carrier::Raw) {
    FamilyProfile p;
    p.request = request;
    p.requestBaud = requestBaud;
    p.carrier = carrier;
    p.start = start;
    p.startBaud = startBaud;
    p.restartStart = restartStart;
    p.restartBaud = restartBaud;
    return p;
}

FamilyProfile finishing(FamilyProfile p, FamilyProfile::Finish finish) {
    p.finish = finish;
    return p;
}

FamilyProfile withParity(FamilyProfile p, SerialParity parity) {
    p.requestParity = parity;
    return p;
}

/// Finishes its update by itself a while after the restart, in the way `finish` says.
FamilyProfile finishingLater(FamilyProfile p, FamilyProfile::Finish finish) {
    p = finishing(p, finish);
    p.selfFinishMs = 3000;
    return p;
}

/// Then prompts again.
FamilyProfile selfFinishing(FamilyProfile p) { return finishingLater(p, FamilyProfile::Finish::InLoader); }

/// Then says "rdy" and starts its boot loader as after a power-up.
FamilyProfile saysReady(FamilyProfile p) { return finishingLater(p, FamilyProfile::Finish::SaysReady); }

FamilyProfile converter(FamilyProfile p) {
    p.behindConverter = true;
    return p;
}

/// Lives in the first 24 blocks of its memory and is written without an erase.
FamilyProfile erasingItself(FamilyProfile p) {
    p.loaderBlocks = 24;
    p.erasesItself = true;
    return p;
}

/// A tester restarts on its reset request.
FamilyProfile tester(FamilyProfile p) {
    p.resetsOnRequest = true;
    return p;
}

/// Boot loaders that wait for commands from the start and are known by their ISP module's
/// answer to "Y" in `format`.
FamilyProfile polled(IspReplyFormat format) {
    FamilyProfile p = make(EntryRequest::None, 115200, Quiet, 115200, Quiet, 115200);
    p.ispFormat = format;
    return p;
}

/// Polled in the same way, once a status request on the line has started the boot loader.
FamilyProfile statusPolled(IspReplyFormat format) {
    FamilyProfile p = polled(format);
    p.request = EntryRequest::Phrase;
    return p;
}

/// At the speed of a panel's RS-485 bus.
FamilyProfile onExpanderBus(FamilyProfile p) {
    p.requestBaud = p.startBaud = p.restartBaud = 38400;
    return p;
}

/// A panel whose tester bus resets it into its boot loader.
FamilyProfile onTesterBus(FamilyProfile p) {
    p.busResets = true;
    p.resetIntoLoader = true;
    return p;
}

/// A tester whose reset request restarts it into its boot loader.
FamilyProfile resetIntoLoader(FamilyProfile p) {
    p.resetsOnRequest = true;
    p.resetIntoLoader = true;
    return p;
}

/// The boot loaders of the common burst family announce themselves; a restart of these
/// devices brings them up announcing at the speed the tool then listens at.
FamilyProfile burst(EntryRequest request, std::uint32_t requestBaud, LoaderStart start, std::uint32_t announceBaud) {
    return make(request, requestBaud, start, start == Challenge ? 115200 : announceBaud, Announce, announceBaud);
}

// Speeds the boot loaders listen at: where the request is heard, where the boot loader speaks
// after it, and where it speaks after a power-up.
const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        // Single-request families.
        {TypeSet{1, 58}, make(Phrase, 4800, Prompt, 4800, Prompt, 9600)},
        {TypeSet{2, 45}, make(Service, 38400, Prompt, 38400, Prompt, 19200)},
        {TypeSet{4, 44, 110}, make(Service, 9600, Prompt, 9600, Prompt, 19200)},
        {TypeSet{5}, make(Phrase, 19200, Prompt, 19200, Prompt, 9600)},
        {TypeSet{6, 57}, make(Phrase, 4800, Prompt, 4800, Prompt, 9600)},
        {TypeSet{9}, make(Phrase, 4800, Prompt, 4800, Prompt, 9600)},
        {TypeSet{10}, make(Phrase, 9600, Prompt, 19200, Prompt, 19200)},
        {TypeSet{11}, make(Phrase, 9600, Prompt, 9600, Prompt, 19200)},
        {TypeSet{13}, make(Phrase, 19200, Prompt, 19200, Prompt, 19200)},
        {TypeSet{18}, make(Phrase, 57600, Prompt, 57600, Prompt, 19200)},
        {TypeSet{24, 86}, make(Phrase, 57600, Prompt, 57600, Prompt, 57600, Carrier::Frame)},
        // These finish an update by themselves and say "rdy" before their boot loader starts again.
        {TypeSet{34, 99}, saysReady(make(Phrase, 19200, Prompt, 19200, Prompt, 19200, Carrier::Packet))},
        // Behind a USB-serial converter: the tool sends no start request and reconnects after
        // the confirmation, which a power-up does not repeat.
        {TypeSet{43}, converter(make(Phrase, 115200, Ready, 115200, Quiet, 115200))},
        {TypeSet{46}, make(Phrase, 38400, Prompt, 38400, Prompt, 9600)},
        {TypeSet{47, 48}, make(Phrase, 19200, Prompt, 19200, Prompt, 9600)},
        {TypeSet{50, 62}, make(Phrase, 115200, Quiet, 115200, Quiet, 115200)},
        {TypeSet{63, 64}, make(Phrase, 115200, Prompt, 115200, Announce, 115200)},
        {TypeSet{66}, make(Phrase, 38400, Prompt, 38400, Prompt, 9600)},
        {TypeSet{87, 96, 98, 130}, converter(make(Phrase, 115200, Ready, 115200, Quiet, 115200))},
        {TypeSet{116}, make(Phrase, 115200, Ready, 115200, Ready, 115200)},
        {TypeSet{117}, make(NoRequest, 115200, Quiet, 115200, Quiet, 115200)},
        {TypeSet{161}, make(Phrase, 38400, Announce, 115200, Announce, 115200)},
        {TypeSet{157, 158, 218, 219}, saysReady(make(Phrase, 38400, Announce, 115200, Announce, 115200))},
        {TypeSet{178}, saysReady(make(Phrase, 115200, Announce, 115200, Announce, 115200))},
        {TypeSet{26, 137, 160, 162, 163}, saysReady(make(Phrase, 115200, Announce, 115200, Announce, 115200))},

        // Families with procedures of their own. 3 and 8 answer at 28800 whatever speed their
        // firmware hears at; 140 hears the third of the rotating requests, at 115200.
        {TypeSet{3, 8}, make(Phrase, 19200, Prompt, 28800, Prompt, 28800)},
        {TypeSet{7}, make(EntryRequest::Checked, 4800, Prompt, 4800, Prompt, 9600)},
        {TypeSet{19, 56, 104}, make(Phrase, 4800, Prompt, 4800, Prompt, 9600)},
        {TypeSet{135}, selfFinishing(make(Phrase, 19200, Prompt, 19200, Prompt, 19200))},
        {TypeSet{140}, selfFinishing(make(Phrase, 115200, Prompt, 19200, Prompt, 19200))},
        {TypeSet{240}, selfFinishing(make(Phrase, 57600, Prompt, 57600, Prompt, 57600))},
        {TypeSet{254}, make(Phrase, 19200, Prompt, 19200, Prompt, 19200)},
        {TypeSet{255}, make(Phrase, 4800, Prompt, 4800, Prompt, 9600)},

        // The common burst family: what the firmware hears, then how the boot loader starts.
        {TypeSet{94}, burst(Phrase, 115200, Announce, 115200)},
        {TypeSet{95, 129}, burst(Phrase, 115200, Challenge, 115200)},
        {TypeSet{{76, 78}, 111}, burst(Phrase, 9600, Announce, 115200)},
        // Their new firmware says "run" when it has finished the update.
        {TypeSet{{119, 122}, 124, 125, 136, 150, 239}, finishing(burst(Phrase, 9600, Announce, 115200), Finish::SaysRun)},
        {TypeSet{79}, burst(Phrase, 115200, Announce, 115200)},
        {TypeSet{91}, burst(Phrase, 9600, Announce, 9600)},
        {TypeSet{113, 128, 133}, burst(Phrase, 115200, Announce, 115200)},
        {TypeSet{67, 89}, burst(Phrase, 1200, Announce, 115200)},
        {TypeSet{90, 93, 112, 126, 132, 143, 149}, burst(Phrase, 4800, Announce, 4800)},
        {TypeSet{{53, 55}}, burst(Service, 115200, Challenge, 115200)},
        {TypeSet{{68, 75}, {83, 85}}, burst(NoRequest, 115200, Challenge, 115200)},
        // Their firmware talks at 4800 bit/s (it reports the serial number there).
        {TypeSet{118, 134, 151}, burst(NoRequest, 4800, Challenge, 4800)},
        {TypeSet{28, 38, 176}, erasingItself(saysReady(burst(NoRequest, 4800, Announce, 4800)))},
        {TypeSet{80, 88}, burst(NoRequest, 115200, Announce, 115200)},
        {TypeSet{81, 82, 97}, burst(NoRequest, 4800, Announce, 4800)},
        {TypeSet{101}, burst(NoRequest, 9600, Announce, 9600)},
        {TypeSet{109}, make(NoRequest, 4800, LoaderStart::PlainAnnounce, 4800, LoaderStart::PlainAnnounce, 4800)},
        {TypeSet{114, 115}, burst(NoRequest, 9600, Announce, 9600)},
        // Cards on a panel's module bus are asked at 4800 bit/s, even parity; their boot
        // loaders prompt at the run speed after the question and at the restart speed after
        // a power-up.
        {TypeSet{14, 15, 20}, withParity(make(EntryRequest::Card, 4800, Prompt, 57600, Prompt, 19200), SerialParity::Even)},
        {TypeSet{16}, withParity(make(EntryRequest::Card, 4800, Prompt, 28800, Prompt, 9600), SerialParity::Even)},
        {TypeSet{59, 60}, withParity(make(EntryRequest::Card, 4800, Prompt, 115200, Prompt, 115200), SerialParity::Even)},
        {TypeSet{227},
         selfFinishing(withParity(make(EntryRequest::Card, 4800, Prompt, 115200, Prompt, 115200), SerialParity::Even))},
        {TypeSet{17, 31, 32}, tester(make(Phrase, 57600, Prompt, 57600, Prompt, 19200))},
        // Families entered by a device routine. Their firmware listens at one of the speeds
        // the tool tries; some variants only at a later attempt's.
        {TypeSet{12, 25, 27, 33, 36, 61}, make(Phrase, 19200, Prompt, 19200, Prompt, 19200)},
        {TypeSet{40}, make(Phrase, 9600, Prompt, 9600, Prompt, 19200)},
        // The speed byte: the boot loader answers at 19200 whatever speed asked it.
        {TypeSet{29, 30}, finishing(make(Phrase, 19200, Prompt, 19200, Prompt, 19200), Finish::InLoader)},
        {TypeSet{37, 42}, finishing(make(Phrase, 9600, Prompt, 19200, Prompt, 19200), Finish::InLoader)},
        {TypeSet{21}, make(Phrase, 4800, Prompt, 4800, Prompt, 4800)},
        {TypeSet{22, 23}, make(Phrase, 38400, Prompt, 38400, Prompt, 4800)},
        {TypeSet{35, 103, 127}, make(Phrase, 115200, Prompt, 115200, Prompt, 115200)},
        {TypeSet{102, 123}, finishing(make(NoRequest, 115200, Quiet, 115200, Prompt, 115200), Finish::SaysRun)},
        {TypeSet{49}, make(Phrase, 19200, Prompt, 19200, Prompt, 4800)},
        {TypeSet{52}, make(Phrase, 4800, Prompt, 4800, Prompt, 4800)},
        {TypeSet{65}, make(Phrase, 9600, Prompt, 9600, Prompt, 19200)},
        {TypeSet{92}, withParity(make(Phrase, 4800, Prompt, 4800, Prompt, 4800), SerialParity::Even)},
        // Switched off and on by the operator it announces itself; a restart entry finds it prompting.
        {TypeSet{51}, make(Service, 57600, Announce, 57600, Prompt, 19200)},

        // Families polled with "Y" until the ISP module answers. Nothing on the line starts
        // their boot loaders: the firmware ignores "Y". A panel on a tester bus is put into
        // its boot loader by the bus reset the tool asks for when "Y" goes unanswered, the
        // tester 179 by its reset request; a keypad by the operator's power cycle, and after
        // a written update most keypads finish it by themselves and come back in the loader.
        {TypeSet{{166, 168}}, onTesterBus(polled(IspReplyFormat::L))},
        {TypeSet{179}, resetIntoLoader(polled(IspReplyFormat::W))},
        {TypeSet{208, 228, {233, 238}}, selfFinishing(polled(IspReplyFormat::V))},
        {TypeSet{{210, 214}}, polled(IspReplyFormat::V)},
        // Expanders on a panel's bus: switched into ISP mode by the bus, their boot loaders
        // wait for addressed commands at the bus speed.
        {TypeSet{{193, 198}, {200, 207}}, onExpanderBus(polled(IspReplyFormat::V))},

        // The sealed wake: the firmware hears the sealed packets at 19200; the boot loader
        // announces itself at 115200, after the wake and after a power-up.
        {TypeSet{{146, 148}, 152, 153, {169, 175}, 209, 215, 216, 220, 223, 224, {241, 248}},
         saysReady(make(EntryRequest::Sealed, 19200, Announce, 115200, Announce, 115200))},

        // Type 199 programmed directly: its phrase at 19200, its announcement at 4800.
        {TypeSet{199}, burst(Phrase, 19200, Announce, 4800)},

        // USB devices: the line is the byte stream their USB firmware carries. The woken
        // firmware's boot loader waits for commands. A module behind a keypad starts its boot
        // loader when the keypad's status request reaches it and, after an update, is back in
        // it once it finished the update by itself; so are 138, 159 and 189, whose boot loader
        // is what runs when they are on the bus. Their ISP modules answer "Y" with the short
        // "W" reply, at the front of a whole single report.
        {TypeSet{41, 105, 131, 141, 142, 144, 154, 165, 191, 262}, make(Phrase, 115200, Quiet, 115200, Quiet, 115200)},
        {TypeSet{39, 100}, selfFinishing(statusPolled(IspReplyFormat::W))},
        {TypeSet{138, 159, 189}, selfFinishing(polled(IspReplyFormat::W))},
    };
    return table;
}

// Types whose boot loaders keep the link plain after the start.
constexpr TypeSet kPlainLink{{28},  {38},  {39},  {41},  {100}, {105},      {109},      {131},      {138},
                             {141}, {142}, {144}, {154}, {159}, {165},      {166, 168}, {176},      {179},
                             {189}, {190}, {191}, {193, 217}, {220}, {223, 226}, {228}, {233, 238}, {241},
                             {243}, {245}, {247}, {262}};

constexpr TypeSet kHexText{{24}, {86}};
constexpr TypeSet kVg{{94, 95}, {129}};
constexpr TypeSet kCrc32{{166, 168}};
constexpr TypeSet kAddressed0{{208}, {210, 214}, {228}, {233, 238}};
constexpr TypeSet kAddressed16{{193, 198}, {200, 207}};

FrameKind frameOf(std::uint16_t type) {
    if (kHexText.contains(type)) return FrameKind::HexText;
    if (kVg.contains(type)) return FrameKind::Vg;
    if (kCrc32.contains(type)) return FrameKind::Crc32;
    if (kAddressed0.contains(type)) return FrameKind::Addressed0;
    if (kAddressed16.contains(type)) return FrameKind::Addressed16;
    return FrameKind::Raw;
}

} // namespace

std::optional<FamilyProfile> familyProfile(std::uint16_t type) {
    for (const Row& row : rows()) {
        if (!row.types.contains(type)) continue;
        FamilyProfile p = row.profile;
        // 199 is played programmed directly, as the tool's 30199, whose link is scrambled.
        p.scrambled = !kPlainLink.contains(type) || type == 199;
        p.frame = frameOf(type);
        return p;
    }
    return std::nullopt;
}

std::uint32_t speedOfWord(std::uint16_t word) {
    // Timer reloads of the boot loaders' baud generators (12 and 24 MHz parts), and the
    // divisor words of the newer ones.
    struct Entry {
        std::uint16_t word;
        std::uint32_t baud;
    };
    static constexpr Entry kWords[] = {
        {0xFFF6, 38400}, {0xFFF3, 57600}, {0xFFD9, 9600},   {0xDD0F, 57600}, {0x080B, 115200},
        {0x4E00, 6400},  {0x1A00, 19200}, {0x0D00, 38400}, {0x3401, 19200},
    };
    for (const auto& e : kWords)
        if (e.word == word) return e.baud;
    return 0;
}

} // namespace isp::sim
