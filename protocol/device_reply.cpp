#include "protocol/device_reply.h"

const CSoapReply& CDeviceReply::Soap()
{
    const std::string& body = m_http.Body();
    m_soap.Feed(std::string_view(body).substr(m_nSoapBytes));
    m_nSoapBytes = body.size();
    return m_soap;
}

const CDeviceDescription& CDeviceReply::Description()
{
    const std::string& body = m_http.Body();
    m_description.Feed(std::string_view(body).substr(m_nDescriptionBytes));
    m_nDescriptionBytes = body.size();
    return m_description;
}
