#include <gtest/gtest.h>

#include "app/CommandLine.h"

namespace isp {
namespace {

TEST(CommandLine, OwnOptionsAreTakenOutWhereverTheyStand) {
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

TEST(CommandLine, BadOptionsSayWhatIsWrong) {
    EXPECT_NE(parseCommandLine({"--colour"}).error.find("unknown option --colour"), std::string::npos);
    EXPECT_NE(parseCommandLine({"5", "--report"}).error.find("--report needs"), std::string::npos);
    EXPECT_NE(parseCommandLine({"--report="}).error.find("--report needs"), std::string::npos);
}

} // namespace
} // namespace isp
