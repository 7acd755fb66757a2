// CDeviceDescription: what a device description says, read forward as it arrives: its
// service blocks (type and control URL, kept only as the service choice needs them), its
// URLBase, model name and number, the root device's UDN, and whether its root element has ended.
#pragma once

#include "platform/string.h"
#include "protocol/upnp_names.h"
#include "protocol/xml_reader.h"

#include <iterator>

#include <string>
#include <string_view>
#include <vector>

class CDeviceDescription : private CXmlListener {
public:
    static constexpr std::size_t kServiceTypes = std::size(kMappingServiceTypes);

    void Feed(std::string_view body) { m_reader.Feed(body, *this); }

    // Its root element has ended; nothing behind that is read.
    bool IsComplete() const { return m_bComplete; }
    // The first element's text once it ended, empty until then.
    CString ModelName() const { return EndedText(m_modelName); }
    CString ModelNumber() const { return EndedText(m_modelNumber); }
    CString UrlBase() const { return EndedText(m_urlBase); }
    // The first UDN, the root device's: which device this is, whatever address it has.
    CString Udn() const { return EndedText(m_udn); }

    // The first service block naming WANIPConnection:1 has ended; its control URL, which
    // may be empty.
    bool FirstIpV1Block(std::string& controlUrl) const;
    // The control URL of the first service block naming the type (an index into
    // kMappingServiceTypes) that has a control URL; empty while there is none.
    const std::string& FirstControlUrl(std::size_t nType) const { return m_firstControlUrls[nType]; }
    // The control URL of the first IPv6 firewall service block that has one.
    const std::string& FirewallControlUrl() const { return m_firewallControlUrl; }

private:
    struct Found {
        bool bStarted = false;
        bool bEnded = false;
        std::string strText;
    };

    void OnElementStart(std::string_view localName) override;
    bool OnElementEnd(std::string_view localName) override;
    void OnText(std::string_view text) override;
    void EndServiceBlock();
    static CString EndedText(const Found& found) { return found.bEnded ? CString(found.strText) : CString(); }

    CXmlReader m_reader;
    bool m_bComplete = false;
    Found m_modelName;
    Found m_modelNumber;
    Found m_urlBase;
    Found m_udn;

    bool m_bInServiceBlock = false;
    std::string m_strBlockText; // every text inside the block, letter case folded
    Found m_blockControlUrl;
    bool m_bIpV1BlockSeen = false;
    std::string m_strIpV1ControlUrl;
    std::string m_firstControlUrls[kServiceTypes];
    std::string m_firewallControlUrl;

    // The open elements, each with where its text goes (null: nowhere).
    std::vector<Found*> m_open;
    std::size_t m_nDepth = 0;
};
