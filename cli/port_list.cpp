#include "cli/port_list.h"

#include <algorithm>
#include <cstdlib>

bool ReadPortNumber(const std::string& text, unsigned& nPort)
{
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long nValue = std::strtoul(text.c_str(), nullptr, 10);
    if (nValue < 1 || nValue > 65535)
        return false;
    nPort = static_cast<unsigned>(nValue);
    return true;
}

bool ReadPortWord(const std::string& text, PortWord& word, std::string& strError)
{
    std::string strPorts = text;
    word.nProtocols = PortWord::Protocols::Default;
    if (const std::size_t nSlash = text.find('/'); nSlash != std::string::npos) {
        const std::string strSuffix = text.substr(nSlash + 1);
        if (strSuffix == "tcp")
            word.nProtocols = PortWord::Protocols::Tcp;
        else if (strSuffix == "udp")
            word.nProtocols = PortWord::Protocols::Udp;
        else if (strSuffix == "both")
            word.nProtocols = PortWord::Protocols::Both;
        else {
            strError = "a port ends in /tcp, /udp or /both, not '/" + strSuffix + "'";
            return false;
        }
        strPorts = text.substr(0, nSlash);
    }
    const std::size_t nDash = strPorts.find('-');
    const std::string strFirst = strPorts.substr(0, nDash);
    const std::string strLast = nDash == std::string::npos ? strFirst : strPorts.substr(nDash + 1);
    if (!ReadPortNumber(strFirst, word.nFirst) || !ReadPortNumber(strLast, word.nLast)) {
        strError = "the port must be a number from 1 to 65535, or a range such as 8000-8010, not '" + text + "'";
        return false;
    }
    if (word.nLast < word.nFirst) {
        strError = "a range goes upwards, not '" + strPorts + "'";
        return false;
    }
    return true;
}

bool ExpandPortWords(const std::vector<PortWord>& words, bool bUdp, std::vector<Forwarding>& forwardings,
                     std::string& strError)
{
    forwardings.clear();
    for (const PortWord& word : words) {
        const bool bTcp = word.nProtocols == PortWord::Protocols::Tcp || word.nProtocols == PortWord::Protocols::Both ||
                          (word.nProtocols == PortWord::Protocols::Default && !bUdp);
        const bool bUdpToo = word.nProtocols == PortWord::Protocols::Udp ||
                             word.nProtocols == PortWord::Protocols::Both ||
                             (word.nProtocols == PortWord::Protocols::Default && bUdp);
        // Counted before it is spelt out: a range of every port must not fill the memory first.
        const std::size_t nCount = (word.nLast - word.nFirst + 1) * ((bTcp ? 1 : 0) + (bUdpToo ? 1 : 0));
        if (forwardings.size() + nCount > kMostForwardings) {
            strError = "at most " + std::to_string(kMostForwardings) +
                       " forwardings in one command (a port with /both counts twice)";
            return false;
        }
        for (unsigned nPort = word.nFirst; nPort <= word.nLast; ++nPort) {
            for (const bool bThisTcp : {true, false}) {
                if (bThisTcp ? !bTcp : !bUdpToo)
                    continue;
                const Forwarding forwarding{nPort, bThisTcp};
                if (std::find(forwardings.begin(), forwardings.end(), forwarding) != forwardings.end()) {
                    strError = "port " + std::to_string(nPort) + (bThisTcp ? "/tcp" : "/udp") + " is named twice";
                    return false;
                }
                forwardings.push_back(forwarding);
            }
        }
    }
    return true;
}
