#include "protocol/external_address.h"

#include "protocol/text_scan.h"
#include "protocol/xml_text.h"

#include <cstring>

bool ReadExternalAddress(const char* pszReply, CString& address)
{
    constexpr char kTag[] = "</NewExternalIPAddress>";
    if (!std::strstr(pszReply, kTag))
        return false;
    address = DecodeXmlText(ValueBeforeTag(pszReply, kTag, '>'));
    return true;
}
