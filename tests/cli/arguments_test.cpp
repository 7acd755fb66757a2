#include "cli/arguments.h"

#include <gtest/gtest.h>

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

struct GoodCase {
    const char* pszLine;
    CliAction action;
    unsigned nPort;
    bool bTcp;
    const char* pszAddress;
    const char* pszDescription;
    double dTimeout;
    const char* pszRouterUrl = "";
    unsigned nLease = 0;
    bool bKeep = false;
    bool bJson = false;
};

const GoodCase kGoodCases[] = {
    {"map 8499", CliAction::Map, 8499, true, "", "Program Description Here", 5},
    {"map --udp 1", CliAction::Map, 1, false, "", "Program Description Here", 5},
    {"map --address 10.0.0.7 --description game --timeout 2.5 65535", CliAction::Map, 65535, true, "10.0.0.7", "game",
     2.5},
    {"map 27015 --udp", CliAction::Map, 27015, false, "", "Program Description Here", 5},
    {"unmap --udp 80", CliAction::Unmap, 80, false, "", "Program Description Here", 5},
    {"list", CliAction::List, 0, true, "", "Program Description Here", 5},
    {"list --timeout 30", CliAction::List, 0, true, "", "Program Description Here", 30},
    {"--help", CliAction::Help, 0, true, "", "Program Description Here", 5},
    {"map --help", CliAction::Help, 0, true, "", "Program Description Here", 5},
    {"--version", CliAction::Version, 0, true, "", "Program Description Here", 5},
    {"unmap --address 10.0.0.1 80", CliAction::Unmap, 80, true, "10.0.0.1", "Program Description Here", 5},
    {"list --address 10.0.0.1", CliAction::List, 0, true, "10.0.0.1", "Program Description Here", 5},
    {"map --address 2001:db8::20 --udp 3074", CliAction::Map, 3074, false, "2001:db8::20", "Program Description Here",
     5},
    {"unmap --address fd00::7 80", CliAction::Unmap, 80, true, "fd00::7", "Program Description Here", 5},
    {"check --address 2001:DB8:0:0:0:0:0:20", CliAction::Check, 0, true, "2001:DB8:0:0:0:0:0:20",
     "Program Description Here", 5},
    {"list --router http://10.0.0.1:5000/rootDesc.xml", CliAction::List, 0, true, "", "Program Description Here", 5,
     "http://10.0.0.1:5000/rootDesc.xml"},
    {"map --router http://10.0.0.1:80/ 22", CliAction::Map, 22, true, "", "Program Description Here", 5,
     "http://10.0.0.1:80/"},
    {"list --json", CliAction::List, 0, true, "", "Program Description Here", 5, "", 0, false, true},
    {"check", CliAction::Check, 0, true, "", "Program Description Here", 5},
    {"check --json --address 10.0.0.1 --timeout 9", CliAction::Check, 0, true, "10.0.0.1", "Program Description Here",
     9, "", 0, false, true},
    {"map --lease 604800 --keep 22", CliAction::Map, 22, true, "", "Program Description Here", 5, "", 604800, true},
    {"map --lease 0 22", CliAction::Map, 22, true, "", "Program Description Here", 5, "", 0, false},
    {"check --router http://10.0.0.1:5000/d.xml", CliAction::Check, 0, true, "", "Program Description Here", 5,
     "http://10.0.0.1:5000/d.xml"},
};

class GoodArguments : public testing::TestWithParam<GoodCase> {};

TEST_P(GoodArguments, AreReadIntoTheCommand)
{
    const GoodCase& c = GetParam();
    const CliParse parse = ParseArguments(Words(c.pszLine));
    ASSERT_TRUE(parse.bOk) << parse.strError;
    EXPECT_EQ(parse.command.action, c.action);
    EXPECT_EQ(parse.command.nPort, c.nPort);
    EXPECT_EQ(parse.command.bTcp, c.bTcp);
    EXPECT_EQ(parse.command.address, c.pszAddress);
    EXPECT_EQ(parse.command.description, c.pszDescription);
    EXPECT_DOUBLE_EQ(parse.command.dTimeoutSeconds, c.dTimeout);
    EXPECT_EQ(parse.command.routerUrl, c.pszRouterUrl);
    EXPECT_EQ(parse.command.bJson, c.bJson);
    EXPECT_EQ(parse.command.nLeaseSeconds, c.nLease);
    EXPECT_EQ(parse.command.bKeep, c.bKeep);
}

INSTANTIATE_TEST_SUITE_P(Cli, GoodArguments, testing::ValuesIn(kGoodCases));

class BadArguments : public testing::TestWithParam<const char*> {};

TEST_P(BadArguments, AreRefusedWithAReason)
{
    const CliParse parse = ParseArguments(Words(GetParam()));
    EXPECT_FALSE(parse.bOk);
    EXPECT_FALSE(parse.strError.empty());
}

// What a map or unmap of several ports, another public port or every forwarding reads as.
struct ForwardingCase {
    const char* pszLine;
    std::vector<Forwarding> forwardings;
    unsigned nExternalPort = 0;
    bool bAnyPort = false;
    bool bAll = false;
    bool bJson = false;
    bool bForce = false;
    bool bKeep = false;
};

const ForwardingCase kForwardingCases[] = {
    {"map 27015 27015/udp 8000-8001 25565/both",
     {{27015, true}, {27015, false}, {8000, true}, {8001, true}, {25565, true}, {25565, false}}},
    {"map --udp 3074 80/tcp", {{3074, false}, {80, true}}},
    {"map 80 --external 8080", {{80, true}}, 8080},
    {"map --external 8080 80/both", {{80, true}, {80, false}}, 8080},
    {"map --any-port --json 25565", {{25565, true}}, 0, true, false, true},
    {"unmap 8000-8004/both --json",
     {{8000, true}, {8000, false}, {8001, true}, {8001, false}, {8002, true}, {8002, false}, {8003, true},
      {8003, false}, {8004, true}, {8004, false}},
     0, false, false, true},
    {"unmap --all", {}, 0, false, true},
    {"unmap --all --json --address 10.0.0.7", {}, 0, false, true, true},
    {"unmap --force 25565", {{25565, true}}, 0, false, false, false, true},
    {"map 1-100", {}},
    // Each one kept, and removed together at the end.
    {"map --keep 6881/both", {{6881, true}, {6881, false}}, 0, false, false, false, false, true},
    {"map --keep --udp 27015 8000-8001", {{27015, false}, {8000, false}, {8001, false}}, 0, false, false, false, false,
     true},
};

class ForwardingArguments : public testing::TestWithParam<ForwardingCase> {};

TEST_P(ForwardingArguments, AreReadIntoTheCommand)
{
    const ForwardingCase& c = GetParam();
    const CliParse parse = ParseArguments(Words(c.pszLine));
    ASSERT_TRUE(parse.bOk) << parse.strError;
    if (c.forwardings.empty() && !c.bAll) {
        EXPECT_EQ(parse.command.forwardings.size(), kMostForwardings);
    } else {
        EXPECT_EQ(parse.command.forwardings, c.forwardings);
    }
    if (!c.forwardings.empty()) {
        // The first is the classic command's port.
        EXPECT_EQ(parse.command.nPort, c.forwardings[0].nPort);
        EXPECT_EQ(parse.command.bTcp, c.forwardings[0].bTcp);
    }
    EXPECT_EQ(parse.command.nExternalPort, c.nExternalPort);
    EXPECT_EQ(parse.command.bAnyPort, c.bAnyPort);
    EXPECT_EQ(parse.command.bAll, c.bAll);
    EXPECT_EQ(parse.command.bJson, c.bJson);
    EXPECT_EQ(parse.command.bForce, c.bForce);
    EXPECT_EQ(parse.command.bKeep, c.bKeep);
}

INSTANTIATE_TEST_SUITE_P(Cli, ForwardingArguments, testing::ValuesIn(kForwardingCases));

struct ConflictCase {
    const char* pszLine;
    const char* pszReason; // a part of the error
};

const ConflictCase kConflictCases[] = {
    {"map 1-101", "at most 100"},
    {"map 1-51/both", "at most 100"},
    {"unmap 1-60 61-101", "at most 100"},
    {"map 80 80/tcp", "named twice"},
    {"map --external 8080 80 81", "single port"},
    {"map --external 8080 80-81", "single port"},
    {"map --external 0 80", "--external takes a port"},
    {"map --external 80", "needs a PORT"},
    {"map --external", "--external takes a port"},
    {"map --address 2001:db8::20 --external 8080 80", "IPv4"},
    {"unmap --external 8080 80", "unknown option"},
    {"unmap --any-port 80", "unknown option"},
    {"map --all", "unknown option"},
    {"map --force 80", "unknown option"},
    {"unmap --all 80", "takes no PORT"},
    {"unmap", "needs a PORT"},
    {"map 80/sctp", "/tcp, /udp or /both"},
    {"list --all", "unknown option"},
};

class ConflictingArguments : public testing::TestWithParam<ConflictCase> {};

TEST_P(ConflictingArguments, AreRefusedWithTheirReason)
{
    const CliParse parse = ParseArguments(Words(GetParam().pszLine));
    EXPECT_FALSE(parse.bOk);
    EXPECT_NE(parse.strError.find(GetParam().pszReason), std::string::npos) << parse.strError;
}

INSTANTIATE_TEST_SUITE_P(Cli, ConflictingArguments, testing::ValuesIn(kConflictCases));

INSTANTIATE_TEST_SUITE_P(Cli, BadArguments,
                         testing::Values("", "mapp 80", "map", "map 0", "map 65536", "map 80x", "map -1",
                                         "map 00080000", "map --address 10.0.0 80",
                                         "map --address host.example 80", "map --address", "map 80 --description",
                                         "map --address fe80::1 80", "map --address fe80::1%eth0 80",
                                         "map --address [2001:db8::20] 80", "map --address ::1 80",
                                         "map --address ff02::c 80", "map --address ::ffff:10.0.0.7 80",
                                         "list --address 2001:db8::g", "list --address 2001:db8::20/64",
                                         "unmap --description x 80", "list --router", "map --lease 604801 80",
                                         "map --lease -1 80", "map --lease 1e3 80", "map --lease", "unmap --keep 80",
                                         "list --lease 60",
                                         "list --router 10.0.0.1:5000/d.xml", "list --router https://10.0.0.1:5000/d",
                                         "list --router http://router.lan:5000/d", "list --router http://10.0.0.1/d",
                                         "list --router http://10.0.0.1:0/d", "list --router http://10.0.0.1:5000", "list 80",
                                         "list --udp", "map --timeout 0 80", "map --timeout -3 80",
                                         "map --timeout soon 80", "map --timeout nan 80", "map --tcp 80",
                                         "check 80", "check --udp",
                                         "check --router http://10.0.0.1"));

struct RefusalCase {
    const char* pszLine;
    const char* pszError;
};

// An address that parses but cannot be used is refused with the reason, not the general line.
const RefusalCase kRefusals[] = {
    {"map --address fe80::1 80", "fe80::1 is a link-local address; give this PC's global IPv6 address."},
    {"unmap --address FE80::1:2 80", "FE80::1:2 is a link-local address; give this PC's global IPv6 address."},
    {"map --address fe80::1%eth0 80", "fe80::1%eth0 names a zone; give the address without its %zone."},
    {"map --address [2001:db8::20] 80", "[2001:db8::20] has brackets; give the address without them."},
    {"list --address ::1", "::1 is the loopback address; give this PC's address on the router's network."},
    {"check --address ::", ":: is the unspecified address; give this PC's own address."},
    {"map --address ff02::c 80", "ff02::c is a multicast address; give this PC's own address."},
    {"map --address ::ffff:10.0.0.7 80",
     "::ffff:10.0.0.7 is an IPv4 address in IPv6 form; give it as a dotted IPv4 address."},
    {"map --address host.example 80",
     "--address takes an IPv4 address such as 192.168.1.20 or an IPv6 address such as 2001:db8::20"},
    {"map --address", "--address takes an IPv4 address such as 192.168.1.20 or an IPv6 address such as 2001:db8::20"},
};

class AddressRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(AddressRefusals, SayWhy)
{
    const CliParse parse = ParseArguments(Words(GetParam().pszLine));
    EXPECT_FALSE(parse.bOk);
    EXPECT_EQ(parse.strError, GetParam().pszError);
}

INSTANTIATE_TEST_SUITE_P(Cli, AddressRefusals, testing::ValuesIn(kRefusals));
} // namespace
