#include "cli/logon_keep.h"

#include "cli/command_runner.h"
#include "cli/keep_lines.h"
#include "platform/state_folder.h"

#include <set>

#ifdef _WIN32
#include "platform/startup_shortcut.h"

#include <chrono>
#include <ctime>
#include <system_error>
#include <thread>
#endif

namespace {

const char kDefaultDescription[] = "Program Description Here";

CliParse Fail(std::string strError)
{
    CliParse parse;
    parse.strError = std::move(strError);
    return parse;
}

// The map options a kept forwarding may have; --keep is what it does, and --timeout,
// --json and the rest are the keep's own business.
const std::set<std::string> kValueOptions = {"--address", "--router", "--description", "--lease", "--external"};
const std::set<std::string> kFlagOptions = {"--udp", "--any-port"};

// logon add and logon run: the words are map's, checked by map's own parser.
CliParse ParseKeptForwarding(const std::string& strName, const std::vector<std::string>& words)
{
    std::vector<std::string> mapWords = {"map"};
    std::size_t nPorts = 0;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (kValueOptions.count(word)) {
            mapWords.push_back(word);
            if (i + 1 < words.size())
                mapWords.push_back(words[++i]);
        } else if (kFlagOptions.count(word)) {
            mapWords.push_back(word);
        } else if (word == "--help" || word == "-h") {
            CliParse parse;
            parse.bOk = true;
            return parse;
        } else if (!word.empty() && word[0] == '-') {
            return Fail("unknown option '" + word + "' for " + strName);
        } else {
            mapWords.push_back(word);
            ++nPorts;
        }
    }
    if (nPorts == 0)
        return Fail(strName + " needs a PORT");
    CliParse parse = ParseArguments(mapWords);
    if (!parse.bOk)
        return parse;
    if (parse.command.forwardings.size() != 1)
        return Fail(strName + " takes a single port and protocol");
    parse.command.action = CliAction::Logon;
    parse.command.bKeep = true;
    return parse;
}

CliParse ParseRemoval(const std::vector<std::string>& words)
{
    CliParse parse;
    CliCommand& command = parse.command;
    command.action = CliAction::Logon;
    command.logonAction = LogonAction::Remove;
    std::vector<PortWord> portWords;
    for (const std::string& word : words) {
        if (word == "--help" || word == "-h") {
            command.action = CliAction::Help;
            parse.bOk = true;
            return parse;
        }
        if (word == "--udp") {
            command.bTcp = false;
        } else if (word == "--all") {
            command.bAll = true;
        } else if (!word.empty() && word[0] == '-') {
            return Fail("unknown option '" + word + "' for logon remove");
        } else {
            PortWord portWord;
            std::string strError;
            if (!ReadPortWord(word, portWord, strError))
                return Fail(strError);
            portWords.push_back(portWord);
        }
    }
    if (command.bAll && !portWords.empty())
        return Fail("logon remove --all takes no PORT");
    if (!command.bAll && portWords.empty())
        return Fail("logon remove needs a PORT");
    std::string strError;
    if (!ExpandPortWords(portWords, !command.bTcp, command.forwardings, strError))
        return Fail(strError);
    parse.bOk = true;
    return parse;
}

std::string ProtocolName(bool bTcp)
{
    return bTcp ? "TCP" : "UDP";
}

// A word as the unit's options take it: they are split at blanks, and quotes stay quotes.
bool HasBlank(const std::string& word)
{
    return word.find_first_of(" \t") != std::string::npos;
}

#ifdef _WIN32

std::string ForwardingName(const Forwarding& forwarding)
{
    return std::to_string(forwarding.nPort) + "/" + ProtocolName(forwarding.bTcp);
}

// A router that does not answer yet at logon (the PC's network still coming up) is asked
// again after this long, as the systemd unit's RestartSec does.
constexpr int kRetrySeconds = 30;
// Each try at logon may wait this long for the router, as the unit's --timeout.
constexpr double kLogonTimeoutSeconds = 30;

// The command a kept forwarding runs each time: map --keep with its options.
CliCommand KeepCommand(const CliCommand& command)
{
    CliCommand keep = command;
    keep.action = CliAction::Map;
    keep.bKeep = true;
    keep.bJson = false;
    keep.dTimeoutSeconds = kLogonTimeoutSeconds;
    return keep;
}

std::string PathText(const std::filesystem::path& path)
{
    try {
        return path.string();
    } catch (const std::exception&) {
        const std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    }
}

std::FILE* OpenLog(const std::filesystem::path& file)
{
    return _wfopen(file.c_str(), L"w");
}

std::string LocalDateTime()
{
    const std::time_t nNow = std::time(nullptr);
    std::tm local{};
    localtime_s(&local, &nNow);
    char szText[32] = {};
    std::strftime(szText, sizeof szText, "%Y-%m-%d %H:%M:%S", &local);
    return szText;
}

// logon run: the forwarding kept until the session ends, asked for again while the router
// does not answer. The log starts afresh each time, so it holds this logon's lines alone.
int RunKept(const CliCommand& command, std::FILE* pErr)
{
    const Forwarding& forwarding = command.forwardings.front();
    const std::filesystem::path folder = StateFolder();
    if (folder.empty() || !CreateStateFolder(folder)) {
        std::fputs("velmora-cli: no state folder for the log (%LOCALAPPDATA%)\n", pErr);
        return 1;
    }
    const std::filesystem::path logFile = folder / KeepLogName(forwarding);
    std::FILE* pLog = OpenLog(logFile);
    if (!pLog) {
        std::fprintf(pErr, "velmora-cli: cannot write %s\n", PathText(logFile).c_str());
        return 1;
    }
    // Started by the Startup folder's shortcut, minimized: from here on nothing shows.
    LeaveConsole();
    std::vector<std::string> words = {"velmora-cli", "map", "--keep"};
    for (const std::string& word : KeepOptionWords(command))
        words.push_back(word);
    const CliCommand keep = KeepCommand(command);
    for (;;) {
        std::fprintf(pLog, "%s: %s\n", LocalDateTime().c_str(), WindowsCommandLine(words).c_str());
        std::fflush(pLog);
        const int nStatus = RunCommand(keep, pLog, pLog);
        // Only a signal ends a keep that was made, which a program without a console is
        // not sent: the session's end stops it where it stands.
        if (nStatus == 0)
            break;
        std::fprintf(pLog, "%sTrying again in %d seconds.\n", KeepTimeStamp(std::time(nullptr)).c_str(), kRetrySeconds);
        std::fflush(pLog);
        std::this_thread::sleep_for(std::chrono::seconds(kRetrySeconds));
    }
    std::fclose(pLog);
    return 0;
}

std::vector<std::filesystem::path> KeepShortcuts(const std::filesystem::path& folder)
{
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        Forwarding forwarding;
        if (ReadKeepShortcutName(PathText(it->path().filename()), forwarding))
            files.push_back(it->path());
    }
    return files;
}

int AddShortcut(const CliCommand& command, const std::filesystem::path& folder, std::FILE* pOut, std::FILE* pErr)
{
    const Forwarding& forwarding = command.forwardings.front();
    std::vector<std::string> words = {"logon", "run"};
    for (const std::string& word : KeepOptionWords(command))
        words.push_back(word);
    ShellShortcut shortcut;
    shortcut.target = RunningProgramPath();
    shortcut.arguments = WindowsCommandLine(words);
    shortcut.description = "Velmora: keeps " + ForwardingName(forwarding) + " forwarded at the router";
    shortcut.workingFolder = shortcut.target.parent_path();
    shortcut.bMinimized = true;
    const std::filesystem::path file = folder / KeepShortcutName(forwarding);
    if (shortcut.target.empty() || !WriteShellShortcut(file, shortcut)) {
        std::fprintf(pErr, "velmora-cli: could not write the shortcut %s\n", PathText(file).c_str());
        return 1;
    }
    std::fprintf(pOut, "From the next logon on, %s is kept forwarded: %s runs\n  %s %s\n",
                 ForwardingName(forwarding).c_str(), PathText(file).c_str(), PathText(shortcut.target).c_str(),
                 shortcut.arguments.c_str());
    std::fprintf(pOut, "Its log is %s.\n", PathText(StateFolder() / KeepLogName(forwarding)).c_str());
    return 0;
}

int RemoveShortcuts(const CliCommand& command, const std::filesystem::path& folder, std::FILE* pOut, std::FILE* pErr)
{
    std::vector<Forwarding> forwardings = command.forwardings;
    if (command.bAll) {
        forwardings.clear();
        for (const std::filesystem::path& file : KeepShortcuts(folder)) {
            Forwarding forwarding;
            ReadKeepShortcutName(PathText(file.filename()), forwarding);
            forwardings.push_back(forwarding);
        }
    }
    int nStatus = 0;
    for (const Forwarding& forwarding : forwardings) {
        std::error_code error;
        if (std::filesystem::remove(folder / KeepShortcutName(forwarding), error)) {
            std::fprintf(pOut, "%s is no longer kept forwarded at logon.\n", ForwardingName(forwarding).c_str());
        } else {
            std::fprintf(pErr, "velmora-cli: %s is not kept forwarded at logon\n", ForwardingName(forwarding).c_str());
            nStatus = 1;
        }
    }
    if (command.bAll && forwardings.empty())
        std::fprintf(pOut, "No forwarding is kept at logon.\n");
    return nStatus;
}

int ListShortcuts(const std::filesystem::path& folder, std::FILE* pOut)
{
    const std::vector<std::filesystem::path> files = KeepShortcuts(folder);
    if (files.empty())
        std::fprintf(pOut, "No forwarding is kept at logon.\n");
    for (const std::filesystem::path& file : files) {
        Forwarding forwarding;
        ReadKeepShortcutName(PathText(file.filename()), forwarding);
        ShellShortcut shortcut;
        if (ReadShellShortcut(file, shortcut))
            std::fprintf(pOut, "%s: %s %s\n", ForwardingName(forwarding).c_str(), PathText(shortcut.target).c_str(),
                         shortcut.arguments.c_str());
        else
            std::fprintf(pOut, "%s: %s (unreadable)\n", ForwardingName(forwarding).c_str(), PathText(file).c_str());
    }
    return 0;
}

#endif

} // namespace

CliParse ParseLogonArguments(const std::vector<std::string>& args)
{
    if (args.size() < 2)
        return Fail("logon needs add, remove, list or run");
    const std::string& verb = args[1];
    const std::vector<std::string> words(args.begin() + 2, args.end());
    CliParse parse;
    if (verb == "--help" || verb == "-h") {
        parse.command.action = CliAction::Help;
        parse.bOk = true;
        return parse;
    }
    if (verb == "add" || verb == "run") {
        parse = ParseKeptForwarding("logon " + verb, words);
        if (parse.bOk && parse.command.action == CliAction::Logon)
            parse.command.logonAction = verb == "add" ? LogonAction::Add : LogonAction::Run;
        return parse;
    }
    if (verb == "remove")
        return ParseRemoval(words);
    if (verb == "list") {
        for (const std::string& word : words) {
            if (word == "--help" || word == "-h") {
                parse.command.action = CliAction::Help;
                parse.bOk = true;
                return parse;
            }
            return Fail(word[0] == '-' ? "unknown option '" + word + "' for logon list"
                                       : "unexpected argument '" + word + "'");
        }
        parse.command.action = CliAction::Logon;
        parse.command.logonAction = LogonAction::List;
        parse.bOk = true;
        return parse;
    }
    return Fail("unknown logon command '" + verb + "'");
}

std::vector<std::string> KeepOptionWords(const CliCommand& command)
{
    std::vector<std::string> words;
    if (!command.address.IsEmpty())
        words.insert(words.end(), {"--address", command.address.str()});
    if (!command.routerUrl.IsEmpty())
        words.insert(words.end(), {"--router", command.routerUrl.str()});
    if (command.description.str() != kDefaultDescription)
        words.insert(words.end(), {"--description", command.description.str()});
    if (command.nLeaseSeconds != 0)
        words.insert(words.end(), {"--lease", std::to_string(command.nLeaseSeconds)});
    if (command.nExternalPort != 0)
        words.insert(words.end(), {"--external", std::to_string(command.nExternalPort)});
    if (command.bAnyPort)
        words.push_back("--any-port");
    if (!command.forwardings.empty()) {
        const Forwarding& forwarding = command.forwardings.front();
        words.push_back(std::to_string(forwarding.nPort) + (forwarding.bTcp ? "" : "/udp"));
    }
    return words;
}

std::string WindowsCommandLine(const std::vector<std::string>& words)
{
    std::string line;
    for (const std::string& word : words) {
        if (!line.empty())
            line += ' ';
        if (!word.empty() && word.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += word;
            continue;
        }
        // Backslashes are plain but before a quote, where each of them and the quote
        // itself are escaped; so are those before the closing quote.
        line += '"';
        std::size_t nBackslashes = 0;
        for (const char c : word) {
            if (c == '\\') {
                ++nBackslashes;
                continue;
            }
            if (c == '"')
                line.append(nBackslashes * 2 + 1, '\\');
            else
                line.append(nBackslashes, '\\');
            nBackslashes = 0;
            line += c;
        }
        line.append(nBackslashes * 2, '\\');
        line += '"';
    }
    return line;
}

std::string KeepShortcutName(const Forwarding& forwarding)
{
    return "Velmora keep " + std::to_string(forwarding.nPort) + " " + ProtocolName(forwarding.bTcp) + ".lnk";
}

bool ReadKeepShortcutName(const std::string& name, Forwarding& forwarding)
{
    const std::string strPrefix = "Velmora keep ";
    const std::size_t nBlank = name.find(' ', strPrefix.size());
    if (name.compare(0, strPrefix.size(), strPrefix) != 0 || nBlank == std::string::npos)
        return false;
    Forwarding read;
    if (!ReadPortNumber(name.substr(strPrefix.size(), nBlank - strPrefix.size()), read.nPort))
        return false;
    read.bTcp = true;
    if (name.substr(nBlank + 1) == "UDP.lnk")
        read.bTcp = false;
    else if (name.substr(nBlank + 1) != "TCP.lnk")
        return false;
    // Only the name this program gives it: "Velmora keep 080 TCP.lnk" is someone else's.
    if (KeepShortcutName(read) != name)
        return false;
    forwarding = read;
    return true;
}

std::string KeepLogName(const Forwarding& forwarding)
{
    return "keep-" + std::to_string(forwarding.nPort) + (forwarding.bTcp ? "-tcp" : "-udp") + ".log";
}

std::vector<std::string> SystemdKeepLines(const CliCommand& command)
{
    std::vector<std::string> lines;
    switch (command.logonAction) {
    case LogonAction::Add:
    case LogonAction::Run: {
        const std::string strPort = std::to_string(command.forwardings.front().nPort);
        std::vector<std::string> options = KeepOptionWords(command);
        options.pop_back(); // the port is the unit's instance
        if (!command.forwardings.front().bTcp)
            options.insert(options.begin(), "--udp");
        std::string strOptions;
        for (const std::string& word : options)
            strOptions += (strOptions.empty() ? "" : " ") + word;
        if (!strOptions.empty()) {
            lines.push_back("mkdir -p ~/.config/velmora");
            lines.push_back("echo 'VELMORA_KEEP_OPTIONS=" + strOptions + "' > ~/.config/velmora/keep-" + strPort +
                            ".conf");
        }
        lines.push_back("systemctl --user enable --now velmora-keep@" + strPort + ".service");
        for (const std::string& word : options) {
            if (HasBlank(word)) {
                lines.push_back("(the unit splits its options at blanks: give the description without them)");
                break;
            }
        }
        break;
    }
    case LogonAction::Remove:
        if (command.bAll) {
            lines.push_back("systemctl --user list-units --all 'velmora-keep@*'");
            lines.push_back("systemctl --user disable --now velmora-keep@PORT.service");
        } else {
            std::set<unsigned> ports;
            for (const Forwarding& forwarding : command.forwardings) {
                if (ports.insert(forwarding.nPort).second)
                    lines.push_back("systemctl --user disable --now velmora-keep@" +
                                    std::to_string(forwarding.nPort) + ".service");
            }
        }
        break;
    case LogonAction::List:
        lines.push_back("systemctl --user list-units --all 'velmora-keep@*'");
        break;
    }
    return lines;
}

int RunLogonCommand(const CliCommand& command, std::FILE* pOut, std::FILE* pErr)
{
#ifdef _WIN32
    if (command.logonAction == LogonAction::Run)
        return RunKept(command, pErr);
    const std::filesystem::path folder = UserStartupFolder();
    if (folder.empty()) {
        std::fprintf(pErr, "velmora-cli: this account has no Startup folder\n");
        return 1;
    }
    switch (command.logonAction) {
    case LogonAction::Add:
        return AddShortcut(command, folder, pOut, pErr);
    case LogonAction::Remove:
        return RemoveShortcuts(command, folder, pOut, pErr);
    default:
        return ListShortcuts(folder, pOut);
    }
#else
    (void)pOut;
    std::fprintf(pErr, "velmora-cli: logon is for Windows; here the systemd user unit velmora-keep@.service keeps a "
                       "forwarding from logon on:\n");
    for (const std::string& line : SystemdKeepLines(command))
        std::fprintf(pErr, "  %s\n", line.c_str());
    return 1;
#endif
}
