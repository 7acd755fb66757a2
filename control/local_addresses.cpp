// The PC's own IPv4 addresses for the address box, private ones first.
#include "control/control_point.h"

#include <algorithm>

namespace {
constexpr std::size_t kMaxAddresses = 10;

bool IsPrivateAddress(std::uint32_t nNetworkOrder)
{
    const std::uint32_t nAddress = ntohl(nNetworkOrder);
    return (nAddress >> 24) == 10 || (nAddress >> 20) == ((172u << 4) | 1u) || (nAddress >> 16) == ((192u << 8) | 168u);
}
} // namespace

CString CControlPoint::FillLocalAddresses(HWND hComboBox)
{
    WSADATA data{};
    if (WSAStartup(0x0001, &data) != 0)
        return CString();
    char szHostName[260] = {};
    const auto addresses = ::gethostname(szHostName, sizeof szHostName) == 0
                               ? LocalHostAddresses(szHostName)
                               : std::nullopt;
    if (!addresses) {
        WSACleanup();
        return CString();
    }
    if (hComboBox)
        SendMessage(hComboBox, CB_RESETCONTENT);

    CStringArray list;
    const std::size_t nCount = std::min(addresses->size(), kMaxAddresses);
    for (std::size_t i = 0; i < nCount; ++i) {
        in_addr address{};
        address.s_addr = (*addresses)[i];
        const CString text = ::inet_ntoa(address);
        if (IsPrivateAddress(address.s_addr)) {
            list.InsertAt(0, text);
            if (hComboBox)
                SendMessage(hComboBox, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
        } else {
            list.Add(text);
            if (hComboBox)
                SendMessage(hComboBox, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.GetString()));
        }
    }
    WSACleanup();

    if (list.IsEmpty())
        return CString();
    if (hComboBox)
        SendMessage(hComboBox, CB_SELECTSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(list[0].GetString()));
    return list[0];
}
