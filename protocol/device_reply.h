// CDeviceReply: one reply on the device connection as read so far. The HTTP reader takes
// every chunk as it arrives; the SOAP and description readers take the body's new bytes
// when they are asked, so a reply is read only as what it was requested as.
#pragma once

#include "protocol/device_description.h"
#include "protocol/http_reply.h"
#include "protocol/soap_reply.h"

class CDeviceReply {
public:
    void Feed(std::string_view bytes) { m_http.Feed(bytes); }
    void Reset() { *this = CDeviceReply(); }

    const CHttpReplyReader& Http() const { return m_http; }
    const CSoapReply& Soap();
    const CDeviceDescription& Description();

private:
    CHttpReplyReader m_http;
    CSoapReply m_soap;
    std::size_t m_nSoapBytes = 0;
    CDeviceDescription m_description;
    std::size_t m_nDescriptionBytes = 0;
};
