// CDeviceDescription: what a device description says, read forward as it arrives: its
// service blocks (type, control URL and device, kept only as the service choice needs
// them), its URLBase, model name and number, the root device's UDN, and whether its root
// element has ended.
#pragma once

#include "platform/string.h"
#include "protocol/connection_service.h"
#include "protocol/xml_reader.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class CDeviceDescription : private CXmlListener {
public:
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
    // Of the first device with a block of the forum's service of this kind that has a
    // control URL, its highest version (the first block of it); not found while there is none.
    const ConnectionService& OfferedService(ServiceForum nForum, ConnectionKind nKind) const;
    const std::string& OfferedControlUrl(ServiceForum nForum, ConnectionKind nKind) const;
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
    struct Offer {
        ConnectionService service; // version 0 while none is offered
        std::size_t nDevice = 0;
        std::string strControlUrl;
    };

    void EndServiceBlock();
    void Consider(const ConnectionService& service, const std::string& controlUrl);
    static std::size_t OfferIndex(ServiceForum nForum, ConnectionKind nKind);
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
    // The block's device: the innermost open device element, numbered from 1 as they
    // start (0: outside any).
    std::size_t m_nBlockDevice = 0;
    // For each forum and kind of connection service.
    Offer m_offers[4];
    std::string m_firewallControlUrl;

    // The open elements, each with where its text goes (null: nowhere).
    std::vector<Found*> m_open;
    std::size_t m_nDepth = 0;
    struct OpenDevice {
        std::size_t nDepth;
        std::size_t nNumber;
    };
    std::vector<OpenDevice> m_devices;
    std::size_t m_nDevicesSeen = 0;
};
