#include "cli/logon_keep.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

namespace {
std::vector<std::string> Words(const std::string& line)
{
    std::istringstream stream(line);
    std::vector<std::string> words;
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

struct LogonCase {
    const char* pszLine;
    LogonAction logonAction;
    std::vector<Forwarding> forwardings;
    bool bAll = false;
    const char* pszAddress = "";
    unsigned nLease = 0;
    unsigned nExternalPort = 0;
    bool bAnyPort = false;
};

const LogonCase kLogonCases[] = {
    {"logon add 25565", LogonAction::Add, {{25565, true}}},
    {"logon add --udp 27015", LogonAction::Add, {{27015, false}}},
    {"logon add 27015/udp --address 10.0.0.7 --lease 3600", LogonAction::Add, {{27015, false}}, false, "10.0.0.7",
     3600},
    {"logon add --external 8080 --any-port 80", LogonAction::Add, {{80, true}}, false, "", 0, 8080, true},
    {"logon run --udp 3074", LogonAction::Run, {{3074, false}}},
    {"logon remove 80/both 81", LogonAction::Remove, {{80, true}, {80, false}, {81, true}}},
    {"logon remove --udp 3074", LogonAction::Remove, {{3074, false}}},
    {"logon remove --all", LogonAction::Remove, {}, true},
    {"logon list", LogonAction::List, {}},
};

class LogonArguments : public testing::TestWithParam<LogonCase> {};

TEST_P(LogonArguments, AreReadIntoTheCommand)
{
    const LogonCase& c = GetParam();
    const CliParse parse = ParseArguments(Words(c.pszLine));
    ASSERT_TRUE(parse.bOk) << parse.strError;
    EXPECT_EQ(parse.command.action, CliAction::Logon);
    EXPECT_EQ(parse.command.logonAction, c.logonAction);
    EXPECT_EQ(parse.command.forwardings, c.forwardings);
    EXPECT_EQ(parse.command.bAll, c.bAll);
    EXPECT_EQ(parse.command.address, c.pszAddress);
    EXPECT_EQ(parse.command.nLeaseSeconds, c.nLease);
    EXPECT_EQ(parse.command.nExternalPort, c.nExternalPort);
    EXPECT_EQ(parse.command.bAnyPort, c.bAnyPort);
}

INSTANTIATE_TEST_SUITE_P(Cli, LogonArguments, testing::ValuesIn(kLogonCases));

struct RefusedCase {
    const char* pszLine;
    const char* pszReason; // a part of the error
};

const RefusedCase kRefusedCases[] = {
    {"logon", "add, remove, list or run"},
    {"logon start 80", "unknown logon command"},
    {"logon add", "logon add needs a PORT"},
    {"logon add --udp", "logon add needs a PORT"},
    {"logon add 80 81", "single port"},
    {"logon add 80/both", "single port"},
    {"logon add 8000-8001", "single port"},
    // A kept forwarding keeps, waits for the router on its own terms and prints no JSON.
    {"logon add --keep 80", "unknown option '--keep' for logon add"},
    {"logon add --json 80", "unknown option '--json'"},
    {"logon run --timeout 3 80", "unknown option '--timeout' for logon run"},
    {"logon add --all", "unknown option '--all'"},
    {"logon add --lease 604801 80", "--lease"},
    {"logon add --address 10.0.0 80", "--address"},
    {"logon add --description", "needs a PORT"},
    {"logon remove", "needs a PORT"},
    {"logon remove --all 80", "takes no PORT"},
    {"logon remove --address 10.0.0.1 80", "unknown option '--address' for logon remove"},
    {"logon remove 80/sctp", "/tcp, /udp or /both"},
    {"logon list 80", "unexpected argument"},
    {"logon list --json", "unknown option '--json' for logon list"},
};

class RefusedLogonArguments : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedLogonArguments, AreRefusedWithTheirReason)
{
    const CliParse parse = ParseArguments(Words(GetParam().pszLine));
    EXPECT_FALSE(parse.bOk);
    EXPECT_NE(parse.strError.find(GetParam().pszReason), std::string::npos) << parse.strError;
}

INSTANTIATE_TEST_SUITE_P(Cli, RefusedLogonArguments, testing::ValuesIn(kRefusedCases));

TEST(LogonArguments, HelpIsHelpAtEveryLevel)
{
    for (const char* pszLine : {"logon --help", "logon add --help", "logon remove -h", "logon list --help"})
        EXPECT_EQ(ParseArguments(Words(pszLine)).command.action, CliAction::Help) << pszLine;
}

// The shortcut stores the forwarding as words; logon run at logon must read the same
// forwarding back, blanks and quotes in the description included.
TEST(KeepOptionWords, GiveLogonRunTheSameForwarding)
{
    const std::vector<std::vector<std::string>> adds = {
        {"logon", "add", "25565"},
        {"logon", "add", "--udp", "27015"},
        {"logon", "add", "--address", "2001:db8::20", "--udp", "3074"},
        {"logon", "add", "--router", "http://192.168.1.1:5000/rootDesc.xml", "--lease", "3600", "8080"},
        {"logon", "add", "--description", "game \"server\" 2", "--external", "8443", "--any-port", "443"},
        {"logon", "add", "--description", "Program Description Here", "80"},
    };
    for (const std::vector<std::string>& add : adds) {
        const CliParse added = ParseArguments(add);
        ASSERT_TRUE(added.bOk) << added.strError;
        std::vector<std::string> run = {"logon", "run"};
        for (const std::string& word : KeepOptionWords(added.command))
            run.push_back(word);
        const CliParse ran = ParseArguments(run);
        ASSERT_TRUE(ran.bOk) << ran.strError;
        const CliCommand& a = added.command;
        const CliCommand& r = ran.command;
        EXPECT_EQ(r.logonAction, LogonAction::Run);
        EXPECT_EQ(r.forwardings, a.forwardings) << add.back();
        EXPECT_EQ(r.address, a.address);
        EXPECT_EQ(r.routerUrl, a.routerUrl);
        EXPECT_EQ(r.description, a.description);
        EXPECT_EQ(r.nLeaseSeconds, a.nLeaseSeconds);
        EXPECT_EQ(r.nExternalPort, a.nExternalPort);
        EXPECT_EQ(r.bAnyPort, a.bAnyPort);
        EXPECT_TRUE(r.bKeep);
    }
    // The default description is not written out.
    EXPECT_EQ(KeepOptionWords(ParseArguments(adds.back()).command), std::vector<std::string>{"80"});
}

struct QuotingCase {
    std::vector<std::string> words;
    const char* pszLine;
};

// The C runtime's rules: a word with a blank or a quote goes in quotes; backslashes are
// doubled only in front of a quote, the closing one included.
const QuotingCase kQuotingCases[] = {
    {{"logon", "run", "25565"}, "logon run 25565"},
    {{"--description", "game server"}, "--description \"game server\""},
    {{"say \"hi\""}, "\"say \\\"hi\\\"\""},
    {{"C:\\a dir\\"}, "\"C:\\a dir\\\\\""},
    {{"C:\\plain\\"}, "C:\\plain\\"},
    {{"a\\\\\"b"}, "\"a\\\\\\\\\\\"b\""},
    {{""}, "\"\""},
    {{"tab\there"}, "\"tab\there\""},
};

class WindowsQuoting : public testing::TestWithParam<QuotingCase> {};

TEST_P(WindowsQuoting, KeepsEveryWordWhole)
{
    EXPECT_EQ(WindowsCommandLine(GetParam().words), GetParam().pszLine);
}

INSTANTIATE_TEST_SUITE_P(Cli, WindowsQuoting, testing::ValuesIn(kQuotingCases));

TEST(KeepShortcutName, NamesPortAndProtocolAndReadsOnlyItsOwnNamesBack)
{
    for (const Forwarding forwarding : {Forwarding{25565, true}, Forwarding{1, false}, Forwarding{65535, true}}) {
        Forwarding read;
        ASSERT_TRUE(ReadKeepShortcutName(KeepShortcutName(forwarding), read)) << KeepShortcutName(forwarding);
        EXPECT_EQ(read, forwarding);
    }
    EXPECT_EQ(KeepShortcutName({25565, true}), "Velmora keep 25565 TCP.lnk");
    EXPECT_EQ(KeepLogName({3074, false}), "keep-3074-udp.log");
    for (const char* pszName : {"Velmora keep 080 TCP.lnk", "Velmora keep 80 tcp.lnk", "Velmora keep 80 TCP.lnk.bak",
                                "Velmora keep 0 TCP.lnk", "Velmora keep 65536 UDP.lnk", "Velmora.lnk",
                                "Velmora keep  80 TCP.lnk", "Other keep 80 TCP.lnk", "desktop.ini"}) {
        Forwarding read{7, true};
        EXPECT_FALSE(ReadKeepShortcutName(pszName, read)) << pszName;
        EXPECT_EQ(read, (Forwarding{7, true})) << pszName;
    }
}

struct SystemdCase {
    const char* pszLine;
    std::vector<std::string> lines;
};

const SystemdCase kSystemdCases[] = {
    {"logon add 25565", {"systemctl --user enable --now velmora-keep@25565.service"}},
    {"logon add --lease 3600 27015/udp",
     {"mkdir -p ~/.config/velmora", "echo 'VELMORA_KEEP_OPTIONS=--udp --lease 3600' > ~/.config/velmora/keep-27015.conf",
      "systemctl --user enable --now velmora-keep@27015.service"}},
    {"logon run --address 10.0.0.7 80",
     {"mkdir -p ~/.config/velmora", "echo 'VELMORA_KEEP_OPTIONS=--address 10.0.0.7' > ~/.config/velmora/keep-80.conf",
      "systemctl --user enable --now velmora-keep@80.service"}},
    {"logon remove 80/both 81",
     {"systemctl --user disable --now velmora-keep@80.service", "systemctl --user disable --now velmora-keep@81.service"}},
    {"logon list", {"systemctl --user list-units --all 'velmora-keep@*'"}},
};

class SystemdKeep : public testing::TestWithParam<SystemdCase> {};

TEST_P(SystemdKeep, NamesTheUnitCommandsForTheSameForwarding)
{
    const CliParse parse = ParseArguments(Words(GetParam().pszLine));
    ASSERT_TRUE(parse.bOk) << parse.strError;
    EXPECT_EQ(SystemdKeepLines(parse.command), GetParam().lines);
}

INSTANTIATE_TEST_SUITE_P(Cli, SystemdKeep, testing::ValuesIn(kSystemdCases));

TEST(SystemdKeep, SaysWhenTheUnitWouldSplitADescription)
{
    const CliParse parse = ParseArguments({"logon", "add", "--description", "game server", "80"});
    ASSERT_TRUE(parse.bOk) << parse.strError;
    EXPECT_NE(SystemdKeepLines(parse.command).back().find("blanks"), std::string::npos);
}

#ifndef _WIN32
// Here nothing is set up: the command says so, fails, and names the unit's commands.
TEST(LogonCommand, PointsAtTheSystemdUnitOutsideWindows)
{
    for (const char* pszLine : {"logon add --udp 27015", "logon remove --all", "logon list", "logon run 80"}) {
        const CliParse parse = ParseArguments(Words(pszLine));
        ASSERT_TRUE(parse.bOk) << parse.strError;
        std::FILE* pOut = std::tmpfile();
        std::FILE* pErr = std::tmpfile();
        ASSERT_TRUE(pOut && pErr);
        EXPECT_EQ(RunLogonCommand(parse.command, pOut, pErr), 1) << pszLine;
        EXPECT_EQ(std::ftell(pOut), 0) << pszLine;
        std::string text(static_cast<std::size_t>(std::ftell(pErr)), '\0');
        std::rewind(pErr);
        ASSERT_EQ(std::fread(text.data(), 1, text.size(), pErr), text.size());
        EXPECT_NE(text.find("logon is for Windows"), std::string::npos) << text;
        EXPECT_NE(text.find("systemctl --user"), std::string::npos) << text;
        std::fclose(pOut);
        std::fclose(pErr);
    }
}
#endif
} // namespace
