// The benchmark's floor: the fewest steps a control point can take for one command
// (one search datagram, the description, the SOAP exchanges) on blocking sockets.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kService[] = "urn:schemas-upnp-org:service:WANIPConnection:1";
constexpr int kTimeoutMs = 5000;

bool g_bVerbose = false;
const auto g_start = std::chrono::steady_clock::now();

void Mark(const char* pszWhat)
{
    if (!g_bVerbose)
        return;
    const auto elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - g_start);
    std::fprintf(stderr, "%8.2f ms  %s\n", elapsed.count(), pszWhat);
}

struct Device {
    std::string strHost;
    unsigned short nPort = 80;
    std::string strControlPath;
};

std::string Between(const std::string& text, std::size_t nFrom, const char* pszOpen, const char* pszClose)
{
    const std::size_t nOpen = text.find(pszOpen, nFrom);
    if (nOpen == std::string::npos)
        return {};
    const std::size_t nStart = nOpen + std::strlen(pszOpen);
    const std::size_t nEnd = text.find(pszClose, nStart);
    return nEnd == std::string::npos ? std::string() : text.substr(nStart, nEnd - nStart);
}

// Splits "http://host:port/path" into its parts; the path starts at the first slash.
bool SplitUrl(const std::string& url, Device& device, std::string& strPath)
{
    if (url.rfind("http://", 0) != 0)
        return false;
    const std::string rest = url.substr(7);
    const std::size_t nSlash = rest.find('/');
    const std::string authority = rest.substr(0, nSlash);
    strPath = nSlash == std::string::npos ? "/" : rest.substr(nSlash);
    const std::size_t nColon = authority.find(':');
    device.strHost = authority.substr(0, nColon);
    if (nColon != std::string::npos)
        device.nPort = static_cast<unsigned short>(std::atoi(authority.c_str() + nColon + 1));
    return true;
}

bool Discover(Device& device, std::string& strDescriptionPath)
{
    const int nSocket = socket(AF_INET, SOCK_DGRAM, 0);
    if (nSocket < 0)
        return false;
    const std::string request = std::string("M-SEARCH * HTTP/1.1\r\nHost:239.255.255.250:1900\r\nST:") + kService
        + "\r\nMan:\"ssdp:discover\"\r\nMX:3\r\n\r\n";
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(1900);
    inet_pton(AF_INET, "239.255.255.250", &group.sin_addr);
    bool bFound = false;
    if (sendto(nSocket, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&group), sizeof group) > 0) {
        Mark("search sent");
        pollfd ready{nSocket, POLLIN, 0};
        while (!bFound && poll(&ready, 1, kTimeoutMs) == 1) {
            char buffer[2048];
            const ssize_t nRead = recv(nSocket, buffer, sizeof buffer - 1, 0);
            if (nRead <= 0)
                break;
            const std::string answer(buffer, static_cast<std::size_t>(nRead));
            std::size_t nAt = answer.find("LOCATION:");
            if (nAt == std::string::npos)
                nAt = answer.find("Location:");
            if (answer.find(kService) == std::string::npos || nAt == std::string::npos)
                continue;
            std::size_t nUrl = answer.find("http://", nAt);
            const std::size_t nEnd = answer.find("\r\n", nAt);
            if (nUrl == std::string::npos || nUrl > nEnd)
                continue;
            bFound = SplitUrl(answer.substr(nUrl, nEnd - nUrl), device, strDescriptionPath);
        }
    }
    close(nSocket);
    Mark(bFound ? "answer received" : "no answer");
    return bFound;
}

// One request on its own connection; returns the reply once its body is complete.
std::string Exchange(const Device& device, const std::string& request)
{
    const int nSocket = socket(AF_INET, SOCK_STREAM, 0);
    if (nSocket < 0)
        return {};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(device.nPort);
    inet_pton(AF_INET, device.strHost.c_str(), &address.sin_addr);
    std::string reply;
    if (connect(nSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
        && send(nSocket, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
        char buffer[4096];
        ssize_t nRead = 0;
        while ((nRead = recv(nSocket, buffer, sizeof buffer, 0)) > 0) {
            reply.append(buffer, static_cast<std::size_t>(nRead));
            const std::size_t nHeaderEnd = reply.find("\r\n\r\n");
            if (nHeaderEnd == std::string::npos)
                continue;
            const std::string length = Between(reply, 0, "Content-Length:", "\r\n");
            if (!length.empty() && reply.size() >= nHeaderEnd + 4 + std::strtoul(length.c_str(), nullptr, 10))
                break;
        }
    }
    close(nSocket);
    return reply;
}

int Status(const std::string& reply)
{
    return reply.size() > 12 ? std::atoi(reply.c_str() + 9) : 0;
}

std::string HostHeader(const Device& device)
{
    return "Host: " + device.strHost + ":" + std::to_string(device.nPort) + "\r\n";
}

std::string Soap(const Device& device, const char* pszAction, const std::string& arguments)
{
    const std::string body = std::string("<?xml version=\"1.0\"?>\r\n<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/"
                                         "soap/envelope/\" s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                                         "<s:Body><u:")
        + pszAction + " xmlns:u=\"" + kService + "\">" + arguments + "</u:" + pszAction + "></s:Body></s:Envelope>\r\n";
    const std::string request = "POST " + device.strControlPath + " HTTP/1.1\r\n" + HostHeader(device)
        + "Content-Type: text/xml; charset=\"utf-8\"\r\nSOAPAction: \"" + kService + "#" + pszAction
        + "\"\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    const std::string reply = Exchange(device, request);
    Mark(pszAction);
    return reply;
}

std::string PortArguments(const char* pszPort)
{
    return std::string("<NewRemoteHost></NewRemoteHost><NewExternalPort>") + pszPort
        + "</NewExternalPort><NewProtocol>TCP</NewProtocol>";
}

bool FindControlPath(Device& device, const std::string& strDescriptionPath)
{
    const std::string description =
        Exchange(device, "GET " + strDescriptionPath + " HTTP/1.1\r\n" + HostHeader(device) + "Connection: close\r\n\r\n");
    Mark("description");
    const std::size_t nService = description.find(std::string("<serviceType>") + kService);
    if (Status(description) != 200 || nService == std::string::npos)
        return false;
    const std::string url = Between(description, nService, "<controlURL>", "</controlURL>");
    if (url.empty())
        return false;
    if (url[0] == '/') {
        device.strControlPath = url;
        return true;
    }
    return SplitUrl(url, device, device.strControlPath);
}

int Usage()
{
    std::fputs("usage: floor [-v] map PORT ADDRESS | unmap PORT | list\n", stderr);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    int nArg = 1;
    if (nArg < argc && std::strcmp(argv[nArg], "-v") == 0) {
        g_bVerbose = true;
        ++nArg;
    }
    if (nArg >= argc)
        return Usage();
    const std::string command = argv[nArg];
    if ((command == "map" && argc - nArg != 3) || (command == "unmap" && argc - nArg != 2)
        || (command == "list" && argc - nArg != 1) || (command != "map" && command != "unmap" && command != "list"))
        return Usage();

    Device device;
    std::string strDescriptionPath;
    if (!Discover(device, strDescriptionPath) || !FindControlPath(device, strDescriptionPath))
        return 1;

    if (command == "list") {
        int nEntries = 0;
        while (Status(Soap(device, "GetGenericPortMappingEntry",
                           "<NewPortMappingIndex>" + std::to_string(nEntries) + "</NewPortMappingIndex>"))
               == 200)
            ++nEntries;
        std::printf("%d entries\n", nEntries);
        return 0;
    }
    const char* pszPort = argv[nArg + 1];
    const int nDelete = Status(Soap(device, "DeletePortMapping", PortArguments(pszPort)));
    if (command == "unmap")
        return nDelete == 200 ? 0 : 1;
    const std::string add = PortArguments(pszPort) + "<NewInternalPort>" + pszPort + "</NewInternalPort><NewInternalClient>"
        + argv[nArg + 2]
        + "</NewInternalClient><NewEnabled>1</NewEnabled><NewPortMappingDescription>floor</NewPortMappingDescription>"
          "<NewLeaseDuration>0</NewLeaseDuration>";
    if (Status(Soap(device, "AddPortMapping", add)) != 200)
        return 1;
    return Status(Soap(device, "GetSpecificPortMappingEntry", PortArguments(pszPort))) == 200 ? 0 : 1;
}
