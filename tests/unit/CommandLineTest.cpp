/*
 * Feeds argument lists to the command line parser and checks which words it takes as options,
 * which stay positional and what error text it gives. Success and failure come back in the same
 * structure: an empty error means that the line was accepted.
 */
#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace isp {
namespace ISP_TEST_FILE {

TEST(CommandLine, OwnOptionsAreTakenOutWhereverTheyStand) {
    // The word after --report is used up as its value and must not show up among the positional
    // words. The others keep their order, and REG=W= stays whole despite its equals signs.
    const CommandLine line = parseCommandLine({"--console", "5", "--report", "out.json", "auto", "REG=W=", "SetSN"});
    EXPECT_TRUE(line.error.empty());
    EXPECT_TRUE(line.console);
    EXPECT_EQ(line.reportPath, "out.json");
    EXPECT_EQ(line.positional, (std::vector<std::string>{"5", "auto", "REG=W=", "SetSN"}));

    EXPECT_EQ(parseCommandLine({"--report=r.json", "7"}).reportPath, "r.json");
    EXPECT_TRUE(parseCommandLine({"5", "--file-server"}).fileServer);
    EXPECT_FALSE(line.fileServer);
    // After "--" even a "--" word is positional.
    EXPECT_EQ(parseCommandLine({"--", "--console"}).positional, std::vector<std::string>{"--console"});
    EXPECT_FALSE(parseCommandLine({"--", "--console"}).console);
}

TEST(CommandLine, ListingCommandsStandAlone) {
    const CommandLine ports = parseCommandLine({"--list-ports", "--report", "ports.json"});
    EXPECT_TRUE(ports.error.empty()) << ports.error;
    EXPECT_TRUE(ports.listPorts);
    EXPECT_FALSE(ports.info);
    EXPECT_EQ(ports.reportPath, "ports.json");
    const CommandLine info = parseCommandLine({"--console", "--info"});
    EXPECT_TRUE(info.error.empty()) << info.error;
    EXPECT_TRUE(info.info);

    // Anything meant for a run would be dropped silently: it is refused instead.
    const struct {
        std::vector<std::string> args;
        std::string says;
    } refused[] = {
        {{"--list-ports", "5", "AUTO"}, "--list-ports takes no port, keyword or other argument (\"5\" given)"},
        {{"5", "--info"}, "--info takes no port"},
        {{"--info", "--list-ports"}, "separate commands"},
        {{"--file-server", "--list-ports"}, "--list-ports and --file-server are separate commands"},
        {{"--info", "--report", "r.json"}, "--report goes with a run or --list-ports"},
    };
    // The expected text is searched for inside the error, so the wording around it is free to
    // change.
    for (const auto& c : refused)
        EXPECT_NE(parseCommandLine(c.args).error.find(c.says), std::string::npos) << parseCommandLine(c.args).error;
}

TEST(CommandLine, BadOptionsSayWhatIsWrong) {
    EXPECT_NE(parseCommandLine({"--colour"}).error.find("unknown option --colour"), std::string::npos);
    EXPECT_NE(parseCommandLine({"5", "--report"}).error.find("--report needs"), std::string::npos);
    // An empty value after the equals sign counts as missing, just like --report as the last word.
    EXPECT_NE(parseCommandLine({"--report="}).error.find("--report needs"), std::string::npos);
}

} // namespace
} // namespace isp
