/*
 * Makes firmware images, appends them to a copy of an executable, writes one in bare stored form,
 * and lists the entries an executable carries. The three writing commands check their input, build
 * the whole result in memory and only then call writeFileAtomically, so a bad argument or image
 * leaves an existing output file as it was. The commands share no state in memory; the settings
 * tie them together, since listCommand must use the cipher seeds that buildCommand used. Errors
 * travel as exceptions to the handlers that close each command: UsageError becomes exit code 2,
 * other standard exceptions 1.
 */
#include "PackCommands.h"

#include <charconv>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include "config/Settings.h"
#include "devices/DeviceCatalogue.h"
#include "firmware/ByteSource.h"
#include "firmware/ContainerReader.h"
#include "firmware/ContainerWriter.h"
#include "firmware/ExecutableEnd.h"
#include "firmware/InfoRecord.h"
#include "firmware/LegacyVersionTable.h"
#include "firmware/SampleImage.h"

namespace fs = std::filesystem;

namespace isp::pack {
namespace {

/// A mistake in the command line; the message says which option and what it wants.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

/// Options with values, in order, plus the plain arguments.
struct Options {
    // Repeated options are all kept here; get() settles which one counts.
    std::vector<std::pair<std::string, std::string>> named;
    std::vector<std::string> plain;

    [[nodiscard]] std::optional<std::string> get(const std::string& name) const {
        std::optional<std::string> v;
        // There is no early exit, so a later match overwrites an earlier one: `--seed 1 --seed 7`
        // yields 7.
        for (const auto& [n, value] : named)
            if (n == name) v = value;
        return v;
    }
    // An option given with an empty value counts as present; only a missing one throws.
    [[nodiscard]] std::string require(const std::string& name) const {
        auto v = get(name);
        if (!v) throw UsageError("missing " + name);
        return *v;
    }
};

// Walks the arguments once, left to right. Every name in `known` takes a value, because this
// parser has no notion of a bare flag.
Options parse(const std::vector<std::string>& args, std::initializer_list<std::string_view> known) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // A lone "-" and an empty string fail this test and end up among the plain arguments.
        if (a.size() > 1 && a[0] == '-') {
            bool ok = false;
            for (auto k : known) ok = ok || a == k;
            if (!ok) throw UsageError("unknown option " + a);
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            // The value is taken whatever it looks like, so `--text -x` stores "-x". Advancing `i`
            // here keeps the loop from reading the value as an argument of its own.
            o.named.emplace_back(a, args[++i]);
        } else {
            o.plain.push_back(a);
        }
    }
    return o;
}

// Reads decimal, or hexadecimal after a lower-case "0x", and accepts both bounds: "0x10" gives 16.
// `option` serves only to name the culprit in the error message.
unsigned long number(const std::string& option, const std::string& text, unsigned long min, unsigned long max) {
    unsigned long v = 0;
    const int base = text.rfind("0x", 0) == 0 ? 16 : 10;
    const char* begin = text.data() + (base == 16 ? 2 : 0);
    auto [end, ec] = std::from_chars(begin, text.data() + text.size(), v, base);
    // The whole text must be used up: "12k" stops at the k and is refused, as are "", "0x" and a
    // leading sign. A value too large for unsigned long sets `ec`, so overflow is refused rather
    // than wrapped.
    if (ec != std::errc() || end != text.data() + text.size() || begin == end || v < min || v > max)
        throw UsageError(option + " must be a number from " + std::to_string(min) + " to " + std::to_string(max) +
                         ", not '" + text + "'");
    return v;
}

Settings settingsFor(const Options& o) {
    // --config wins; the environment variable is looked at only when the option is absent.
    if (auto file = o.get("--config")) return loadSettingsFile(fs::path(*file));
    return loadSettingsFile(settingsOverrideFile({}, std::getenv("ISP_CONFIG")));
}

// Both seeds are passed by position, so their order here must follow the member order of
// CipherSeeds.
CipherSeeds seedsOf(const Settings& s) { return {s.firmware.imageKeySeed, s.firmware.checkSeed}; }

LegacyVersionTable legacyTableOf(const Settings& s) {
    LegacyVersionTable t;
    // The file is optional: with an empty path the table keeps just what its constructor gave it.
    if (!s.firmware.legacyVersionFile.empty()) t.addFile(s.firmware.legacyVersionFile);
    return t;
}

std::vector<std::uint8_t> readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string() + ": no such file or no permission");
    return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

/// Writes through a temporary file beside the target, so a failure leaves nothing behind.
void writeFileAtomically(const fs::path& target, const std::vector<std::vector<std::uint8_t>>& pieces,
                         std::optional<fs::perms> perms = std::nullopt) {
    // The temporary file sits in the target's own folder because a rename can replace a file in
    // one step only within one file system.
    const fs::path tmp = target.string() + ".isp-pack-tmp";
    {
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        for (const auto& p : pieces) out.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
        // Buffered bytes may reach the disk only at close, so the stream is closed before its
        // state is tested. Testing earlier could miss a full disk.
        out.close();
        if (!out) {
            std::error_code ec;
            fs::remove(tmp, ec);
            throw std::runtime_error("cannot write " + target.string() + ": check the folder and free space");
        }
    }
    std::error_code ec;
    // The mode is set before the rename, so the new content does not appear under the target name
    // first and get its mode afterwards.
    if (perms) fs::permissions(tmp, *perms, ec);
    fs::rename(tmp, target, ec);
    if (ec) {
        fs::remove(tmp, ec);
        throw std::runtime_error("cannot write " + target.string() + ": " + ec.message());
    }
}

const char* kindName(EntryKind k) {
    switch (k) {
    case EntryKind::Sized: return "sized";
    case EntryKind::Block: return "block";
    case EntryKind::PartTable: return "parts";
    }
    // Reached only by a value outside the enumerators. With no default case above, compilers can
    // warn when a new kind lacks a name.
    return "?";
}

/// Why a plain image cannot go into the container as this kind; empty when it can.
std::string imageProblem(EntryKind kind, std::size_t length) {
    // The rules differ by kind: a sized image must match a known layout exactly, a block image
    // must fit a formula, and a part table has only a lower limit.
    switch (kind) {
    case EntryKind::Sized:
        if (!findSizedLayout(static_cast<std::uint32_t>(length)))
            return "its length " + std::to_string(length) + " is not the data length of any sized layout";
        return {};
    case EntryKind::Block:
        // The test against 68 comes first because `length` is unsigned and the subtraction would
        // wrap for shorter images. Two blocks make 2 * 128 + 68 = 324 bytes, which passes; 325
        // leaves a remainder of 1 and fails.
        if (length < 68 || (length - 68) % 128 != 0)
            return "a block image holds 128-byte blocks, a 4-byte tag and a 64-byte record (128 * N + 68 bytes)";
        return {};
    case EntryKind::PartTable:
        if (length < 128) return "a part-table image holds at least one 128-byte descriptor";
        return {};
    }
    return {};
}

} // namespace

// Fills an ImageSpec in two stages, first the shape and then the identity (an information record
// or a legacy version word), and has buildSampleImage turn it into bytes. The function-level try
// also covers the option parsing, so its errors reach the handlers below.
int imageCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) try {
    const Options o = parse(args, {"-o", "--type", "--version", "--layout", "--blocks", "--parts", "--date", "--text",
                                   "--record-kind", "--language", "--seed", "--clock", "--config"});
    if (!o.plain.empty()) throw UsageError("unexpected argument " + o.plain.front());
    const fs::path output = o.require("-o");
    const Settings settings = settingsFor(o);

    ImageSpec spec;
    // Presence is counted, not value. Requiring exactly one lets the final else below dereference
    // --parts without a check of its own.
    const int shapes = (o.get("--layout") ? 1 : 0) + (o.get("--blocks") ? 1 : 0) + (o.get("--parts") ? 1 : 0);
    if (shapes != 1) throw UsageError("give exactly one of --layout, --blocks and --parts");
    if (auto layout = o.get("--layout")) {
        spec.kind = EntryKind::Sized;
        spec.layout = static_cast<std::uint32_t>(number("--layout", *layout, 1, kImageCapacity));
        if (!findSizedLayout(spec.layout))
            throw UsageError("--layout " + *layout + " is not the data length of any sized layout");
    } else if (auto blocks = o.get("--blocks")) {
        spec.kind = EntryKind::Block;
        // The upper limit is the block formula of imageProblem solved for N, so 128 * N + 68
        // cannot exceed kImageCapacity. Zero blocks are allowed and leave the 68 fixed bytes.
        spec.blocks = static_cast<std::uint32_t>(number("--blocks", *blocks, 0, (kImageCapacity - 68) / 128));
    } else {
        spec.kind = EntryKind::PartTable;
        std::stringstream list(*o.get("--parts"));
        // "4,12" gives two parts, 4 and 12. An empty item between commas, as in "4,,12", reaches
        // number() and is refused there.
        for (std::string item; std::getline(list, item, ',');)
            spec.parts.push_back(static_cast<std::uint32_t>(number("--parts", item, 1, kImageCapacity / 128)));
    }
    // The default is supplied as text so that it takes the same path through number() as a typed
    // value.
    spec.seed = static_cast<std::uint32_t>(number("--seed", o.get("--seed").value_or("1"), 0, 0xFFFFFFFFu));

    const std::string version = o.require("--version");
    const std::string recordKind = o.get("--record-kind").value_or("5");
    if (recordKind == "none") {
        // An image without a record is accepted only as a sized image of one of these two lengths;
        // the kind is tested first because `layout` is set for sized images alone.
        if (spec.kind != EntryKind::Sized || (spec.layout != 32'768 && spec.layout != 65'536))
            throw UsageError("--record-kind none is for the legacy layouts 32768 and 65536 only");
        const auto clock = number("--clock", o.get("--clock").value_or("24"), 12, 24);
        // number() has already limited the range to 12 to 24; this line removes the values in
        // between.
        if (clock != 12 && clock != 24) throw UsageError("--clock must be 12 or 24");
        // The length test must stay first, since it guards the indexing after it. The casts are
        // needed because isdigit is undefined for negative char values.
        if (version.size() != 4 || version[1] != '.' || !std::isdigit(static_cast<unsigned char>(version[0])) ||
            !std::isdigit(static_cast<unsigned char>(version[2])) || !std::isdigit(static_cast<unsigned char>(version[3])))
            throw UsageError("--version must read d.dd");
        // Packs one digit into each four-bit group, with the top bit marking the 24-hour clock.
        // Version 3.12 with clock 24 gives 0x8000 | 0x300 | 0x10 | 0x2 = 0x8312; with clock 12 it
        // gives 0x0312.
        spec.legacyVersionWord = static_cast<std::uint16_t>((clock == 24 ? 0x8000 : 0) | (version[0] - '0') << 8 |
                                                            (version[2] - '0') << 4 | (version[3] - '0'));
    } else {
        RecordSpec record;
        record.kind = static_cast<int>(number("--record-kind", recordKind, 1, 6));
        record.version = version;
        // Zero is refused because listCommand shows type 0 as not stated. Without the option,
        // RecordSpec keeps its own default.
        if (auto type = o.get("--type")) record.deviceType = static_cast<std::uint16_t>(number("--type", *type, 1, 65535));
        record.date = o.get("--date").value_or(record.date);
        record.description = o.get("--text").value_or("");
        if (auto lang = o.get("--language")) record.language = static_cast<std::uint8_t>(number("--language", *lang, 0, 255));
        spec.record = record;
    }
    // The legacy table comes from the same setting that listCommand reads, so use the same
    // settings for making a legacy image and for listing it.
    const auto image = buildSampleImage(spec, legacyTableOf(settings));
    writeFileAtomically(output, {image});
    out << output.string() << ": " << kindName(spec.kind) << " image, " << image.size() << " data bytes\n";
    return 0;
} catch (const UsageError& e) {
    // UsageError derives from std::runtime_error, so this handler has to stand before the
    // std::exception one or it would never run.
    err << "isp-pack image: " << e.what() << " (see isp-pack --help)\n";
    return 2;
} catch (const std::exception& e) {
    err << "isp-pack image: " << e.what() << "\n";
    return 1;
}

// Joins the program part of the executable and one container entry per image, in command-line
// order. It walks the arguments itself instead of calling parse(), because --kind affects only the
// files that follow it and parse() does not keep options and plain arguments in one sequence.
int buildCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) try {
    // Looks for the output ahead of the main loop, so `output` can be const and a missing -o is
    // reported before other mistakes.
    const fs::path output = [&] {
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "-o") return fs::path(args[i + 1]);
        throw UsageError("missing -o");
    }();
    std::optional<fs::path> exe;
    std::optional<fs::path> config;
    std::vector<std::pair<EntryKind, fs::path>> files;
    // Current kind for the files to come; each --kind replaces it. In `a.bin --kind block b.bin
    // c.bin`, a.bin is sized and the other two are block images.
    EntryKind kind = EntryKind::Sized;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves `i` on to the value, so each call consumes one argument. `a` still refers to the
        // option itself, which the error message relies on.
        auto value = [&]() -> const std::string& {
            if (i + 1 >= args.size()) throw UsageError(a + " needs a value");
            return args[++i];
        };
        if (a == "-o") {
            // The path was already picked up above; this call only skips it, as it would otherwise
            // be collected as an image file.
            value();
        } else if (a == "--exe") {
            exe = value();
        } else if (a == "--config") {
            config = value();
        } else if (a == "--kind") {
            const std::string& k = value();
            if (k == "sized") kind = EntryKind::Sized;
            else if (k == "block") kind = EntryKind::Block;
            else if (k == "parts") kind = EntryKind::PartTable;
            else throw UsageError("--kind must be sized, block or parts, not '" + k + "'");
        } else if (a.size() > 1 && a[0] == '-') {
            throw UsageError("unknown option " + a);
        } else {
            // The kind is stored with the file, so a later --kind cannot change it.
            files.emplace_back(kind, a);
        }
    }
    if (!exe) throw UsageError("missing --exe");
    if (files.empty()) throw UsageError("name at least one image file");
    const Settings settings = config ? loadSettingsFile(*config) : loadSettingsFile(settingsOverrideFile({}, std::getenv("ISP_CONFIG")));

    const auto program = FileByteSource::open(*exe);
    if (!program) throw std::runtime_error("cannot read " + exe->string() + ": no such file or no permission");
    // An earlier container is dropped: the copy ends where the program image ends.
    const std::uint64_t end = executableImageEnd(*program);
    std::vector<std::vector<std::uint8_t>> pieces(1);
    // An end of 0 means that no program end was found, and the whole file is copied. The buffer
    // gets its size before the read, which is told only the offset and the buffer.
    pieces[0].resize(static_cast<std::size_t>(end == 0 ? program->size() : end));
    if (!program->read(0, pieces[0])) throw std::runtime_error("cannot read " + exe->string());
    for (const auto& [k, file] : files) {
        const auto plain = readFile(file);
        // Checked before enciphering, so an unsuitable file stops the build while nothing has been
        // written yet.
        if (auto problem = imageProblem(k, plain.size()); !problem.empty())
            throw std::runtime_error(file.string() + " cannot be a " + kindName(k) + " entry: " + problem);
        pieces.push_back(makeContainerEntry(k, plain, seedsOf(settings)));
    }
    std::error_code ec;
    // The copy takes over the mode of the source, so an executable stays executable on systems
    // with permission bits. If the mode cannot be read, the output keeps the one it was created
    // with.
    const auto perms = fs::status(*exe, ec).permissions();
    writeFileAtomically(output, pieces, ec ? std::nullopt : std::optional(perms));
    out << output.string() << ": " << files.size() << " entries appended\n";
    return 0;
} catch (const UsageError& e) {
    err << "isp-pack build: " << e.what() << " (see isp-pack --help)\n";
    return 2;
} catch (const std::exception& e) {
    err << "isp-pack build: " << e.what() << "\n";
    return 1;
}

// Uses the same seeds as buildCommand but writes the stored bytes alone, with no entry around
// them. Nothing in the output tells its kind or length, which is why only sized images are
// accepted and the report states the length.
int resourceCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) try {
    const Options o = parse(args, {"-o", "--config"});
    if (o.plain.size() != 1) throw UsageError("name one plain image file");
    const fs::path output = o.require("-o");
    const Settings settings = settingsFor(o);
    const auto plain = readFile(o.plain[0]);
    if (auto problem = imageProblem(EntryKind::Sized, plain.size()); !problem.empty())
        throw std::runtime_error(o.plain[0] + " cannot be a compiled-in image: " + problem);
    const auto stored = makeStoredBytes(plain, seedsOf(settings));
    writeFileAtomically(output, {stored});
    out << output.string() << ": " << stored.size() << " stored bytes (load with that length)\n";
    return 0;
} catch (const UsageError& e) {
    err << "isp-pack resource: " << e.what() << " (see isp-pack --help)\n";
    return 2;
} catch (const std::exception& e) {
    err << "isp-pack resource: " << e.what() << "\n";
    return 1;
}

namespace {

/// Offsets of windows that differ from an entry marker in exactly one byte: damaged markers,
/// whose entries would otherwise vanish without a trace.
std::vector<std::uint64_t> damagedMarkers(const ByteSource& file, std::uint64_t from) {
    std::vector<std::uint64_t> found;
    // Takes everything from `from` to the end of the file into memory. `from` must not exceed the
    // file size, or the unsigned subtraction would wrap.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(file.size() - from));
    if (!file.read(from, bytes)) return found;
    const std::array<std::array<std::uint8_t, 16>, 3> markers = {
        markerBytes(EntryKind::Sized), markerBytes(EntryKind::Block), markerBytes(EntryKind::PartTable)};
    // A one-byte change leaves one 8-byte half intact: look for the halves, then count.
    for (std::size_t at = 0; at + 16 <= bytes.size(); ++at) {
        const std::uint8_t head = bytes[at], middle = bytes[at + 8];
        // Cheap filter on the first byte of each half, which spares most offsets the full
        // comparison. It loses nothing only while these values cover the first bytes of both
        // halves of every marker, so keep it in step with markerBytes().
        if (head != 0xA7 && head != 0xFB && middle != 0xD3 && middle != 0xC7) continue;
        for (const auto& m : markers) {
            const bool firstHalf = std::equal(m.begin(), m.begin() + 8, bytes.begin() + static_cast<std::ptrdiff_t>(at));
            const bool secondHalf = std::equal(m.begin() + 8, m.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at) + 8);
            // With byte 3 damaged, the second half still matches and the window goes on to the
            // count. If both halves differ, at least two bytes are wrong.
            if (!firstHalf && !secondHalf) continue;
            int differ = 0;
            for (std::size_t i = 0; i < 16; ++i) differ += bytes[at + i] != m[i];
            // A count of 0 is an intact marker, which findNextEntry deals with; 2 or more is taken
            // for unrelated data. The break reports an offset once even if it is close to several
            // markers.
            if (differ == 1) {
                found.push_back(from + at);
                break;
            }
        }
    }
    return found;
}

/// The version as the listing shows it: legacy versions with their clock.
std::string listedVersion(const FirmwareImage& image) {
    switch (image.mark()) {
    case VersionMark::Valid:
    case VersionMark::Legacy: {
        // The first two characters of the record are replaced by "v". substr throws if the record
        // is shorter than that, so both marks need at least two characters.
        std::string v = "v" + image.versionRecord.substr(2);
        // Cuts trailing blanks. The leading "v" is not a blank, so the search finds a character
        // even when the rest is empty.
        v.erase(v.find_last_not_of(' ') + 1);
        return v;
    }
    case VersionMark::Prototype: return "prototype";
    case VersionMark::Unknown: break;
    }
    return "version unknown";
}

} // namespace

// Works in two passes: the first follows intact markers from entry to entry, the second searches
// the same range for markers with one wrong byte. A bad entry does not stop the listing; it only
// turns the exit code into 1.
int listCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) try {
    const Options o = parse(args, {"--config"});
    if (o.plain.size() != 1) throw UsageError("name one executable");
    const Settings settings = settingsFor(o);
    const auto legacy = legacyTableOf(settings);
    const auto file = FileByteSource::open(o.plain[0]);
    if (!file) throw std::runtime_error("cannot read " + o.plain[0] + ": no such file or no permission");

    const std::uint64_t start = executableImageEnd(*file);
    // `from` moves with the first pass, while `start` stays put for the second.
    std::uint64_t from = start;
    unsigned number = 0;
    bool allGood = true;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> covered; // byte ranges of readable entries
    while (auto entry = findNextEntry(*file, from)) {
        ++number;
        FirmwareImage image;
        image.kind = entry->kind;
        image.storedLength = static_cast<std::int32_t>(entry->storedLength);
        const ReadFault fault = readStored(*file, *entry, seedsOf(settings), image.data);
        std::ostringstream line;
        line << std::setw(3) << number << "  " << std::left << std::setw(6) << kindName(entry->kind) << std::right
             << std::setw(10) << entry->storedLength << "  ";
        if (fault != ReadFault::None) {
            // Any unreadable entry spoils the exit code, but it still keeps its number in the
            // listing.
            allGood = false;
            line << (fault == ReadFault::CheckMismatch ? "bad: check value differs"
                     : fault == ReadFault::BadLength   ? "bad: stored length not valid for this kind"
                                                       : "bad: entry runs past the end of the file");
            out << line.str() << "\n";
            // Resynchronise right after the length field, so a damaged length hides nothing.
            from = entry->dataOffset;
            continue;
        }
        // The stored length includes 4 bytes beyond the data, so 32772 stored bytes mean layout
        // 32768. The layout is set before identifyImage, which receives the image as a whole.
        if (image.kind == EntryKind::Sized) image.layout = entry->storedLength - 4;
        identifyImage(image, legacy);
        // The lookup works on a copy, so the line below prints the device type as the image holds
        // it.
        std::uint16_t type = image.deviceType;
        std::string suffix;
        const std::string name = type == 0 ? std::string("(type not stated)") : catalogueLookup(type, suffix) + suffix;
        line << "ok   " << std::setw(5) << image.deviceType << "  " << name << " " << listedVersion(image);
        out << line.str() << "\n";
        // Runs from the marker up to, but not including, the first byte after the stored data.
        // Unreadable entries are left out, so damaged markers behind them are still reported.
        covered.emplace_back(entry->markerOffset, entry->dataOffset + entry->storedLength);
        from = entry->dataOffset + entry->storedLength;
    }
    for (std::uint64_t at : damagedMarkers(*file, start)) {
        bool inside = false;
        for (auto [b, e] : covered) inside = inside || (at >= b && at < e);
        // Bytes inside a readable entry that resemble a marker are just its content, since that
        // entry has passed its check.
        if (inside) continue;
        allGood = false;
        out << "  -  damaged entry marker at file offset " << at << "\n";
    }
    // Unreadable entries count too, so this means that no intact marker was found at all.
    if (number == 0) {
        err << "isp-pack list: " << o.plain[0] << " carries no firmware entries\n";
        return 1;
    }
    return allGood ? 0 : 1;
} catch (const UsageError& e) {
    err << "isp-pack list: " << e.what() << " (see isp-pack --help)\n";
    return 2;
} catch (const std::exception& e) {
    err << "isp-pack list: " << e.what() << "\n";
    return 1;
}

} // namespace isp::pack
