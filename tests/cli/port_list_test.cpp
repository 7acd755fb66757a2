/*
 * Checks how the words of a port list become single forwardings, each a port with TCP or UDP.
 * ReadPortWord takes the words one at a time, then ExpandPortWords spells them out together, where
 * the count and repeats across words can be judged. Both report through one error string that
 * stays empty on success, and the tests use it to see whether the reading step already refused the
 * line. One table holds lines that must expand, the other lines that must fail with a given
 * reason.
 */
#include "cli/port_list.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {
struct ListCase {
    const char* pszWords;
    bool bUdp; // --udp given
    // Left empty when only the number of forwardings is checked, against kMostForwardings.
    std::vector<Forwarding> expected;
};

// --udp decides only for words without a suffix: 27015 turns to UDP, 27015/tcp stays TCP. With
// /both each port gives TCP, then UDP, before the next port follows.
const ListCase kListCases[] = {
    {"27015", false, {{27015, true}}},
    {"27015", true, {{27015, false}}},
    {"27015/udp", false, {{27015, false}}},
    {"27015/tcp", true, {{27015, true}}},
    {"25565/both", false, {{25565, true}, {25565, false}}},
    {"8000-8002", false, {{8000, true}, {8001, true}, {8002, true}}},
    {"8000-8001/both", false, {{8000, true}, {8000, false}, {8001, true}, {8001, false}}},
    {"65535-65535", false, {{65535, true}}},
    {"1-1/udp", false, {{1, false}}},
    {"27015 27015/udp 80", false, {{27015, true}, {27015, false}, {80, true}}},
    // 50 ports on both protocols: exactly the most a command takes.
    {"9000-9049/both", false, {}},
};

// Splits the line at whitespace. The first refused word ends the reading with an empty result and
// the reason in strError, so callers must look at strError and not at the size.
std::vector<PortWord> Read(const std::string& line, std::string& strError)
{
    std::istringstream stream(line);
    std::vector<PortWord> words;
    for (std::string text; stream >> text;) {
        PortWord word;
        if (!ReadPortWord(text, word, strError))
            return {};
        words.push_back(word);
    }
    return words;
}

class PortListGood : public testing::TestWithParam<ListCase> {};

TEST_P(PortListGood, SpellsOutEachPortAndProtocolInOrder)
{
    const ListCase& c = GetParam();
    std::string strError;
    const std::vector<PortWord> words = Read(c.pszWords, strError);
    ASSERT_TRUE(strError.empty()) << strError;
    std::vector<Forwarding> forwardings;
    ASSERT_TRUE(ExpandPortWords(words, c.bUdp, forwardings, strError)) << strError;
    if (c.expected.empty())
        EXPECT_EQ(forwardings.size(), kMostForwardings);
    else
        EXPECT_EQ(forwardings, c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cli, PortListGood, testing::ValuesIn(kListCases));

struct BadCase {
    const char* pszWords;
    const char* pszReason; // a part of the error
};

// The limit counts forwardings, not words: 9000-9100 is 101 ports, and 9000-9049/both is already 2
// x 50 = 100, so one more port is too many. A repeat is judged by port and protocol, so 80/both
// clashes with 80/udp.
const BadCase kBadCases[] = {
    {"0", "1 to 65535"},
    {"65536", "1 to 65535"},
    {"80x", "1 to 65535"},
    {"-80", "1 to 65535"},
    {"80-", "1 to 65535"},
    {"8000-8010-8020", "1 to 65535"},
    {"80/", "/tcp, /udp or /both"},
    {"80/UDP", "/tcp, /udp or /both"},
    {"80/sctp", "/tcp, /udp or /both"},
    {"80/udp/tcp", "/tcp, /udp or /both"},
    {"8010-8000", "upwards"},
    {"9000-9100", "at most 100"},
    {"9000-9049/both 1", "at most 100"},
    {"1-65535/both", "at most 100"},
    {"80 80", "named twice"},
    {"80/both 80/udp", "named twice"},
    {"8000-8010 8005", "named twice"},
};

class PortListBad : public testing::TestWithParam<BadCase> {};

TEST_P(PortListBad, IsRefusedWithItsReason)
{
    const BadCase& c = GetParam();
    std::string strError;
    const std::vector<PortWord> words = Read(c.pszWords, strError);
    std::vector<Forwarding> forwardings;
    // Either step may refuse the line. Expanding is tried only after a clean read, so a reason
    // from reading is not overwritten or hidden by an empty word list.
    if (strError.empty()) {
        EXPECT_FALSE(ExpandPortWords(words, false, forwardings, strError));
    }
    EXPECT_NE(strError.find(c.pszReason), std::string::npos) << strError;
}

INSTANTIATE_TEST_SUITE_P(Cli, PortListBad, testing::ValuesIn(kBadCases));
} // namespace
