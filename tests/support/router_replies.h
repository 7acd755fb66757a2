// What a well-behaved gateway sends back, as texts the tests cut into chunks or bend:
// the device description, SOAP replies and faults, and a router set up to send them.
#pragma once

#include "platform/string.h"
#include "tests/support/fake_router.h"

#include <memory>
#include <vector>

// A status line, the usual headers with a matching Content-Length, and the body.
CString HttpReply(const char* pszStatusLine, const CString& body);

// The same reply in the chunked transfer coding: the body cut into chunks at the given
// offsets, each behind its size line.
CString ChunkedHttpReply(const char* pszStatusLine, const CString& body, std::vector<int> cuts);

// A description that lists a WANPPPConnection:1 service (control URL /ctl/PPPConn) in
// front of the WANIPConnection:1 service (control URL /ctl/IPConn, spelled controlURL).
// A null model name or number leaves its element out.
CString DescriptionXml(const char* pszModelName = "FakeGateway", const char* pszModelNumber = "1.0");
// A description whose one port-mapping service is of the type, at the control URL, with
// a URLBase element when urlBase is not empty.
CString DescriptionOffering(const char* pszServiceType, const CString& controlUrl, const CString& urlBase = CString());

// A SOAP envelope with the action's response element around the given argument elements.
CString SoapResponseXml(const char* pszAction, const CString& arguments = CString());
// A SOAP fault envelope carrying a UPnPError with the code and description.
CString SoapFaultXml(int nErrorCode, const char* pszDescription = "Error");

// The external address the well-behaved gateway reports, and its reply naming an address.
inline constexpr char kGatewayExternalAddress[] = "198.51.100.20";
CString ExternalAddressReply(const char* pszAddress);
// GetStatusInfo's reply naming the connection status ("Connected", "Disconnected", ...).
CString StatusInfoReply(const char* pszStatus);

struct EntryValues {
    const char* pszClient = "192.168.1.20";
    const char* pszPort = "8499";
    const char* pszProtocol = "TCP";
    const char* pszEnabled = "1";
    const char* pszLease = "0";
    const char* pszDescription = "Program Description Here";
    // The public port, when it is not the local one.
    const char* pszExternalPort = nullptr;
};
// The argument elements of a look-up or listing reply.
CString EntryArguments(const EntryValues& values);

// A mapping as a router's table holds it, for the whole-table listings it serves.
struct TableMapping {
    unsigned nExternalPort = 8499;
    const char* pszProtocol = "TCP";
    const char* pszClient = "192.168.1.20";
    unsigned nInternalPort = 8499;
    const char* pszDescription = "Program Description Here";
    unsigned nLease = 0;
    const char* pszEnabled = "1";
};
// The NewPortListing document of the mappings, as IGD v2's service writes it.
CString PortListingDocument(const std::vector<TableMapping>& mappings);
// A GetListOfPortMappings reply carrying that document escaped, as the service's text is,
// or in a CDATA section, as miniupnpd sends it.
CString PortListingReply(const std::vector<TableMapping>& mappings, bool bCdata = false);

// How a whole-table listing answers: the mappings of the protocol asked for whose public
// ports lie in the range asked, by public port, at most as many as asked and, with a cap,
// as the router's cap allows; in the reply's text each entry is a table mapping.
struct PortListingScript {
    std::vector<TableMapping> mappings;
    unsigned nPageCap = 0; // 0: as many as asked
    bool bCdata = false;
    // Set to the most mappings of one protocol that any range asked for held.
    std::shared_ptr<unsigned> pLongestRange = std::make_shared<unsigned>(0);
};
CFakeRouter::Responder PortListingResponder(PortListingScript script);

// A reply in one chunk, the connection left open.
RouterReply Reply(const CString& text);
// A reply cut into the given chunks.
RouterReply ChunkedReply(std::vector<CString> chunks);
// The connection closed, or reset, without a byte of reply.
RouterReply CloseWithoutReply();
RouterReply ResetWithoutReply();

// The whole reply text cut at the given offsets.
std::vector<CString> CutAt(const CString& text, std::vector<int> offsets);

// Scripts a gateway that has no mapping for the command's port (its look-up draws 714),
// takes the new one (a look-up then names the client it was made for), knows two
// mappings for a listing and has a public external address.
void InstallWellBehavedGateway(CFakeRouter& router);
