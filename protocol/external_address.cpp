#include "protocol/external_address.h"

#include "protocol/soap_reply.h"

namespace {
constexpr char kAddressName[] = "NewExternalIPAddress";
} // namespace

bool NamesExternalAddress(const CSoapReply& reply)
{
    return reply.Value(kAddressName) != nullptr;
}

bool ReadExternalAddress(const CSoapReply& reply, CString& address)
{
    const std::string* pAddress = reply.Value(kAddressName);
    if (pAddress == nullptr)
        return false;
    address = CString(*pAddress);
    return true;
}
