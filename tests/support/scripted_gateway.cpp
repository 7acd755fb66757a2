// The scripted gateway's socket and the reply layouts.
#include "tests/support/scripted_gateway.h"

#include "net/destinations.h"
#include "tests/support/loopback_network.h"

#include <stdexcept>

namespace {

void PutU16(Bytes& bytes, std::size_t nAt, std::uint32_t nValue)
{
    bytes[nAt] = static_cast<std::uint8_t>(nValue >> 8);
    bytes[nAt + 1] = static_cast<std::uint8_t>(nValue);
}

void PutU32(Bytes& bytes, std::size_t nAt, std::uint32_t nValue)
{
    PutU16(bytes, nAt, nValue >> 16);
    PutU16(bytes, nAt + 2, nValue & 0xFFFF);
}
} // namespace

class CScriptedGateway::CSocket_ : public CAsyncSocket {
public:
    explicit CSocket_(CScriptedGateway& gateway) : m_gateway(gateway) {}

private:
    void OnReceive(int) override { m_gateway.OnRequest(); }

    CScriptedGateway& m_gateway;
};

CScriptedGateway::CScriptedGateway(const char* pszAddress, const char* pszOtherHost)
    : m_pSocket(std::make_unique<CSocket_>(*this)), m_pOtherSocket(std::make_unique<CAsyncSocket>()),
      m_pOtherPortSocket(std::make_unique<CAsyncSocket>())
{
    // The port the engine sends PCP and NAT-PMP to: 5351, or the loopback network's own.
    const UINT kGatewayPort = EngineDestinations().nGatewayPort;
#ifdef _WIN32
    UINT nOtherPort = 0;
    pszOtherHost = pszAddress;
#else
    UINT nOtherPort = kGatewayPort;
#endif
    if (!pszOtherHost) {
        nOtherPort = 0;
        pszOtherHost = pszAddress;
    }
    if (!m_pSocket->Create(kGatewayPort, SOCK_DGRAM, FD_READ, pszAddress) ||
        !m_pOtherSocket->Create(nOtherPort, SOCK_DGRAM, 0, pszOtherHost) ||
        !m_pOtherPortSocket->Create(0, SOCK_DGRAM, 0, pszAddress))
        throw std::runtime_error("scripted gateway: cannot listen on its port");
}

CScriptedGateway::~CScriptedGateway() = default;

void CScriptedGateway::Announce(const Bytes& datagram, From from)
{
    CAsyncSocket& socket = from == From::OtherHost   ? *m_pOtherSocket
                           : from == From::OtherPort ? *m_pOtherPortSocket
                                                     : static_cast<CAsyncSocket&>(*m_pSocket);
    socket.SetMulticastInterface(*CSocketAddress::Parse("127.0.0.1"));
    const GroupEndpoint group = AnnounceGroup();
    socket.SendTo(datagram.data(), static_cast<int>(datagram.size()),
                  *CSocketAddress::Parse(group.strAddress, group.nPort));
}

void CScriptedGateway::OnRequest()
{
    std::uint8_t buffer[1100];
    CString client;
    UINT nClientPort = 0;
    const int nRead = m_pSocket->ReceiveFrom(buffer, sizeof buffer, client, nClientPort);
    if (nRead < 0)
        return;
    m_requests.emplace_back(buffer, buffer + nRead);
    if (!m_script)
        return;
    for (const GatewayReply& reply : m_script(m_requests.back())) {
        CAsyncSocket& from = reply.bFromOtherHost ? *m_pOtherSocket : *m_pSocket;
        from.SendTo(reply.bytes.data(), static_cast<int>(reply.bytes.size()), nClientPort, client);
    }
}

std::vector<Bytes> CScriptedGateway::PcpMapRequests() const
{
    std::vector<Bytes> found;
    for (const Bytes& request : m_requests) {
        if (IsPcpMap(request))
            found.push_back(request);
    }
    return found;
}

std::vector<Bytes> CScriptedGateway::NatPmpMapRequests() const
{
    std::vector<Bytes> found;
    for (const Bytes& request : m_requests) {
        if (IsNatPmpMap(request))
            found.push_back(request);
    }
    return found;
}

bool IsPcpAnnounce(const Bytes& request)
{
    return request.size() >= 24 && request[0] == 2 && request[1] == 0;
}

bool IsPcpMap(const Bytes& request)
{
    return request.size() >= 60 && request[0] == 2 && request[1] == 1;
}

bool IsNatPmpExternalAddress(const Bytes& request)
{
    return request.size() == 2 && request[0] == 0 && request[1] == 0;
}

bool IsNatPmpMap(const Bytes& request)
{
    return request.size() == 12 && request[0] == 0 && (request[1] == 1 || request[1] == 2);
}

Bytes PcpReplyTo(const Bytes& request, std::uint8_t nResult, std::uint32_t nLifetime, std::uint32_t nEpoch,
                 std::uint16_t nExternalPort, std::uint32_t nExternalAddress)
{
    Bytes reply = request;
    reply[1] = static_cast<std::uint8_t>(request[1] | 0x80);
    reply[2] = 0;
    reply[3] = nResult;
    PutU32(reply, 4, nLifetime);
    PutU32(reply, 8, nEpoch);
    std::fill(reply.begin() + 12, reply.begin() + 24, std::uint8_t{0});
    if (IsPcpMap(request)) {
        PutU16(reply, 42, nExternalPort);
        std::fill(reply.begin() + 44, reply.begin() + 54, std::uint8_t{0});
        reply[54] = 0xFF;
        reply[55] = 0xFF;
        PutU32(reply, 56, nExternalAddress);
    }
    return reply;
}

Bytes NatPmpRefusalOf(const Bytes& request, std::uint32_t nEpoch)
{
    Bytes reply(8, 0);
    reply[1] = static_cast<std::uint8_t>(0x80 | (request[1] & 0x7F));
    PutU16(reply, 2, 1);
    PutU32(reply, 4, nEpoch);
    return reply;
}

Bytes NatPmpExternalAddressAnswer(std::uint16_t nResult, std::uint32_t nEpoch, std::uint32_t nExternalAddress)
{
    Bytes reply(12, 0);
    reply[1] = 128;
    PutU16(reply, 2, nResult);
    PutU32(reply, 4, nEpoch);
    PutU32(reply, 8, nExternalAddress);
    return reply;
}

Bytes NatPmpMapReplyTo(const Bytes& request, std::uint16_t nResult, std::uint32_t nEpoch, std::uint16_t nExternalPort,
                       std::uint32_t nLifetime)
{
    Bytes reply(16, 0);
    reply[1] = static_cast<std::uint8_t>(128 + request[1]);
    PutU16(reply, 2, nResult);
    PutU32(reply, 4, nEpoch);
    reply[8] = request[4];
    reply[9] = request[5];
    PutU16(reply, 10, nExternalPort);
    PutU32(reply, 12, nLifetime);
    return reply;
}

std::uint32_t U32At(const Bytes& bytes, std::size_t nAt)
{
    return static_cast<std::uint32_t>(U16At(bytes, nAt)) << 16 | U16At(bytes, nAt + 2);
}

std::uint16_t U16At(const Bytes& bytes, std::size_t nAt)
{
    return static_cast<std::uint16_t>(bytes[nAt] << 8 | bytes[nAt + 1]);
}
