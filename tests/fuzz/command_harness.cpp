#include "tests/fuzz/command_harness.h"

#include "control/command_observer.h"
#include "control/control_point.h"
#include "platform/window.h"
#include "tests/support/map_request.h"

namespace {
const char kDescription[] =
    "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<?xml version=\"1.0\"?><root><device>"
    "<modelName>Scripted</modelName><modelNumber>1</modelNumber><serviceList><service>"
    "<serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
    "<controlURL>/ctl/IPConn</controlURL></service></serviceList></device></root>";
const char kEnvelope[] = "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                         "<s:Body>";
const char kEntry[] = "<NewInternalPort>8499</NewInternalPort><NewInternalClient>192.168.1.20</NewInternalClient>"
                      "<NewEnabled>1</NewEnabled><NewPortMappingDescription>d</NewPortMappingDescription>"
                      "<NewLeaseDuration>0</NewLeaseDuration><NewProtocol>TCP</NewProtocol>";

std::string Fault(const char* pszCode)
{
    return std::string("HTTP/1.1 500 Internal Server Error\r\n\r\n") + kEnvelope +
           "<s:Fault><detail><UPnPError><errorCode>" + pszCode + "</errorCode></UPnPError></detail></s:Fault>"
           "</s:Body></s:Envelope>";
}

std::string Ok(const std::string& arguments)
{
    return "HTTP/1.1 200 OK\r\n\r\n" + std::string(kEnvelope) + "<u:R>" + arguments + "</u:R></s:Body></s:Envelope>";
}

class CCheckingObserver : public CCommandObserver {
public:
    explicit CCheckingObserver(CScriptedNetwork& network) : m_network(network) {}

    void OnLogLine(const CString& text, bool bReplace) override
    {
        FUZZ_CHECK(m_outcome.nEnded == 0);
        if (bReplace)
            m_strPane.clear();
        m_strPane += text.str() + "\r\n";
        m_outcome.lines.push_back(text.str());
    }
    void OnCommandEnded(const CommandOutcome& outcome) override
    {
        FUZZ_CHECK(m_outcome.nEnded == 0);
        ++m_outcome.nEnded;
        m_outcome.bSucceeded = outcome.bSucceeded;
        m_network.m_onTraffic = [] { FuzzCheckFailed("no traffic after the end", __FILE__, __LINE__); };
    }

    FrontEndView m_outcome;
    std::string m_strPane;

private:
    CScriptedNetwork& m_network;
};
} // namespace

ScriptedExchange WellBehavedReply(std::size_t, const std::string& request)
{
    ScriptedExchange exchange;
    // Only the body says which action this is: the request line carries the control URL,
    // which an arbitrary description chooses, and may hold any of these texts, blank lines
    // too. One that held the first index made every request of a listing look like its
    // first, and the listing ran to its last index. The body itself has no blank line.
    const std::size_t nBody = request.rfind("\r\n\r\n");
    const std::string body = nBody == std::string::npos ? std::string() : request.substr(nBody + 4);
    const auto asks = [&](const char* pszAction) { return body.find(std::string("<m:") + pszAction + " ") != std::string::npos; };
    if (request.rfind("GET ", 0) == 0)
        exchange.chunks = {kDescription};
    else if (asks("DeletePortMapping"))
        exchange.chunks = {Fault("714")};
    else if (asks("GetExternalIPAddress"))
        exchange.chunks = {Ok("<NewExternalIPAddress>198.51.100.20</NewExternalIPAddress>")};
    else if (asks("AddPortMapping"))
        exchange.chunks = {Ok("")};
    else if (asks("GetSpecificPortMappingEntry"))
        exchange.chunks = {Ok(kEntry)};
    else if (body.find("<NewPortMappingIndex>0<") != std::string::npos)
        exchange.chunks = {Ok(kEntry)};
    else
        exchange.chunks = {Fault("713")};
    return exchange;
}

FrontEndView RunCheckedCommand(FuzzCommand command, CScriptedNetwork& network)
{
    CCheckingObserver observer(network);
    const HWND hPane = AfxRegisterWindow(std::make_unique<CMemoryControl>());
    {
        CControlPoint controlPoint;
        controlPoint.SetLogWindow(hPane);
        controlPoint.SetObserver(&observer);
        switch (command) {
        case FuzzCommand::Map:
            controlPoint.MapPort(MapRequestFor("192.168.1.20", 8499, true, "Fuzz <&> \"'"));
            break;
        case FuzzCommand::Unmap:
            controlPoint.UnmapPort(8499, false);
            break;
        case FuzzCommand::List:
            controlPoint.ListMappings();
            break;
        }
        // Listings of arbitrary entries may run long; the checks apply to runs that end.
        if (network.Run(20000)) {
            FUZZ_CHECK(observer.m_outcome.nEnded == 1);
            FUZZ_CHECK(network.OpenSocketCount() == 0);
            FUZZ_CHECK(network.WatchCount() == 0);
            FUZZ_CHECK(network.TimerCount() == 0);
            FUZZ_CHECK(!network.TimerFiredOnAnEndedExchange());
        }
        FUZZ_CHECK(GetWindowText(hPane).str() == observer.m_strPane);
    }
    DestroyWindow(hPane);
    for (const CScriptedNetwork::Connection& connection : network.GetConnections())
        FUZZ_CHECK(connection.nAddress == network.GetConnections().front().nLastAnswerSender);
    observer.m_outcome.connections = network.GetConnections();
    return observer.m_outcome;
}
