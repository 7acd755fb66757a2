// The ports a map or unmap names: "27015", "27015/udp", "8000-8010", "25565/both", each
// turned into one forwarding per port and protocol, in the order given.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct Forwarding {
    unsigned nPort = 0;
    bool bTcp = true;

    bool operator==(const Forwarding&) const = default;
};

// One word of the command line: a port or a range, and its protocols when it names them.
struct PortWord {
    enum class Protocols { Default, Tcp, Udp, Both };
    unsigned nFirst = 0;
    unsigned nLast = 0;
    Protocols nProtocols = Protocols::Default;
};

// Each forwarding is its own exchange with the router: a command asks for no more.
inline constexpr std::size_t kMostForwardings = 100;

// A port from 1 to 65535 in plain digits.
bool ReadPortNumber(const std::string& text, unsigned& nPort);
// False, with the reason in strError, for a word that is no port, range or suffix.
bool ReadPortWord(const std::string& text, PortWord& word, std::string& strError);
// The words' forwardings; a word without a suffix is TCP, or UDP with bUdp (--udp). False,
// with the reason, when a forwarding is named twice or there are more than kMostForwardings.
bool ExpandPortWords(const std::vector<PortWord>& words, bool bUdp, std::vector<Forwarding>& forwardings,
                     std::string& strError);
