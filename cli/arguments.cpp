#include "cli/arguments.h"

#include "cli/logon_keep.h"
#include "control/typed_input.h"
#include "platform/socket.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

const char kTryHelp[] = "Try 'velmora-cli --help' for more information.";

const char kUsage[] =
    "usage: velmora-cli map [--udp] [--address ADDR] [--router URL] [--description TEXT] [--lease SECONDS] [--keep] [--external PORT] [--any-port] [--timeout SECONDS] [--json] PORT...\n"
    "       velmora-cli unmap [--udp] [--address ADDR] [--router URL] [--force] [--timeout SECONDS] [--json] PORT... | --all\n"
    "       velmora-cli list [--address ADDR] [--router URL] [--timeout SECONDS] [--json]\n"
    "       velmora-cli check [--address ADDR] [--router URL] [--timeout SECONDS] [--json]\n"
    "       velmora-cli logon add [--udp] [--address ADDR] [--router URL] [--description TEXT] [--lease SECONDS] [--external PORT] [--any-port] PORT\n"
    "       velmora-cli logon remove [--udp] PORT... | --all\n"
    "       velmora-cli logon list\n"
    "       velmora-cli logon run [--udp] [--address ADDR] [--router URL] [--description TEXT] [--lease SECONDS] [--external PORT] [--any-port] PORT\n"
    "       velmora-cli --help | --version\n"
    "\n"
    "Asks the router, over UPnP, PCP or NAT-PMP, to forward PORT to this machine (map),\n"
    "to remove that forwarding (unmap), or lists every forwarding the router holds (list);\n"
    "check tells what this network allows, and changes nothing.\n"
    "logon add keeps one forwarding from each logon on: on Windows a shortcut in the Startup\n"
    "folder runs logon run, which keeps it as map --keep does, without a window, logging to\n"
    "keep-PORT-PROTOCOL.log in %LOCALAPPDATA%\\Velmora, and tries again every 30 seconds\n"
    "while the router does not answer; logon remove takes the shortcut away, logon list\n"
    "shows them. Elsewhere they name the systemd user unit velmora-keep@PORT.service:\n"
    "PORT as systemd-escape writes it (6881/both: velmora-keep@6881-both.service), and\n"
    "more ports in ~/.config/velmora/keep-PORT.conf, as VELMORA_KEEP_PORTS=27015/udp.\n"
    "PORT is a port (27015), a range (8000-8010), either ending in /tcp, /udp or /both;\n"
    "at most 100 forwardings in one command, each in turn with the router found once.\n"
    "  --udp               the UDP port rather than the TCP port\n"
    "  --address ADDR      this machine's IPv4 or global IPv6 address to forward to and\n"
    "                      to ask from\n"
    "                      (default: its address on the network of the router that answers)\n"
    "  --router URL        the router's description URL, http://HOST:PORT/PATH: no search\n"
    "  --description TEXT  the mapping's description (default: Program Description Here)\n"
    "  --lease SECONDS     how long the router is to keep the mapping, 0 to 604800\n"
    "                      (default: 0, for as long as the router keeps it)\n"
    "  --keep              stay and renew each mapping, check it every minute and map it\n"
    "                      again when the router lost it; on SIGINT or SIGTERM remove them\n"
    "  --external PORT     the public port to forward to the one PORT (default: PORT)\n"
    "  --any-port          when another machine holds the public port, take another one\n"
    "  --force             unmap even when the router forwards the port to another machine\n"
    "  --all               unmap every forwarding to this machine the router lists, and the\n"
    "                      pinholes and PCP mappings it remembers; where the gateway speaks\n"
    "                      NAT-PMP, every NAT-PMP mapping to this machine\n"
    "  --timeout SECONDS   how long the whole command may take (default: 5)\n"
    "  --json              one JSON document on standard output, the log on standard error\n"
    "Exit status: 0 done (check: a way to forward ports was found), 1 failed or no answer\n"
    "in time, 2 bad arguments.\n";

namespace {
CliParse Fail(std::string strError)
{
    CliParse parse;
    parse.strError = std::move(strError);
    return parse;
}

bool ReadTimeout(const std::string& text, double& dSeconds)
{
    char* pEnd = nullptr;
    errno = 0;
    const double dValue = std::strtod(text.c_str(), &pEnd);
    if (text.empty() || errno != 0 || *pEnd != '\0' || !std::isfinite(dValue) || dValue <= 0 || dValue > 86400)
        return false;
    dSeconds = dValue;
    return true;
}

bool ReadLease(const std::string& text, unsigned& nSeconds)
{
    constexpr unsigned long kOneWeek = 604800;
    if (text.empty() || text.size() > 6 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const unsigned long nValue = std::strtoul(text.c_str(), nullptr, 10);
    if (nValue > kOneWeek)
        return false;
    nSeconds = static_cast<unsigned>(nValue);
    return true;
}

bool IsIpv4Address(const std::string& text)
{
    in_addr address{};
    return inet_pton(AF_INET, text.c_str(), &address) == 1;
}
// IPv4 as inet_pton reads it, IPv6 as the window's box takes it.
bool IsLocalAddress(const std::string& text)
{
    return IsIpv4Address(text) || IsTypedIpv6Address(CString(text));
}
// http://, a dotted IPv4 host, a port and a path: the form a search answer gives.
bool IsRouterUrl(const std::string& text)
{
    const std::string strScheme = "http://";
    if (text.compare(0, strScheme.size(), strScheme) != 0)
        return false;
    const std::size_t nColon = text.find(':', strScheme.size());
    const std::size_t nSlash = text.find('/', strScheme.size());
    if (nColon == std::string::npos || nSlash == std::string::npos || nColon > nSlash)
        return false;
    unsigned nPort = 0;
    return IsIpv4Address(text.substr(strScheme.size(), nColon - strScheme.size())) &&
           ReadPortNumber(text.substr(nColon + 1, nSlash - nColon - 1), nPort) &&
           text.find_first_of(" \t\r\n", nSlash) == std::string::npos;
}
} // namespace

CliParse ParseArguments(const std::vector<std::string>& args)
{
    CliParse parse;
    if (args.empty())
        return Fail("no command given");
    const std::string& verb = args[0];
    if (verb == "--help" || verb == "-h" || verb == "help") {
        parse.bOk = true;
        parse.command.action = CliAction::Help;
        return parse;
    }
    if (verb == "--version") {
        parse.bOk = true;
        parse.command.action = CliAction::Version;
        return parse;
    }
    if (verb == "logon")
        return ParseLogonArguments(args);
    CliCommand& command = parse.command;
    if (verb == "map")
        command.action = CliAction::Map;
    else if (verb == "unmap")
        command.action = CliAction::Unmap;
    else if (verb == "list")
        command.action = CliAction::List;
    else if (verb == "check")
        command.action = CliAction::Check;
    else
        return Fail("unknown command '" + verb + "'");

    const bool bTakesPort = command.action == CliAction::Map || command.action == CliAction::Unmap;
    std::vector<PortWord> portWords;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool bHasValue = i + 1 < args.size();
        if (arg == "--help" || arg == "-h") {
            command.action = CliAction::Help;
            parse.bOk = true;
            return parse;
        }
        if (arg == "--udp" && bTakesPort) {
            command.bTcp = false;
        } else if (arg == "--timeout") {
            if (!bHasValue || !ReadTimeout(args[++i], command.dTimeoutSeconds))
                return Fail("--timeout takes a number of seconds above 0");
        } else if (arg == "--address") {
            if (bHasValue && !IsLocalAddress(args[i + 1])) {
                if (const CString reason = UnusableAddressReason(CString(args[i + 1])); !reason.IsEmpty())
                    return Fail(reason.str());
            }
            if (!bHasValue || !IsLocalAddress(args[++i]))
                return Fail("--address takes an IPv4 address such as 192.168.1.20 or an IPv6 address such as "
                            "2001:db8::20");
            command.address = args[i].c_str();
        } else if (arg == "--json") {
            command.bJson = true;
        } else if (arg == "--external" && command.action == CliAction::Map) {
            if (!bHasValue || !ReadPortNumber(args[++i], command.nExternalPort))
                return Fail("--external takes a port from 1 to 65535");
        } else if (arg == "--any-port" && command.action == CliAction::Map) {
            command.bAnyPort = true;
        } else if (arg == "--all" && command.action == CliAction::Unmap) {
            command.bAll = true;
        } else if (arg == "--force" && command.action == CliAction::Unmap) {
            command.bForce = true;
        } else if (arg == "--router") {
            if (!bHasValue || !IsRouterUrl(args[++i]))
                return Fail("--router takes a URL such as http://192.168.1.1:5000/rootDesc.xml");
            command.routerUrl = args[i].c_str();
        } else if (arg == "--lease" && command.action == CliAction::Map) {
            if (!bHasValue || !ReadLease(args[++i], command.nLeaseSeconds))
                return Fail("--lease takes a number of seconds from 0 to 604800");
        } else if (arg == "--keep" && command.action == CliAction::Map) {
            command.bKeep = true;
        } else if (arg == "--description" && command.action == CliAction::Map) {
            if (!bHasValue)
                return Fail("--description takes a text");
            command.description = args[++i].c_str();
        } else if (!arg.empty() && arg[0] == '-') {
            return Fail("unknown option '" + arg + "' for " + verb);
        } else if (bTakesPort) {
            PortWord word;
            std::string strError;
            if (!ReadPortWord(arg, word, strError))
                return Fail(strError);
            portWords.push_back(word);
        } else {
            return Fail("unexpected argument '" + arg + "'");
        }
    }
    if (!bTakesPort) {
        parse.bOk = true;
        return parse;
    }
    if (command.bAll && !portWords.empty())
        return Fail("unmap --all takes no PORT");
    if (!command.bAll && portWords.empty())
        return Fail(verb + " needs a PORT");
    std::string strError;
    if (!ExpandPortWords(portWords, !command.bTcp, command.forwardings, strError))
        return Fail(strError);
    const bool bOnePort = portWords.size() <= 1 && (portWords.empty() || portWords[0].nFirst == portWords[0].nLast);
    if (command.nExternalPort != 0 && !bOnePort)
        return Fail("--external takes a single port, not a range or several ports");
    if (command.nExternalPort != 0 && IsTypedIpv6Address(command.address))
        return Fail("--external is for IPv4: an IPv6 pinhole opens the port itself");
    if (!command.forwardings.empty()) {
        command.nPort = command.forwardings[0].nPort;
        command.bTcp = command.forwardings[0].bTcp;
    }
    parse.bOk = true;
    return parse;
}
