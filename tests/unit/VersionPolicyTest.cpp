/*
 * Exercises DecideUpdate, which identifies the firmware in a simulated device, compares it with
 * the loaded image and returns Update, Refused or Stop. The fixtures put the device's answers in
 * the loader, the image in the tool, and the operator's answers in a queue that must be filled
 * before the call. Results are read from the decision, the console transcript, the questions asked
 * and the run's exit code. Newer devices answer with a version record, legacy ones with a
 * fingerprint looked up in a table. Changes of type or language may also need a permission server,
 * which is simulated on loopback.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "devices/DeviceCatalogue.h"
#include "firmware/ContainerWriter.h"
#include "firmware/InfoRecord.h"
#include "platform/Checksums.h"
#include "platform/Resources.h"
#include "programming/policy/DecideUpdate.h"
#include "support/ContainerFixture.h"
#include "support/LoopbackPermissionServer.h"
#include "support/ProgrammingFixture.h"
#include "support/ServiceStation.h"

namespace isp {
namespace ISP_TEST_FILE {

using test::Bytes;
using test::HeardCommand;

/// The record reply to "W": the 64 bytes and their sum from 13.
Bytes recordReply(const std::array<std::uint8_t, 64>& record) {
    // The sum is computed before it is appended, so it covers the 64 record bytes alone and the
    // reply is 65 bytes long.
    Bytes reply(record.begin(), record.end());
    reply.push_back(byteSum(reply, 13));
    return reply;
}

// Takes expected names from the same catalogue as the tool. The type must be listed there, because
// the result of find is dereferenced unchecked.
std::string nameOf(std::uint16_t type) { return std::string(DeviceCatalogue::find(type)->name); }

/// A device in its boot loader that holds firmware with `device` as its record; the image to
/// program has `file` as its record. Every command but "W" is acknowledged.
struct Policy : test::ProgrammingFixture {
    // The fixture is set up for the file's type, not the device's, so the two may differ and a
    // test can provoke a conflict.
    Policy(const RecordSpec& device, const RecordSpec& file, std::uint32_t layout = 25'540)
        : ProgrammingFixture(file.deviceType), deviceRecord(buildRecord(device)) {
        ImageSpec spec;
        spec.layout = layout;
        spec.record = file;
        useImage(buildSampleImage(spec, tool.legacyVersions));
        // Tests with "110" identify the device by the record request "W"; those with "103" use the
        // fingerprint request instead.
        tool.run.device.ispVersion = "110";
        // The reply is built from deviceRecord at the moment of the request, so a test may still
        // alter the record after construction. The captured pointer ties the answer to this
        // object, which therefore must not be copied or moved.
        loader.answer = [this](const HeardCommand& c) {
            return c.payload == Bytes{'W'} ? recordReply(deviceRecord) : Bytes{'+'};
        };
    }

    void useImage(std::vector<std::uint8_t> data) {
        // Loading comes first because identifyImage works on the image that load has put into the
        // tool.
        load(std::move(data));
        identifyImage(tool.firmware.image, tool.legacyVersions);
    }

    // Returns the first line whose text matches exactly, or null. Look it up after DecideUpdate
    // has run, since adding lines may move the ones already stored.
    [[nodiscard]] const test::ConsoleTranscript::Line* find(const std::string& text) const {
        for (const auto& l : transcript.lines)
            if (l.text == text) return &l;
        return nullptr;
    }

    std::array<std::uint8_t, 64> deviceRecord;
};

// The kind decides how a version is shown: kind 5 gives "1.10", kind 6 gives three parts such as
// "1.20.000". Tests that need a patch number pass 6.
RecordSpec record(std::uint16_t type, const std::string& version, const std::string& date = "2020-01-01",
                  int kind = 5, std::uint8_t language = 0xFF) {
    return RecordSpec{kind, type, version, date, "", language};
}

// The warning form of the question. A file that is not older gets the bare "Continue ?" instead.
constexpr std::string_view kOlder = "Firmware version in file is older than in device.\n\nContinue ?";

TEST(VersionPolicy, BothVersionsAreShownAlignedOneUnderTheOther) {
    Policy f(record(3, "1.10", "2020-02-02"), record(3, "1.20", "2021-03-03", 6));
    f.op.answer({QuestionAnswer::Yes});
    EXPECT_EQ(DecideUpdate(f.tool), UpdateDecision::Update);
    const auto* hardware = f.find("Firmware version in hardware");
    const auto* file = f.find("Firmware version in file");
    ASSERT_NE(hardware, nullptr);
    ASSERT_NE(file, nullptr);
    // The prefix is 16 characters here and 20 for the file, since "1.20.000" is four longer than
    // "1.10".
    EXPECT_EQ(hardware->status.substr(0, 16), "1.10 2020-02-02 ");
    EXPECT_EQ(file->status.substr(0, 20), "1.20.000 2021-03-03 ");
    // Statuses end at the right edge of the line, so equal lengths are what puts the two versions
    // under each other.
    EXPECT_EQ(hardware->status.size(), file->status.size());
    EXPECT_EQ(f.tool.run.exitCode, 4u) << "an update that is still to come";
    EXPECT_EQ(f.tool.run.device.hardwareType, 3);
}

// One pairing of records, with the expected verdict on whether the file counts as older.
struct OlderCase {
    RecordSpec device;
    RecordSpec file;
    bool older;
};

class OlderFile : public ::testing::TestWithParam<OlderCase> {};

TEST_P(OlderFile, IsAskedAboutWithAWarning) {
    const OlderCase& c = GetParam();
    Policy f(c.device, c.file);
    // Yes is queued for both outcomes, so the decision is Update either way; the verdict shows in
    // the wording and type of the single question.
    f.op.answer({QuestionAnswer::Yes});
    EXPECT_EQ(DecideUpdate(f.tool), UpdateDecision::Update);
    ASSERT_EQ(f.op.questions.size(), 1u) << "an older file is not asked about twice";
    EXPECT_EQ(f.op.questions[0].text, c.older ? kOlder : "Continue ?");
    EXPECT_EQ(f.op.questions[0].type, c.older ? QuestionType::Warning : QuestionType::Confirmation);
}

// The version is compared first and the date breaks a tie: with 1.12 on both sides, a file of
// 2019-05-01 is older than a device of 2019-05-02. File 1.99.999 is older than device 2.00 in
// spite of its later date.
INSTANTIATE_TEST_SUITE_P(
    Versions, OlderFile,
    ::testing::Values(
        // The device's "1.12 2019-05-02" counts as 1.12.000, below the file's 1.12.001.
        OlderCase{record(3, "1.12", "2019-05-02"), record(3, "1.12.001", "2019-06-01", 6), false},
        OlderCase{record(3, "1.12.001", "2019-06-01", 6), record(3, "1.12", "2019-05-02"), true},
        OlderCase{record(3, "1.12", "2019-05-02"), record(3, "1.12", "2019-05-01"), true},
        OlderCase{record(3, "2.00"), record(3, "1.99.999", "2030-12-31", 6), true},
        OlderCase{record(3, "1.05"), record(3, "1.06"), false}));

TEST(VersionPolicy, AnOlderFileAnsweredNoLeavesTheDeviceUntouched) {
    // Legacy device and legacy image: versions by the fingerprint of the last block.
    test::ProgrammingFixture f(19);
    // Each row pairs a fingerprint with a version word: 1234 stands for 0105, shown as 1.05, and
    // 5678 for 0104, shown as 1.04.
    f.tool.legacyVersions.addRows("1234 0105\n5678 0104", "test rows");
    ImageSpec spec;
    spec.layout = 32'768;
    spec.legacyVersionWord = 0x0104;
    f.load(buildSampleImage(spec, f.tool.legacyVersions));
    identifyImage(f.tool.firmware.image, f.tool.legacyVersions);
    f.tool.run.device.ispVersion = "103";
    // The reply is the fingerprint 12 34 followed by its complement, ED CB. The table turns it
    // into 1.05, above the 1.04 in the image, so the file counts as older.
    f.loader.answer = [](const HeardCommand& c) {
        return c.payload == test::hexBytes("4C 80 FF") ? test::hexBytes("12 34 ED CB") : Bytes{'+'};
    };
    f.op.answer({QuestionAnswer::No});
    EXPECT_EQ(DecideUpdate(f.tool), UpdateDecision::Refused);
    EXPECT_EQ(f.op.questionTexts(), std::vector<std::string>{std::string(kOlder)});
    EXPECT_EQ(f.tool.run.exitCode, 4u);
    // The length of 2 is given because the first byte is zero and would otherwise end the string
    // at once.
    EXPECT_EQ(f.tool.run.device.hardwareRecord, std::string("\x00\x02", 2) + "1.05 12MHz");
    for (const auto& c : f.loader.commands)
        EXPECT_TRUE(c.payload == test::hexBytes("8A FB FF") || c.payload == test::hexBytes("4C 80 FF"))
            << test::hexText(c.payload) << ": only the timing and the identification are sent";
}

TEST(VersionPolicy, AnIdentificationRefusedForEverEndsOnlyAnAutomaticRunAsFailed) {
    const struct {
        const char* name;
        std::uint32_t layout;
        const char* module;
        Bytes request;
        std::string line;
    } cases[] = {
        {"record", 25'540, "110", Bytes{'W'},
         "No valid answer to the version record request \"W\" in 30 s"},
        {"fingerprint", 32'768, "103", test::hexBytes("4C 80 FF"),
         "No valid answer to the fingerprint check \"L\" 80 FF in 30 s"},
    };
    for (const auto& c : cases) {
        for (const bool automatic : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (automatic ? ", automatic" : ", with an operator"));
            test::ProgrammingFixture f(19);
            f.tool.legacyVersions.addRows("1234 0105\n5678 0104", "test rows");
            ImageSpec spec;
            spec.layout = c.layout;
            // The layout decides where the image carries its version: a legacy word at 32,768, a
            // record otherwise.
            if (c.layout == 32'768) spec.legacyVersionWord = 0x0104;
            else spec.record = record(19, "1.01");
            f.load(buildSampleImage(spec, f.tool.legacyVersions));
            identifyImage(f.tool.firmware.image, f.tool.legacyVersions);
            f.tool.run.device.ispVersion = c.module;
            f.tool.run.autoMode = automatic;
            // Starts from 3 so that the 4 expected of the automatic run must have been set by
            // DecideUpdate.
            f.tool.run.exitCode = 3;
            // The identification request is refused each time while the other commands are
            // acknowledged, so the run gets as far as identifying and no further.
            f.loader.answer = [&c](const HeardCommand& h) { return h.payload == c.request ? Bytes{'-'} : Bytes{'+'}; };
            // Scheduled on the virtual clock at 120 s. It ends the run with an operator; the
            // automatic run has given up at its 30 s limit long before.
            f.host.after(120'000, [&f] { f.tool.run.requestStop(); });

            EXPECT_EQ(DecideUpdate(f.tool), UpdateDecision::Stop);

            // The first byte is enough to pick out the repeated request. Both runs return Stop, so
            // the number of requests, the exit code and the message are what tell them apart.
            const std::size_t asked = f.loader.commandsStartingWith(c.request[0]).size();
            if (automatic) {
                EXPECT_LT(asked, 40u);
                EXPECT_EQ(f.tool.run.exitCode, 4u);
                EXPECT_EQ(f.transcript.count(c.line), 1u);
            } else {
                EXPECT_GT(asked, 80u) << "asked until the operator's stop";
                EXPECT_EQ(f.transcript.count(c.line), 0u);
            }
        }
    }
}

TEST(VersionPolicy, Type15FirmwareMayReplaceType14ButNotTheOtherWayRound) {
    Policy allowed(record(14, "1.00"), record(15, "1.01"));
    allowed.op.answer({QuestionAnswer::Yes});
    EXPECT_EQ(DecideUpdate(allowed.tool), UpdateDecision::Update);
    EXPECT_NE(allowed.find(nameOf(15) + " firmware replaces " + nameOf(14) + " firmware"), nullptr);

    Policy refused(record(15, "1.00"), record(14, "1.01"));
    // No answer is queued, because a conflict must be decided without asking.
    EXPECT_EQ(DecideUpdate(refused.tool), UpdateDecision::Refused);
    EXPECT_TRUE(refused.op.questions.empty());
    EXPECT_EQ(refused.tool.run.exitCode, 4u);
    const auto& lines = refused.transcript.lines;
    ASSERT_GE(lines.size(), 3u);
    const auto* hardware = refused.find("Hardware");
    const auto* image = refused.find("Firmware for");
    ASSERT_NE(hardware, nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(hardware->status, nameOf(15));
    EXPECT_EQ(hardware->statusAttribute, AttrRed);
    EXPECT_EQ(image->status, nameOf(14));
    // The verdict stands on a line of its own: empty text, with the message as its status.
    // Hardware and image types are shown on separate lines before it.
    EXPECT_EQ(lines.back().text, "");
    EXPECT_EQ(lines.back().status, "Versions conflict !!!");
    EXPECT_EQ(lines.back().statusAttribute, AttrBoldRed);

    Policy overwritten(record(15, "1.00"), record(14, "1.01"));
    overwritten.tool.run.choice.overwriteMode = true;
    overwritten.op.answer({QuestionAnswer::Yes});
    EXPECT_EQ(DecideUpdate(overwritten.tool), UpdateDecision::Update) << "the service override ignores conflicts";
}

TEST(VersionPolicy, ADeviceOfUnknownVersionIsNeverOlderThanTheFile) {
    Policy f(record(3, "1.00"), record(3, "1.00"));
    // Works after construction because the loader reads the record when asked.
    f.deviceRecord.fill(0xFF); // an erased record: the module's type stands in for it
    f.tool.run.device.ispType = 3;
    f.op.answer({QuestionAnswer::Yes});
    EXPECT_EQ(DecideUpdate(f.tool), UpdateDecision::Update);
    EXPECT_EQ(f.op.questionTexts(), std::vector<std::string>{"Continue ?"});
    EXPECT_EQ(f.find("Firmware version in hardware")->status.substr(0, 15), "?.?? ???\?-?\?-??");
    EXPECT_EQ(f.tool.run.device.hardwareRecord[0], '\x03');
}

TEST(VersionPolicy, AModuleThatNamesNoTypeConflictsWhereItMust) {
    // Both records name type 131 and the file is newer, so nothing in them conflicts. Unlike in
    // the test above, ispType is not set, and the result is a refusal.
    Policy f(record(131, "1.00"), record(131, "1.01"));
    EXPECT_EQ(DecideUpdate(f.tool), UpdateDecision::Refused);
    EXPECT_EQ(f.transcript.lines.back().status, "Versions conflict !!!");
}

// One change of type or language, with the status line expected when no permission can be had.
struct PermissionCase {
    std::uint16_t deviceType, fileType;
    std::uint8_t deviceLanguage, fileLanguage;
    const char* refusal; ///< empty: no permission needed
};

class Permission : public ::testing::TestWithParam<PermissionCase> {};

TEST_P(Permission, CrossTypeAndLanguageChangesAreRefusedWithoutTheServer) {
    const PermissionCase& c = GetParam();
    Policy f(record(c.deviceType, "1.00", "2020-01-01", 5, c.deviceLanguage),
             record(c.fileType, "1.01", "2020-01-01", 5, c.fileLanguage));
    // Queued for the cases that go ahead; the refused ones end before a question. No TCP client is
    // set, so permission cannot be granted.
    f.op.answer({QuestionAnswer::Yes});
    const UpdateDecision decision = DecideUpdate(f.tool);
    // An empty refusal text marks a case that needs no permission.
    if (!*c.refusal) {
        EXPECT_EQ(decision, UpdateDecision::Update);
        return;
    }
    EXPECT_EQ(decision, UpdateDecision::Refused);
    EXPECT_EQ(f.transcript.lines.back().text, "");
    EXPECT_EQ(f.transcript.lines.back().status, c.refusal);
    EXPECT_EQ(f.tool.run.exitCode, 4u);
}

// Going from type 76 to 111 conflicts by type, and from language 1 to 0 by language. The changes
// 0xFF to 4, 2 to 3 and 15 to 9, and keeping 4, go ahead without a server.
INSTANTIATE_TEST_SUITE_P(Changes, Permission,
                         ::testing::Values(PermissionCase{76, 111, 0xFF, 0xFF, "Versions conflict !!!"},
                                           PermissionCase{3, 3, 1, 0, "Language versions conflict !!!"},
                                           PermissionCase{3, 3, 0xFF, 4, ""}, PermissionCase{3, 3, 2, 3, ""},
                                           PermissionCase{3, 3, 15, 9, ""}, PermissionCase{3, 3, 4, 4, ""}));

/// The policy with a permission server on loopback.
struct ServedPolicy : Policy {
    // The base is built first, so host and settings exist when the server is constructed from
    // them. The tool then points at this object's own member, which again rules out copying or
    // moving it.
    ServedPolicy(const RecordSpec& device, const RecordSpec& file, sim::PermissionAnswer answer)
        : Policy(device, file), server(host, tool.settings, answer) {
        tool.tcpClient = &server;
        // Puts the program in a temporary directory, so an endpoint file written there lies beside
        // it and does not outlast the test.
        tool.executablePath = dir / "isp";
        op.answer({QuestionAnswer::Yes});
    }
    test::TempDir dir;
    test::LoopbackPermissionServer server;
};

TEST(VersionPolicy, ACrossTypeUpdateGoesAheadWithTheServersPermission) {
    ServedPolicy f(record(76, "1.00"), record(111, "1.01"), sim::PermissionAnswer::Grant);
    EXPECT_EQ(DecideUpdate(f.tool), UpdateDecision::Update);
    ASSERT_EQ(f.server.server.heard().size(), 1u);
    const sim::HeardRequest& heard = f.server.server.heard()[0];
    EXPECT_TRUE(heard.updateRequest);
    // Six characters beyond the name take in " v1.00". The device's firmware is sent first and the
    // file's second.
    EXPECT_EQ(heard.first.substr(0, nameOf(76).size() + 6), nameOf(76) + " v1.00");
    EXPECT_EQ(heard.second.substr(0, nameOf(111).size() + 6), nameOf(111) + " v1.01");
    EXPECT_EQ(f.server.endpoints, std::vector<std::string>{"127.0.0.1:60789"}) << "no service station: built-in";
}

TEST(VersionPolicy, ARefusedCrossTypeUpdateIsAConflictAfterFiveAttempts) {
    // The server answers each request with a wrong check, which must not count as permission. The
    // outcome is the same conflict as without a server.
    ServedPolicy f(record(76, "1.00"), record(111, "1.01"), sim::PermissionAnswer::WrongCheck);
    EXPECT_EQ(DecideUpdate(f.tool), UpdateDecision::Refused);
    EXPECT_EQ(f.server.server.heard().size(), 5u);
    EXPECT_EQ(f.transcript.lines.back().status, "Versions conflict !!!");
    EXPECT_GE(f.loader.agreements, 5u) << "the boot loader's link is agreed again after every attempt";
}

TEST(VersionPolicy, AChangeOfLanguageIsAskedOnlyOnAServiceStationAndMayUseTheEndpointFile) {
    ServedPolicy elsewhere(record(3, "1.00", "2020-01-01", 5, 1), record(3, "1.01", "2020-01-01", 5, 0),
                           sim::PermissionAnswer::Grant);
    EXPECT_EQ(DecideUpdate(elsewhere.tool), UpdateDecision::Refused);
    // No endpoint was tried at all: away from a service station the language conflict is final,
    // even though this server would grant the request.
    EXPECT_TRUE(elsewhere.server.endpoints.empty());
    EXPECT_EQ(elsewhere.transcript.lines.back().status, "Language versions conflict !!!");

    ServedPolicy station(record(3, "1.00", "2020-01-01", 5, 1), record(3, "1.01", "2020-01-01", 5, 0),
                         sim::PermissionAnswer::Grant);
    test::makeServiceStation(station.tool.settings, station.dir);
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before DecideUpdate looks for it.
    std::ofstream(station.dir / "ISS.txt") << "127.0.0.1:60789\r\n";
    EXPECT_EQ(DecideUpdate(station.tool), UpdateDecision::Update);
    EXPECT_NE(station.find("Connecting to 127.0.0.1:60789"), nullptr);
    EXPECT_EQ(station.server.server.heard().size(), 1u);
}

TEST(VersionPolicy, AStopWhileAskingTheServerStopsTheRun) {
    ServedPolicy f(record(76, "1.00"), record(111, "1.01"), sim::PermissionAnswer::Silent);
    // The server never answers, so this stop after one second ends the wait. It has to come out as
    // Stop, not as the conflict that a refusal would give.
    f.host.after(1'000, [&f] { f.tool.run.requestStop(); });
    EXPECT_EQ(DecideUpdate(f.tool), UpdateDecision::Stop);
    EXPECT_FALSE(f.transcript.lines.back().status == "Versions conflict !!!");
}

TEST(VersionPolicy, AutomaticRunsAskNothing) {
    // The file is older than the device, which would bring the warning in a run with an operator.
    // Here the update goes ahead without it and no answer is queued.
    Policy f(record(3, "2.00"), record(3, "1.00"));
    f.tool.run.autoMode = true;
    EXPECT_EQ(DecideUpdate(f.tool), UpdateDecision::Update);
    EXPECT_TRUE(f.op.questions.empty());
}

TEST(VersionPolicy, A110KeepsItsSerialInTheImage) {
    Policy f(record(110, "1.00"), record(110, "1.01"), 118'336);
    const Bytes serial = test::hexBytes("A1 B2 C3 D4 E5 F6 07 18");
    // The serial fills the last eight bytes of the record, 56 to 63. It is expected again in the
    // image from offset 65,400, so that programming the new firmware does not lose it.
    std::copy(serial.begin(), serial.end(), f.deviceRecord.begin() + 56);
    f.op.answer({QuestionAnswer::Yes});
    EXPECT_EQ(DecideUpdate(f.tool), UpdateDecision::Update);
    const auto& data = f.tool.firmware.image.data;
    EXPECT_TRUE(std::equal(serial.begin(), serial.end(), data.begin() + 65'400));
    const auto* sn = f.find("SN");
    ASSERT_NE(sn, nullptr);
    EXPECT_EQ(sn->status, "A1-B2-C3-D4-E5-F6-07-18");
}

/// The compiled-in data of a test: one resource.
struct OneResource final : Resources {
    std::string name;
    std::vector<std::uint8_t> bytes;
    // The span is a view of bytes, so it holds only while this object lives and its data is
    // unchanged. Any other name gives nothing.
    [[nodiscard]] std::optional<std::span<const std::uint8_t>> find(std::string_view wanted) const override {
        if (wanted != name) return std::nullopt;
        return std::span<const std::uint8_t>(bytes);
    }
};

TEST(VersionPolicy, AnOldType40ModuleGetsTheBuiltInImageAndTheRunAsksAboutTheModule) {
    Policy f(record(40, "1.50"), record(40, "2.00"));
    f.tool.run.device.ispVersion = "105";
    ImageSpec legacy;
    legacy.layout = 32'768;
    // Shown as 1.02, which lets the last line of the transcript prove that the built-in image took
    // the place of the loaded 2.00.
    legacy.legacyVersionWord = 0x0102;
    OneResource resource;
    resource.name = "PELIX7";
    // The resource is held in stored form, as a firmware file would be, so the tool has to unpack
    // it before it can be identified.
    resource.bytes = makeStoredBytes(buildSampleImage(legacy, f.tool.legacyVersions), test::defaultSeeds());
    f.tool.resources = &resource;
    f.op.pickTag(40); // the built-in image names no type
    f.op.answer({QuestionAnswer::Yes});
    EXPECT_EQ(DecideUpdate(f.tool), UpdateDecision::Update);
    EXPECT_EQ(f.tool.firmware.image.layout, 32'768u);
    EXPECT_EQ(f.tool.run.deviceType, 40);
    EXPECT_TRUE(f.tool.run.entry.moduleUpdateAdvised);
    // The versions are shown twice: first for the loaded file, then again after the built-in image
    // has replaced it.
    EXPECT_EQ(f.transcript.count("Firmware version in hardware"), 2u);
    EXPECT_EQ(f.transcript.count("Firmware version in file"), 2u);
    EXPECT_EQ(f.transcript.lines.back().status.substr(0, 10), "1.02 12MHz");
    // 1.02 is below the device's 1.50, yet the older-file warning does not appear; the question
    // about the module is the only one asked.
    EXPECT_EQ(f.op.questionTexts(), std::vector<std::string>{"ISP module should be updated.  Continue ?"});

    // The same device without the built-in resource: there is nothing to fall back on, so the run
    // stops with exit code 4 and a red status before any question.
    Policy missing(record(40, "1.50"), record(40, "2.00"));
    missing.tool.run.device.ispVersion = "105";
    EXPECT_EQ(DecideUpdate(missing.tool), UpdateDecision::Stop);
    EXPECT_EQ(missing.tool.run.exitCode, 4u);
    EXPECT_EQ(missing.transcript.lines.back().statusAttribute, AttrBoldRed);
}

} // namespace
} // namespace isp
