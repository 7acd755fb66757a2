// Filtering and cutting device values before they reach the log.
#include "protocol/device_text.h"

#include <algorithm>
#include <string>

namespace {
bool IsControlByte(char ch)
{
    const auto by = static_cast<unsigned char>(ch);
    return by < 0x20 || by == 0x7F;
}
} // namespace

CString ShownDeviceText(const CString& text)
{
    const std::string& bytes = text.str();
    const std::size_t nShown = std::min<std::size_t>(bytes.size(), kMaxShownValueBytes);
    std::string shown(bytes, 0, nShown);
    std::replace_if(shown.begin(), shown.end(), IsControlByte, '?');
    if (nShown < bytes.size())
        shown += "...";
    return CString(shown.data(), shown.size());
}

PortMappingEntry ShownEntry(const PortMappingEntry& entry)
{
    PortMappingEntry shown;
    shown.strClient = ShownDeviceText(entry.strClient);
    shown.strPort = ShownDeviceText(entry.strPort);
    shown.strProtocol = ShownDeviceText(entry.strProtocol);
    shown.strEnabled = ShownDeviceText(entry.strEnabled);
    shown.strLeaseDuration = ShownDeviceText(entry.strLeaseDuration);
    shown.strDescription = ShownDeviceText(entry.strDescription);
    shown.strExternalPort = ShownDeviceText(entry.strExternalPort);
    shown.strRemoteHost = ShownDeviceText(entry.strRemoteHost);
    return shown;
}
