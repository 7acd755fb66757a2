// The pure text functions and the readers against references or properties: case-folded
// search, decimal reading, the URL split and its host (IPv6 in brackets too), the XML
// reader and the whole-table listing's reader against libxml2 on well-formed documents
// and on any cut, the HTTP reader on any
// cut against the reply fed whole, the reply judgement on every cut, the device text
// shown, XML escaping and the SOAP requests' lengths, the IPv6 firewall's among them.
#include "control/reply_judgement.h"
#include "protocol/description.h"
#include "protocol/device_reply.h"
#include "protocol/device_text.h"
#include "protocol/discovery.h"
#include "protocol/mapping_entry.h"
#include "protocol/pinhole.h"
#include "protocol/port_listing.h"
#include "protocol/soap.h"
#include "protocol/text_scan.h"
#include "protocol/xml_reader.h"
#include "tests/fuzz/scripted_network.h"

#include <fuzzer/FuzzedDataProvider.h>
#include <libxml/SAX2.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
std::string Fold(std::string text)
{
    for (char& ch : text) {
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch + 0x20);
    }
    return text;
}

// The text as the C functions see it: up to the first NUL.
std::string AsText(const std::string& bytes)
{
    return std::string(bytes.c_str());
}

void CheckFindNoCase(FuzzedDataProvider& input)
{
    const std::string pattern = input.ConsumeRandomLengthString(16);
    const std::string text = input.ConsumeRemainingBytesAsString();
    const auto nEnd = static_cast<std::uint32_t>(text.size());
    const std::uint32_t nStart = nEnd == 0 ? 0 : static_cast<std::uint32_t>(text.size() / 3);
    const int nFound = FindNoCase(text.data(), nStart, nEnd, pattern.data(), static_cast<std::uint32_t>(pattern.size()));
    std::size_t nExpected = pattern.empty() || nStart >= nEnd ? std::string::npos : Fold(text).find(Fold(pattern), nStart);
    FUZZ_CHECK(nFound == (nExpected == std::string::npos ? -1 : static_cast<int>(nExpected)));
}

// Element local names and each element's own text, in the order the elements end.
class CElementList : public CXmlListener {
public:
    void OnElementStart(std::string_view localName) override { m_open.emplace_back(localName, std::string()); }
    bool OnElementEnd(std::string_view localName) override
    {
        if (!m_open.empty()) {
            m_strList += m_open.back().first + "=" + m_open.back().second + "|";
            FUZZ_CHECK(m_open.back().first == localName || !m_bWellFormed);
            m_open.pop_back();
        }
        return true;
    }
    void OnText(std::string_view text) override
    {
        if (!m_open.empty())
            m_open.back().second.append(text);
    }

    std::string m_strList;
    bool m_bWellFormed = false;

private:
    std::vector<std::pair<std::string, std::string>> m_open;
};

// The tree keeps an undeclared prefix in the element's name, and the reader drops any
// prefix, declared or not; so each element's name is the local name libxml2's parser
// split off, kept on the node (the parser's dictionary holds it).
void StartElementKeepingLocalName(void* pContext, const xmlChar* pszLocal, const xmlChar* pszPrefix,
                                  const xmlChar* pszUri, int nNamespaces, const xmlChar** ppNamespaces,
                                  int nAttributes, int nDefaulted, const xmlChar** ppAttributes)
{
    xmlSAX2StartElementNs(pContext, pszLocal, pszPrefix, pszUri, nNamespaces, ppNamespaces, nAttributes,
                          nDefaulted, ppAttributes);
    auto* pParser = static_cast<xmlParserCtxt*>(pContext);
    if (pParser->node != nullptr)
        pParser->node->_private = const_cast<xmlChar*>(pszLocal);
}

std::string LocalNameOf(const xmlNode* pNode)
{
    return pNode->_private != nullptr ? static_cast<const char*>(pNode->_private) : "";
}

void ListElements(const xmlNode* pNode, std::string& list)
{
    std::string text;
    for (const xmlNode* pChild = pNode->children; pChild != nullptr; pChild = pChild->next) {
        if (pChild->type == XML_ELEMENT_NODE)
            ListElements(pChild, list);
        else if ((pChild->type == XML_TEXT_NODE || pChild->type == XML_CDATA_SECTION_NODE) && pChild->content)
            text += reinterpret_cast<const char*>(pChild->content);
    }
    list += LocalNameOf(pNode) + "=" + text + "|";
}

// An element's own text, its children's left out.
std::string OwnText(const xmlNode* pNode)
{
    std::string text;
    for (const xmlNode* pChild = pNode->children; pChild != nullptr; pChild = pChild->next) {
        if ((pChild->type == XML_TEXT_NODE || pChild->type == XML_CDATA_SECTION_NODE) && pChild->content)
            text += reinterpret_cast<const char*>(pChild->content);
    }
    return text;
}

// The listing's values in the reader's order, one entry a line.
const char* const kListedValues[] = {"NewInternalClient", "NewInternalPort", "NewProtocol", "NewEnabled",
                                     "NewLeaseTime",      "NewDescription",  "NewExternalPort", "NewRemoteHost"};

std::string ListingText(const CPortListing& listing)
{
    std::string text = listing.IsComplete() ? "complete\n" : "not complete\n";
    for (const PortMappingEntry& entry : listing.Entries()) {
        for (const CString* pValue : {&entry.strClient, &entry.strPort, &entry.strProtocol, &entry.strEnabled,
                                      &entry.strLeaseDuration, &entry.strDescription, &entry.strExternalPort,
                                      &entry.strRemoteHost})
            text += pValue->str() + "|";
        text += "\n";
    }
    return text;
}

// The root's entries as libxml2's tree holds them: each PortMappingEntry child of a
// PortMappingList root, the own text of the first child of each value's name.
std::string ReferenceListing(const xmlNode* pRoot)
{
    if (LocalNameOf(pRoot) != "PortMappingList")
        return "not complete\n";
    std::string text = "complete\n";
    for (const xmlNode* pEntry = pRoot->children; pEntry != nullptr; pEntry = pEntry->next) {
        if (pEntry->type != XML_ELEMENT_NODE || LocalNameOf(pEntry) != "PortMappingEntry")
            continue;
        for (const char* pszName : kListedValues) {
            const xmlNode* pValue = pEntry->children;
            while (pValue != nullptr && (pValue->type != XML_ELEMENT_NODE || LocalNameOf(pValue) != pszName))
                pValue = pValue->next;
            text += (pValue != nullptr ? OwnText(pValue) : std::string()) + "|";
        }
        text += "\n";
    }
    return text;
}

// libxml2 as the reference on what it takes as well-formed. Left out: line ends, which
// XML normalises and the reader keeps as the device sent them; a DOCTYPE, whose entities
// the reader does not know; and other encodings than UTF-8.
bool ReferenceList(const std::string& text, std::string& list, std::string& listing)
{
    if (text.find_first_of(std::string("\r\0", 2)) != std::string::npos || text.find("<!DOCTYPE") != std::string::npos ||
        text.find("encoding") != std::string::npos || text.empty() || text[0] != '<')
        return false;
    xmlParserCtxt* pParser = xmlNewParserCtxt();
    if (pParser == nullptr)
        return false;
    pParser->sax->startElementNs = StartElementKeepingLocalName;
    xmlDoc* pDoc = xmlCtxtReadMemory(pParser, text.data(), static_cast<int>(text.size()), "reply.xml", nullptr,
                                     XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    const xmlNode* pRoot = pDoc == nullptr ? nullptr : xmlDocGetRootElement(pDoc);
    if (pRoot != nullptr) {
        ListElements(pRoot, list);
        listing = ReferenceListing(pRoot);
    }
    xmlFreeDoc(pDoc);
    xmlFreeParserCtxt(pParser);
    return pRoot != nullptr;
}

void CheckXmlReader(FuzzedDataProvider& input)
{
    const std::size_t nCut = input.ConsumeIntegral<std::uint16_t>();
    const std::size_t nPiece = input.ConsumeIntegralInRange<std::size_t>(1, 64);
    const std::string text = input.ConsumeRemainingBytesAsString();

    CElementList whole;
    std::string reference;
    std::string referenceListing;
    whole.m_bWellFormed = ReferenceList(text, reference, referenceListing);
    CXmlReader reader;
    reader.Feed(text, whole);
    const std::string listing = ListingText(ReadPortListing(text));
    if (whole.m_bWellFormed) {
        FUZZ_CHECK(whole.m_strList == reference);
        FUZZ_CHECK(listing == referenceListing);
    }

    // Cut once anywhere, then fed in small pieces: the same elements and texts, the same entries.
    CElementList cut;
    CXmlReader cutReader;
    CPortListing cutListing;
    const std::size_t nFirst = nCut % (text.size() + 1);
    cutReader.Feed(std::string_view(text).substr(0, nFirst), cut);
    cutListing.Feed(std::string_view(text).substr(0, nFirst));
    for (std::size_t i = nFirst; i < text.size(); i += nPiece) {
        cutReader.Feed(std::string_view(text).substr(i, nPiece), cut);
        cutListing.Feed(std::string_view(text).substr(i, nPiece));
    }
    FUZZ_CHECK(cut.m_strList == whole.m_strList);
    FUZZ_CHECK(ListingText(cutListing) == listing);
}

void CheckStatusAndDecimal(FuzzedDataProvider& input)
{
    const std::string text = input.ConsumeRemainingBytesAsString();
    const std::string asText = AsText(text);
    int nExpected = 0;
    if (asText.size() >= 12 && asText.compare(0, 7, "HTTP/1.") == 0)
        nExpected = static_cast<int>(std::strtol(asText.substr(9, 3).c_str(), nullptr, 10));
    CHttpReplyReader reader;
    reader.Feed(text);
    FUZZ_CHECK(reader.StatusCode() == nExpected);
    FUZZ_CHECK(reader.StatusLineArrived() == (asText.size() >= 12));
    FUZZ_CHECK(ReadDecimal(asText.data(), asText.size()) == std::strtol(asText.c_str(), nullptr, 10));
}

std::vector<std::string> Pieces(FuzzedDataProvider& input, std::size_t nMost)
{
    std::vector<std::size_t> cuts;
    const std::size_t nCuts = input.ConsumeIntegralInRange<std::size_t>(0, nMost);
    for (std::size_t i = 0; i < nCuts; ++i)
        cuts.push_back(input.ConsumeIntegral<std::uint16_t>());
    const std::string text = input.ConsumeRemainingBytesAsString();
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::string> pieces;
    std::size_t nFrom = 0;
    for (std::size_t nCut : cuts) {
        nCut = std::min(nCut, text.size());
        pieces.push_back(text.substr(nFrom, nCut - nFrom));
        nFrom = std::max(nFrom, nCut);
    }
    pieces.push_back(text.substr(nFrom));
    return pieces;
}

// The HTTP reader fed in pieces finds what it finds in the reply fed whole.
void CheckHttpReader(FuzzedDataProvider& input)
{
    const std::vector<std::string> pieces = Pieces(input, 16);
    CHttpReplyReader whole;
    CHttpReplyReader cut;
    std::string reply;
    for (const std::string& piece : pieces) {
        cut.Feed(piece);
        reply += piece;
        FUZZ_CHECK(cut.Body().size() <= reply.size() && cut.BytesReceived() == reply.size());
    }
    whole.Feed(reply);
    FUZZ_CHECK(cut.StatusCode() == whole.StatusCode() && cut.StatusLineArrived() == whole.StatusLineArrived());
    FUZZ_CHECK(cut.BeginsWithHttp() == whole.BeginsWithHttp() && cut.BodyFraming() == whole.BodyFraming());
    FUZZ_CHECK(cut.Headers() == whole.Headers() && cut.ContentLength() == whole.ContentLength());
    FUZZ_CHECK(cut.Body() == whole.Body() && cut.BodyComplete() == whole.BodyComplete());
    FUZZ_CHECK(cut.IsMalformed() == whole.IsMalformed() && cut.BytesReceived() == whole.BytesReceived());
    FUZZ_CHECK(whole.Body().find('\0') == std::string::npos);
    if (whole.BodyFraming() == CHttpReplyReader::Framing::ContentLength)
        FUZZ_CHECK(whole.Body().size() <= static_cast<unsigned long>(whole.ContentLength()));
}

// An IPv6 host: the address in the brackets, its zone behind one '%', and the same
// host from both readers; the Host line brackets it without the zone.
void CheckBracketedUrl(const std::string& url, const DeviceUrl& parts)
{
    const std::string host = UrlHost(url.c_str()).str();
    FUZZ_CHECK(parts.strHost.IsEmpty() || parts.strHost.str() == host);
    const std::size_t nPercent = host.find('%');
    const std::string address = host.substr(0, nPercent);
    FUZZ_CHECK(host.empty() || address.find(':') != std::string::npos);
    FUZZ_CHECK(address.find_first_not_of("0123456789abcdefABCDEF:.") == std::string::npos);
    if (nPercent != std::string::npos) {
        const std::string zone = host.substr(nPercent + 1);
        FUZZ_CHECK(!zone.empty() && zone.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                           "0123456789-._~") == std::string::npos);
    }
    if (parts.IsValid()) {
        const std::string request = BuildDescriptionRequest(parts).str();
        FUZZ_CHECK(request.find("\r\nHost: [" + address + "]:" + std::to_string(parts.nPort) + "\r\n") !=
                   std::string::npos);
    }
}

void CheckUrl(FuzzedDataProvider& input)
{
    const std::string url = AsText(input.ConsumeRemainingBytesAsString());
    const DeviceUrl parts = SplitDeviceUrl(url.c_str());
    if (url.starts_with('[')) {
        CheckBracketedUrl(url, parts);
        return;
    }
    const std::size_t nColon = url.find(':');
    FUZZ_CHECK(parts.strHost.str() == (nColon == std::string::npos ? "" : url.substr(0, nColon)));
    const std::size_t nSlash = url.find('/');
    FUZZ_CHECK(parts.strPath.str() == (nSlash == std::string::npos ? "" : url.substr(nSlash + 1)));
    const std::string host = UrlHost(url.c_str()).str();
    FUZZ_CHECK(url.compare(0, host.size(), host) == 0 && host.find_first_of(":/") == std::string::npos);
    FUZZ_CHECK(host.size() == url.size() || url[host.size()] == ':' || url[host.size()] == '/');
    if (parts.IsValid()) {
        const std::string request = BuildDescriptionRequest(parts).str();
        FUZZ_CHECK(request.find("Host: " + parts.strHost.str() + ":" + std::to_string(parts.nPort) + "\r\n") !=
                   std::string::npos);
    }
}

void CheckJudgement(FuzzedDataProvider& input)
{
    const auto nKind = static_cast<RequestKind>(input.ConsumeIntegralInRange<int>(0, StatusInfoRequest));
    const bool bMPost = input.ConsumeBool();
    const bool bEnded = input.ConsumeBool();
    const std::vector<std::string> pieces = Pieces(input, 6);

    std::string reply;
    for (const std::string& piece : pieces)
        reply += piece;
    CDeviceReply whole;
    whole.Feed(reply);
    const ReplyVerdict verdict = JudgeReply(whole, nKind, bMPost, bEnded);

    // Once given, a verdict stays whatever more arrives; the pieces together give the whole's.
    CDeviceReply cut;
    for (const std::string& piece : pieces) {
        cut.Feed(piece);
        const ReplyVerdict cutVerdict = JudgeReply(cut, nKind, bMPost);
        FUZZ_CHECK(cutVerdict == ReplyVerdict::Wait || cutVerdict == verdict);
    }
    FUZZ_CHECK(JudgeReply(cut, nKind, bMPost, bEnded) == verdict);

    // Entities decode into any byte: what is shown of an entry still holds no control byte.
    const PortMappingEntry shown = ShownEntry(ReadPortMappingEntry(whole.Soap()));
    for (const CString* pValue : {&shown.strClient, &shown.strPort, &shown.strProtocol, &shown.strEnabled,
                                  &shown.strLeaseDuration, &shown.strDescription}) {
        for (const char ch : pValue->str())
            FUZZ_CHECK(static_cast<unsigned char>(ch) >= 0x20 && ch != 0x7F);
    }
}

void CheckShownText(FuzzedDataProvider& input)
{
    const std::string text = input.ConsumeRemainingBytesAsString();
    const std::string shown = ShownDeviceText(CString(text)).str();
    const std::size_t nKept = std::min<std::size_t>(text.size(), kMaxShownValueBytes);
    FUZZ_CHECK(shown.size() == nKept + (text.size() > nKept ? 3 : 0));
    for (std::size_t i = 0; i < nKept; ++i) {
        const auto by = static_cast<unsigned char>(text[i]);
        FUZZ_CHECK(shown[i] == ((by < 0x20 || by == 0x7F) ? '?' : text[i]));
    }
}

void CheckSoap(FuzzedDataProvider& input)
{
    const std::string address = AsText(input.ConsumeRandomLengthString(64));
    const std::string description = AsText(input.ConsumeRemainingBytesAsString());
    std::string expected;
    for (char ch : description) {
        switch (ch) {
        case '&': expected += "&amp;"; break;
        case '<': expected += "&lt;"; break;
        case '>': expected += "&gt;"; break;
        case '"': expected += "&quot;"; break;
        case '\'': expected += "&apos;"; break;
        default: expected += ch; break;
        }
    }
    FUZZ_CHECK(XmlEscape(description.c_str()).str() == expected);
    const SoapTarget target{"/ctl/IPConn", "192.168.1.1", 5000};
    const SoapTarget firewall{"/ctl/IP6FCtl", "2001:db8::1", 5000, kFirewallServiceType};
    for (const bool bMPost : {false, true}) {
        for (const CString& built :
             {BuildAddPortMapping(target, 8499, true, address.c_str(), description.c_str(), bMPost),
              BuildAddPinhole(firewall, address.c_str(), 8499, false, 3600, bMPost),
              BuildUpdatePinhole(firewall, description.c_str(), 3600, bMPost),
              BuildDeletePinhole(firewall, description.c_str(), bMPost)}) {
            const std::string& request = built.str();
            const std::string lengthName = "\r\nContent-Length: ";
            const std::size_t nLength = request.find(lengthName);
            const std::string headerEnd = "Pragma: no-cache\r\n\r\n\r\n";
            const std::size_t nBody = request.find(headerEnd);
            FUZZ_CHECK(nLength != std::string::npos && nBody != std::string::npos);
            const long nDeclared = std::strtol(request.c_str() + nLength + lengthName.size(), nullptr, 10);
            FUZZ_CHECK(static_cast<std::size_t>(nDeclared) == request.size() - nBody - headerEnd.size());
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    FuzzedDataProvider input(pData, nSize);
    switch (input.ConsumeIntegralInRange<int>(0, 7)) {
    case 0: CheckFindNoCase(input); break;
    case 1: CheckXmlReader(input); break;
    case 2: CheckStatusAndDecimal(input); break;
    case 3: CheckUrl(input); break;
    case 4: CheckJudgement(input); break;
    case 5: CheckShownText(input); break;
    case 6: CheckHttpReader(input); break;
    default: CheckSoap(input); break;
    }
    return 0;
}
