// CRouterRestartWatch: hears the routers of the kept mappings say that they restarted, and
// so may have lost them: an SSDP NOTIFY (ssdp:alive after ssdp:byebye, or a new
// BOOTID.UPNP.ORG), a PCP ANNOUNCE or a NAT-PMP address announcement, with the gateway's
// epoch for the caller to hold against its grant. Only what comes from a watched router's
// own address counts: anyone on the network can send the rest.
#pragma once

#include "net/datagram_socket.h"
#include "platform/string.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

class CRouterRestartWatch {
public:
    // The router that spoke, and for PCP and NAT-PMP the epoch it announced.
    using RestartHandler = std::function<void(const CString& router, std::optional<std::uint32_t> epoch)>;

    explicit CRouterRestartWatch(RestartHandler onRestart);
    ~CRouterRestartWatch();
    CRouterRestartWatch(const CRouterRestartWatch&) = delete;
    CRouterRestartWatch& operator=(const CRouterRestartWatch&) = delete;

    // Listens for these routers (dotted IPv4) on the interface of nInterfaceAddress (network
    // order; 0: the system's choice); none stops listening.
    void Watch(const std::vector<CString>& routers, std::uint32_t nInterfaceAddress);

private:
    class CHandler : public CDatagramListener {
    public:
        explicit CHandler(std::function<void(std::span<const std::uint8_t>, const CSocketAddress&)> onDatagram)
            : m_onDatagram(std::move(onDatagram))
        {
        }
        void OnDatagram(std::span<const std::uint8_t> datagram, const CSocketAddress& sender) override
        {
            m_onDatagram(datagram, sender);
        }

    private:
        std::function<void(std::span<const std::uint8_t>, const CSocketAddress&)> m_onDatagram;
    };

    // What a router's NOTIFYs said so far: a byebye not yet followed by an alive, its boot ID.
    struct BootState {
        bool bGone = false;
        bool bHasBootId = false;
        std::uint32_t nBootId = 0;
    };

    void OnNotify(std::span<const std::uint8_t> datagram, const CSocketAddress& sender);
    void OnAnnouncement(std::span<const std::uint8_t> datagram, const CSocketAddress& sender);
    // The watched router the sender is, or empty.
    CString WatchedRouter(const CSocketAddress& sender) const;

    RestartHandler m_onRestart;
    std::vector<CString> m_routers;
    std::map<std::string, BootState> m_boots;
    std::uint32_t m_nInterfaceAddress = 0;
    CHandler m_notifyHandler{[this](auto datagram, const auto& sender) { OnNotify(datagram, sender); }};
    CHandler m_announceHandler{[this](auto datagram, const auto& sender) { OnAnnouncement(datagram, sender); }};
    CDatagramSocket m_notifySocket{m_notifyHandler};
    CDatagramSocket m_announceSocket{m_announceHandler};
};
