// The NOTIFY reader: what a router's announcement says of its life, however it spells its
// headers, and nothing from what is no NOTIFY.
#include "protocol/ssdp_notice.h"

#include <gtest/gtest.h>

#include <string>

namespace {
struct NoticeCase {
    const char* pszName;
    const char* pszDatagram;
    SsdpNoticeKind nKind;
    bool bHasBootId;
    std::uint32_t nBootId;
};

const NoticeCase kNotices[] = {
    {"Alive", "NOTIFY * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\nNTS: ssdp:alive\r\nBOOTID.UPNP.ORG: 1734480000\r\n\r\n",
     SsdpNoticeKind::Alive, true, 1734480000},
    {"ByeByeWithoutBootId", "NOTIFY * HTTP/1.1\r\nNT: upnp:rootdevice\r\nNTS: ssdp:byebye\r\n\r\n",
     SsdpNoticeKind::ByeBye, false, 0},
    {"LettersAnyCaseAndSpaces", "notify * http/1.1\r\nnts:ssdp:ALIVE  \r\nBootId.UPnP.Org:  7\r\n\r\n",
     SsdpNoticeKind::Alive, true, 7},
    {"BareLineEnds", "NOTIFY * HTTP/1.1\nNTS: ssdp:byebye\nBOOTID.UPNP.ORG: 9\n\n", SsdpNoticeKind::ByeBye, true, 9},
    {"BootIdNoNumber", "NOTIFY * HTTP/1.1\r\nNTS: ssdp:alive\r\nBOOTID.UPNP.ORG: 12x\r\n\r\n", SsdpNoticeKind::Alive,
     false, 0},
    {"BootIdBeyond31Bits", "NOTIFY * HTTP/1.1\r\nNTS: ssdp:alive\r\nBOOTID.UPNP.ORG: 4294967296\r\n\r\n",
     SsdpNoticeKind::Alive, false, 0},
    {"HeadersAfterTheBlockIgnored", "NOTIFY * HTTP/1.1\r\n\r\nNTS: ssdp:alive\r\n", SsdpNoticeKind::None, false, 0},
    {"OtherNts", "NOTIFY * HTTP/1.1\r\nNTS: ssdp:update\r\n\r\n", SsdpNoticeKind::None, false, 0},
    {"SearchAnswerIsNoNotify", "HTTP/1.1 200 OK\r\nNTS: ssdp:alive\r\n\r\n", SsdpNoticeKind::None, false, 0},
    {"MSearchIsNoNotify", "M-SEARCH * HTTP/1.1\r\nNTS: ssdp:alive\r\n\r\n", SsdpNoticeKind::None, false, 0},
    {"OneLineOnly", "NOTIFY * HTTP/1.1", SsdpNoticeKind::None, false, 0},
    {"Empty", "", SsdpNoticeKind::None, false, 0},
};

class SsdpNoticeTest : public testing::TestWithParam<NoticeCase> {};

TEST_P(SsdpNoticeTest, ReadsKindAndBootId)
{
    const NoticeCase& c = GetParam();
    const std::string datagram(c.pszDatagram);
    const SsdpNotice notice = ReadSsdpNotice(datagram.data(), datagram.size());
    EXPECT_EQ(notice.nKind, c.nKind);
    EXPECT_EQ(notice.bHasBootId, c.bHasBootId);
    EXPECT_EQ(notice.nBootId, c.nBootId);
}

INSTANTIATE_TEST_SUITE_P(Notices, SsdpNoticeTest, testing::ValuesIn(kNotices),
                         [](const testing::TestParamInfo<NoticeCase>& param) { return std::string(param.param.pszName); });
} // namespace
