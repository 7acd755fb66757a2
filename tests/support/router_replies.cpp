// Reply texts modelled on what common gateway firmware sends.
#include "tests/support/router_replies.h"

#include "protocol/soap.h"

#include <algorithm>
#include <cstdlib>

namespace {
const char kEnvelopeStart[] =
    "<?xml version=\"1.0\"?>\r\n"
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
    "<s:Body>";
const char kEnvelopeEnd[] = "</s:Body></s:Envelope>\r\n";

CString Element(const char* pszName, const char* pszValue)
{
    return CString("<") + pszName + ">" + pszValue + "</" + pszName + ">";
}
} // namespace

CString HttpReply(const char* pszStatusLine, const CString& body)
{
    CString headers;
    headers.Format("%s\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\nSERVER: Linux/6.1 UPnP/1.1 FakeGateway/1.0\r\n"
                   "Content-Length: %d\r\nConnection: close\r\n\r\n",
                   pszStatusLine, body.GetLength());
    return headers + body;
}

CString ChunkedHttpReply(const char* pszStatusLine, const CString& body, std::vector<int> cuts)
{
    CString reply = CString(pszStatusLine) + "\r\nCONTENT-TYPE: text/xml; charset=\"utf-8\"\r\n"
                                             "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    for (const CString& chunk : CutAt(body, std::move(cuts))) {
        CString size;
        size.Format("%x\r\n", static_cast<unsigned>(chunk.GetLength()));
        reply += size + chunk + "\r\n";
    }
    return reply + "0\r\n\r\n";
}

CString DescriptionOffering(const char* pszServiceType, const CString& controlUrl, const CString& urlBase)
{
    return CString("<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">") +
           (urlBase.IsEmpty() ? CString() : "<URLBase>" + urlBase + "</URLBase>") +
           "<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:2</deviceType>"
           "<modelName>FakeGateway</modelName><modelNumber>2.0</modelNumber><serviceList>"
           "<service><serviceType>urn:schemas-upnp-org:service:Layer3Forwarding:1</serviceType>"
           "<controlURL>/ctl/L3F</controlURL></service>"
           "<service><serviceType>" + pszServiceType + "</serviceType><serviceId>urn:upnp-org:serviceId:Conn1</serviceId>"
           "<controlURL>" + controlUrl + "</controlURL><eventSubURL>/evt/Conn</eventSubURL></service>"
           "</serviceList></device></root>\r\n";
}

CString DescriptionXml(const char* pszModelName, const char* pszModelNumber)
{
    CString model;
    if (pszModelName)
        model += Element("modelName", pszModelName);
    if (pszModelNumber)
        model += Element("modelNumber", pszModelNumber);
    return CString("<?xml version=\"1.0\"?>\r\n<root xmlns=\"urn:schemas-upnp-org:device-1-0\">"
                   "<device><deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>") +
           model +
           "<deviceList><device><deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>"
           "<serviceList>"
           "<service><serviceType>urn:schemas-upnp-org:service:WANPPPConnection:1</serviceType>"
           "<controlURL>/ctl/PPPConn</controlURL></service>"
           "<service><serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>"
           "<serviceId>urn:upnp-org:serviceId:WANIPConn1</serviceId>"
           "<controlURL>/ctl/IPConn</controlURL><eventSubURL>/evt/IPConn</eventSubURL>"
           "<SCPDURL>/WANIPCn.xml</SCPDURL></service>"
           "</serviceList></device></deviceList></device></root>\r\n";
}

CString SoapResponseXml(const char* pszAction, const CString& arguments)
{
    return CString(kEnvelopeStart) + "<u:" + pszAction +
           "Response xmlns:u=\"urn:schemas-upnp-org:service:WANIPConnection:1\">" + arguments + "</u:" + pszAction +
           "Response>" + kEnvelopeEnd;
}

CString SoapFaultXml(int nErrorCode, const char* pszDescription)
{
    CString code;
    code.Format("%d", nErrorCode);
    return CString(kEnvelopeStart) +
           "<s:Fault><faultcode>s:Client</faultcode><faultstring>UPnPError</faultstring><detail>"
           "<UPnPError xmlns=\"urn:schemas-upnp-org:control-1-0\"><errorCode>" + code +
           "</errorCode><errorDescription>" + pszDescription +
           "</errorDescription></UPnPError></detail></s:Fault>" + kEnvelopeEnd;
}

CString ExternalAddressReply(const char* pszAddress)
{
    return HttpReply("HTTP/1.1 200 OK",
                     SoapResponseXml("GetExternalIPAddress", Element("NewExternalIPAddress", pszAddress)));
}

CString StatusInfoReply(const char* pszStatus)
{
    return HttpReply("HTTP/1.1 200 OK",
                     SoapResponseXml("GetStatusInfo", Element("NewConnectionStatus", pszStatus) +
                                                          Element("NewLastConnectionError", "ERROR_NONE") +
                                                          Element("NewUptime", "3600")));
}

CString EntryArguments(const EntryValues& values)
{
    return Element("NewRemoteHost", "") +
           Element("NewExternalPort", values.pszExternalPort ? values.pszExternalPort : values.pszPort) +
           Element("NewProtocol", values.pszProtocol) + Element("NewInternalPort", values.pszPort) +
           Element("NewInternalClient", values.pszClient) + Element("NewEnabled", values.pszEnabled) +
           Element("NewPortMappingDescription", values.pszDescription) +
           Element("NewLeaseDuration", values.pszLease);
}

CString PortListingDocument(const std::vector<TableMapping>& mappings)
{
    CString document("<?xml version=\"1.0\"?>\r\n"
                     "<p:PortMappingList xmlns:p=\"urn:schemas-upnp-org:gw:WANIPConnection\" "
                     "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
                     "xsi:schemaLocation=\"urn:schemas-upnp-org:gw:WANIPConnection "
                     "http://www.upnp.org/schemas/gw/WANIPConnection-v2.xsd\">\r\n");
    for (const TableMapping& mapping : mappings) {
        CString entry;
        entry.Format("<p:PortMappingEntry><p:NewRemoteHost></p:NewRemoteHost><p:NewExternalPort>%u</p:NewExternalPort>"
                     "<p:NewProtocol>%s</p:NewProtocol><p:NewInternalPort>%u</p:NewInternalPort>"
                     "<p:NewInternalClient>%s</p:NewInternalClient><p:NewEnabled>%s</p:NewEnabled>"
                     "<p:NewDescription>%s</p:NewDescription><p:NewLeaseTime>%u</p:NewLeaseTime>"
                     "</p:PortMappingEntry>\r\n",
                     mapping.nExternalPort, mapping.pszProtocol, mapping.nInternalPort, mapping.pszClient,
                     mapping.pszEnabled, mapping.pszDescription, mapping.nLease);
        document += entry;
    }
    return document + "</p:PortMappingList>";
}

CString PortListingReply(const std::vector<TableMapping>& mappings, bool bCdata)
{
    const CString document = PortListingDocument(mappings);
    const CString value = bCdata ? "<![CDATA[" + document + "]]>" : XmlEscape(document);
    return HttpReply("HTTP/1.1 200 OK",
                     SoapResponseXml("GetListOfPortMappings", "<NewPortListing>" + value + "</NewPortListing>"));
}

namespace {
// The text of the request's argument element, or empty.
std::string ArgumentOf(const std::string& request, const char* pszName)
{
    const std::size_t nOpen = request.find(std::string("<") + pszName);
    const std::size_t nStart = nOpen == std::string::npos ? nOpen : request.find('>', nOpen);
    const std::size_t nEnd = nStart == std::string::npos ? nStart : request.find('<', nStart);
    return nEnd == std::string::npos ? std::string() : request.substr(nStart + 1, nEnd - nStart - 1);
}

unsigned NumberOf(const std::string& text)
{
    return static_cast<unsigned>(std::strtoul(text.c_str(), nullptr, 10));
}
} // namespace

CFakeRouter::Responder PortListingResponder(PortListingScript script)
{
    std::stable_sort(script.mappings.begin(), script.mappings.end(),
                     [](const TableMapping& a, const TableMapping& b) { return a.nExternalPort < b.nExternalPort; });
    return [script](const std::string& request) {
        const std::string protocol = ArgumentOf(request, "NewProtocol");
        const unsigned nStart = NumberOf(ArgumentOf(request, "NewStartPort"));
        const unsigned nEnd = NumberOf(ArgumentOf(request, "NewEndPort"));
        unsigned nMost = NumberOf(ArgumentOf(request, "NewNumberOfPorts"));
        if (nMost == 0 || (script.nPageCap != 0 && script.nPageCap < nMost))
            nMost = script.nPageCap != 0 ? script.nPageCap : 65536;
        std::vector<TableMapping> inRange;
        for (const TableMapping& mapping : script.mappings) {
            if (protocol == mapping.pszProtocol && mapping.nExternalPort >= nStart && mapping.nExternalPort <= nEnd)
                inRange.push_back(mapping);
        }
        *script.pLongestRange = std::max(*script.pLongestRange, static_cast<unsigned>(inRange.size()));
        if (inRange.empty())
            return Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(730, "PortMappingNotFound")));
        if (inRange.size() > nMost)
            inRange.resize(nMost);
        return Reply(PortListingReply(inRange, script.bCdata));
    };
}

RouterReply Reply(const CString& text)
{
    return RouterReply{{text}};
}

RouterReply ChunkedReply(std::vector<CString> chunks)
{
    return RouterReply{std::move(chunks)};
}

RouterReply CloseWithoutReply()
{
    RouterReply reply;
    reply.bClose = true;
    return reply;
}

RouterReply ResetWithoutReply()
{
    RouterReply reply;
    reply.bReset = true;
    return reply;
}

std::vector<CString> CutAt(const CString& text, std::vector<int> offsets)
{
    std::vector<CString> chunks;
    int nFrom = 0;
    offsets.push_back(text.GetLength());
    for (int nTo : offsets) {
        chunks.emplace_back(text.GetString() + nFrom, static_cast<std::size_t>(nTo - nFrom));
        nFrom = nTo;
    }
    return chunks;
}

void InstallWellBehavedGateway(CFakeRouter& router)
{
    router.SetReply("GET", Reply(HttpReply("HTTP/1.1 200 OK", DescriptionXml())));
    router.SetReply("DeletePortMapping", Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(714))));
    router.SetReply("AddPortMapping", Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("AddPortMapping"))));
    EntryValues second;
    second.pszClient = "192.168.1.30";
    second.pszPort = "3074";
    second.pszProtocol = "UDP";
    second.pszLease = "3600";
    second.pszDescription = "Console";
    second.pszEnabled = "0";
    router.SetReply("GetGenericPortMappingEntry", 0,
                    Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetGenericPortMappingEntry", EntryArguments({})))));
    router.SetReply("GetGenericPortMappingEntry", 1,
                    Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetGenericPortMappingEntry", EntryArguments(second)))));
    router.SetReply("GetGenericPortMappingEntry",
                    Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(713))));
    router.SetReply("GetExternalIPAddress", Reply(ExternalAddressReply(kGatewayExternalAddress)));
    // A look-up finds what the adds made: the mapping of the command's own client.
    router.AnswerUnheldLookUps(Reply(HttpReply("HTTP/1.1 500 Internal Server Error", SoapFaultXml(714))));
    router.AnswerHeldLookUps([](const CString& client, const CString& description) {
        EntryValues values;
        values.pszClient = client.GetString();
        values.pszDescription = description.GetString();
        return Reply(HttpReply("HTTP/1.1 200 OK", SoapResponseXml("GetSpecificPortMappingEntry", EntryArguments(values))));
    });
    router.SetReply("GetStatusInfo", Reply(StatusInfoReply("Connected")));
    // The same two, for an IGD v2 description's whole-table listing.
    PortListingScript listing;
    TableMapping console;
    console.nExternalPort = console.nInternalPort = 3074;
    console.pszProtocol = "UDP";
    console.pszClient = "192.168.1.30";
    console.nLease = 3600;
    console.pszDescription = "Console";
    console.pszEnabled = "0";
    listing.mappings = {TableMapping{}, console};
    router.SetResponder("GetListOfPortMappings", PortListingResponder(listing));
}
