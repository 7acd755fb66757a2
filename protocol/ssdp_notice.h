// What a router's SSDP NOTIFY says of its life: that it is up (ssdp:alive) or going away
// (ssdp:byebye), and its BOOTID.UPNP.ORG, which a restart changes.
#pragma once

#include <cstddef>
#include <cstdint>

enum class SsdpNoticeKind { None, Alive, ByeBye };

struct SsdpNotice {
    // None: not a NOTIFY, or one that names neither.
    SsdpNoticeKind nKind = SsdpNoticeKind::None;
    bool bHasBootId = false;
    std::uint32_t nBootId = 0;
};

SsdpNotice ReadSsdpNotice(const char* pData, std::size_t nLength);
