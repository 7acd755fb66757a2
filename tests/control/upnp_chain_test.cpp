// The UPnP chain on its own: each event goes in (the router described, a verdict with what
// its reply said, a close, a failure, the deadline) and the actions that come out are read
// as one line each: what is sent, what is logged, how it ends. No socket, no waiting.
#include "control/upnp_chain.h"

#include "control/log_texts.h"
#include "protocol/lease_words.h"
#include "protocol/mapping_entry.h"
#include "protocol/upnp_errors.h"
#include "protocol/upnp_names.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using Lines = std::vector<std::string>;

const char* StepName(ChainStep nStep)
{
    switch (nStep) {
    case ChainStep::Idle: return "Idle";
    case ChainStep::Describe: return "Describe";
    case ChainStep::LookBefore: return "LookBefore";
    case ChainStep::Delete: return "Delete";
    case ChainStep::Add: return "Add";
    case ChainStep::AddAny: return "AddAny";
    case ChainStep::LookUp: return "LookUp";
    case ChainStep::LookUpAfterClose: return "LookUpAfterClose";
    case ChainStep::HolderLookUp: return "HolderLookUp";
    case ChainStep::ExternalAddress: return "ExternalAddress";
    case ChainStep::ListEntry: return "ListEntry";
    case ChainStep::ListPage: return "ListPage";
    case ChainStep::ListSizeProbe: return "ListSizeProbe";
    case ChainStep::RenewLookUp: return "RenewLookUp";
    case ChainStep::CheckLookUp: return "CheckLookUp";
    case ChainStep::RemoveReplaced: return "RemoveReplaced";
    case ChainStep::RenewAdd: return "RenewAdd";
    case ChainStep::RenewLeaseLookUp: return "RenewLeaseLookUp";
    }
    return "?";
}

// "send Add", "send LookUp M-POST", a logged line as it is, "end ok", "end ok granted 8080",
// "end failed". The holder of a port is a fact for the session, read by HolderOf.
Lines Read(const ChainActions& actions)
{
    Lines lines;
    for (const ChainAction& action : actions) {
        switch (action.nKind) {
        case ChainAction::Kind::Send:
            lines.push_back(std::string("send ") + StepName(action.nStep) + (action.bMPost ? " M-POST" : ""));
            break;
        case ChainAction::Kind::Log:
            lines.push_back(action.strText.GetString());
            break;
        case ChainAction::Kind::Listed:
            lines.push_back(std::string("listed ") + action.entry.strClient.GetString());
            break;
        case ChainAction::Kind::ExternalAddress:
            lines.push_back(std::string("external address ") + action.strText.GetString());
            break;
        case ChainAction::Kind::PointToIpv6:
            lines.push_back("point to IPv6");
            break;
        case ChainAction::Kind::RouterDescribed:
            lines.push_back(std::string("described ") + action.strText.GetString());
            break;
        case ChainAction::Kind::PortHolder:
        case ChainAction::Kind::Removing:
            break;
        case ChainAction::Kind::End:
            lines.push_back(std::string("end ") + (action.bSucceeded ? "ok" : "failed") +
                            (action.bGranted ? " granted " + std::to_string(action.granted.nExternalPort) : ""));
            break;
        }
    }
    return lines;
}

std::string HolderOf(const ChainActions& actions)
{
    for (const ChainAction& action : actions) {
        if (action.nKind == ChainAction::Kind::PortHolder)
            return action.strText.GetString();
    }
    return "";
}

const ChainAction* EndOf(const ChainActions& actions)
{
    for (const ChainAction& action : actions) {
        if (action.nKind == ChainAction::Kind::End)
            return &action;
    }
    return nullptr;
}

ChainReply Fault(int nCode, const char* pszDescription = "")
{
    ChainReply reply;
    reply.error = UpnpError{nCode, pszDescription};
    return reply;
}

ChainReply Entry(const char* pszClient, const char* pszLease = "0", const char* pszPort = "8080")
{
    ChainReply reply;
    reply.entry.strClient = pszClient;
    reply.entry.strPort = pszPort;
    reply.entry.strProtocol = "TCP";
    reply.entry.strEnabled = "1";
    reply.entry.strLeaseDuration = pszLease;
    reply.entry.strDescription = "Velmora";
    return reply;
}

ChainReply Address(const char* pszAddress)
{
    ChainReply reply;
    reply.strExternalAddress = pszAddress;
    return reply;
}

const ChainReply kNothing{};
constexpr char kPc[] = "10.0.0.2";
constexpr char kFormer[] = "10.0.0.3";
constexpr char kOtherPc[] = "10.0.0.9";
// A daemon whose listing's long range overruns, as its replies name it.
constexpr char kEarlyDaemon[] = "Debian/12 UPnP/1.1 MiniUPnPd/2.3.1";

MappingRequest Request(unsigned nLease = 0)
{
    MappingRequest request;
    request.strAddress = kPc;
    request.nPort = 8080;
    request.strDescription = "Velmora";
    request.nLeaseSeconds = nLease;
    return request;
}

GrantedMapping Grant()
{
    GrantedMapping granted;
    granted.strInternalAddress = kPc;
    granted.nInternalPort = 8080;
    granted.nExternalPort = 8080;
    granted.nLeaseSeconds = 3600;
    granted.nLeaseAsked = 3600;
    granted.strRouterHost = "10.0.0.1";
    granted.nRouterPort = 5000;
    granted.at = UpnpGrant{"/ctl", kServiceType};
    return granted;
}

CString RouterError(int nCode, const char* pszDescription = "")
{
    return FormatRouterError(UpnpError{nCode, pszDescription});
}

// A map that has come as far as its add: nothing held the port.
class MapChain {
public:
    explicit MapChain(const MappingRequest& request = Request(), const char* pszService = kServiceType)
    {
        m_chain.Map(request);
        m_chain.OnDescribed(pszService, kPc, "uuid:router");
        m_chain.OnVerdict(ReplyVerdict::LookUpFailed, Fault(714));
        m_chain.OnVerdict(ReplyVerdict::NoOldMapping, kNothing);
    }
    CUpnpChain& operator*() { return m_chain; }
    CUpnpChain* operator->() { return &m_chain; }

private:
    CUpnpChain m_chain;
};
} // namespace

// The whole map: the look before the delete without a line, then delete, add, look-up,
// external address, each with its line, and the grant.
TEST(UpnpChainTest, MapGoesThroughEachStepAndGrants)
{
    CUpnpChain chain;
    chain.Map(Request(3600));
    EXPECT_EQ(chain.Step(), ChainStep::Describe);
    EXPECT_EQ(Read(chain.OnDescribed(kServiceType, kPc, "uuid:router")),
              (Lines{"send LookBefore", "described uuid:router"}));
    EXPECT_EQ(Read(chain.OnVerdict(ReplyVerdict::EntryReported, Entry(kPc))),
              (Lines{"send Delete", LogText::kDeleteRequested}));
    EXPECT_EQ(Read(chain.OnVerdict(ReplyVerdict::OldMappingDeleted, kNothing)),
              (Lines{LogText::kOldMappingDeleted, "send Add", LogText::kAddRequested}));
    EXPECT_EQ(Read(chain.OnVerdict(ReplyVerdict::MappingAdded, kNothing)),
              (Lines{LogText::kMappingAdded, "send LookUp", LogText::kLookUpRequested}));

    const ChainReply entry = Entry(kPc, "1800");
    Lines expected{FormatSpecificReport(entry.entry).GetString()};
    for (const CString& line : LeaseLines(1800, 3600, CString()))
        expected.push_back(line.GetString());
    expected.push_back("send ExternalAddress");
    expected.push_back(LogText::kExternalAddressRequested);
    EXPECT_EQ(Read(chain.OnVerdict(ReplyVerdict::EntryReported, entry)), expected);

    const ChainActions end = chain.OnVerdict(ReplyVerdict::ExternalAddressGiven, Address("11.22.33.44"));
    EXPECT_EQ(Read(end), (Lines{"external address 11.22.33.44", std::string(LogText::kExternalAddress) + "11.22.33.44",
                                "end ok granted 8080"}));
    const GrantedMapping& granted = EndOf(end)->granted;
    EXPECT_EQ(granted.strInternalAddress, kPc);
    EXPECT_EQ(granted.nInternalPort, 8080u);
    EXPECT_EQ(granted.nLeaseSeconds, 1800u);
    EXPECT_EQ(granted.nLeaseAsked, 3600u);
    EXPECT_EQ(granted.strExternalAddress, "11.22.33.44");
    EXPECT_EQ(granted.nUnread, MappingUnread::None);
    EXPECT_EQ(chain.Step(), ChainStep::Idle);
}

// Each refusal along the map, and what it leaves: a refused delete goes on to the add; once
// the add was accepted, what follows failing still ends the map as made.
TEST(UpnpChainTest, MapRefusals)
{
    const struct {
        const char* pszName;
        // The happy verdicts fed first, after the delete's "no old mapping".
        std::vector<ReplyVerdict> before;
        ReplyVerdict nRefusal;
        ChainReply reply;
        Lines expected;
        MappingUnread nUnread;
    } cases[] = {
        {"delete refused", {}, ReplyVerdict::DeleteRefused, Fault(501, "Action Failed"), {}, MappingUnread::None},
        {"add refused", {}, ReplyVerdict::MappingFailed, Fault(501, "Action Failed"),
         {LogText::kMappingFailed, RouterError(501, "Action Failed").GetString(), "end failed"}, MappingUnread::None},
        {"look-up refused", {ReplyVerdict::MappingAdded}, ReplyVerdict::LookUpFailed, Fault(501),
         {LogText::kLookUpFailed, RouterError(501).GetString(), LogText::kMadeLeaseUnread, "end ok granted 8080"},
         MappingUnread::Lease},
        // Right after the add, "no such entry" says the router did not keep it.
        {"look-up finds nothing", {ReplyVerdict::MappingAdded}, ReplyVerdict::LookUpFailed, Fault(714),
         {LogText::kLookUpFailed, RouterError(714).GetString(), LogText::kAddNotHeld, "end failed"},
         MappingUnread::None},
        {"look-up refused M-POST", {ReplyVerdict::MappingAdded}, ReplyVerdict::RefusedMPost, kNothing,
         {LogText::kMPostRefused, LogText::kMadeLeaseUnread, "end ok granted 8080"}, MappingUnread::Lease},
        {"external address refused", {ReplyVerdict::MappingAdded, ReplyVerdict::EntryReported},
         ReplyVerdict::ExternalAddressNotGiven, Fault(501),
         {LogText::kExternalAddressNotGiven, RouterError(501).GetString(), "end ok granted 8080"},
         MappingUnread::ExternalAddress},
        {"add refused M-POST", {}, ReplyVerdict::RefusedMPost, kNothing, {LogText::kMPostRefused, "end failed"},
         MappingUnread::None},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszName);
        CUpnpChain chain;
        chain.Map(Request());
        chain.OnDescribed(kServiceType, kPc, "");
        // A router that cannot answer the look-up: the delete's refusal is its own word.
        chain.OnVerdict(ReplyVerdict::LookUpFailed, Fault(test.nRefusal == ReplyVerdict::DeleteRefused ? 401 : 714));
        if (test.nRefusal == ReplyVerdict::DeleteRefused) {
            EXPECT_EQ(Read(chain.OnVerdict(test.nRefusal, test.reply)),
                      (Lines{RouterError(501, "Action Failed").GetString(), "send Add", LogText::kAddRequested}));
            continue;
        }
        chain.OnVerdict(ReplyVerdict::NoOldMapping, kNothing);
        for (const ReplyVerdict nVerdict : test.before)
            chain.OnVerdict(nVerdict, Entry(kPc));
        const ChainActions actions = chain.OnVerdict(test.nRefusal, test.reply);
        EXPECT_EQ(Read(actions), test.expected);
        if (EndOf(actions)->bGranted) {
            EXPECT_EQ(EndOf(actions)->granted.nUnread, test.nUnread);
        }
    }
}

// A refusal without a UPnP fault says its HTTP status instead.
TEST(UpnpChainTest, RefusalWithoutFaultSaysItsStatus)
{
    MapChain chain;
    ChainReply reply;
    reply.strStatusLine = "Device Refused the Request (HTTP 500 Internal Server Error).";
    EXPECT_EQ(Read(chain->OnVerdict(ReplyVerdict::MappingFailed, reply)),
              (Lines{LogText::kMappingFailed, reply.strStatusLine.GetString(), "end failed"}));
}

// The lease retry: once, to the lease the refusal asks for; another refusal then ends it.
TEST(UpnpChainTest, LeaseRetry)
{
    const struct {
        unsigned nAsked;
        const char* pszService;
        int nCode;
        const char* pszRetry; // null: no retry
        unsigned nRetriedLease;
    } cases[] = {
        {3600, kServiceType, 725, LogText::kRetryPermanentLease, 0},
        {3600, kServiceType, 402, LogText::kRetryPermanentLease, 0},
        {3600, kIpV2ServiceType, 725, LogText::kRetryPermanentLease, 0},
        {0, kIpV2ServiceType, 402, LogText::kRetryOneWeekLease, CUpnpChain::kOneWeekSeconds},
        {0, kServiceType, 402, nullptr, 0},
        {0, kIpV2ServiceType, 725, nullptr, 0},
        {3600, kServiceType, 501, nullptr, 3600},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.nAsked << " " << test.pszService << " " << test.nCode);
        MapChain chain(Request(test.nAsked), test.pszService);
        const Lines refusal = Read(chain->OnVerdict(ReplyVerdict::MappingFailed, Fault(test.nCode)));
        if (!test.pszRetry) {
            EXPECT_EQ(refusal, (Lines{LogText::kMappingFailed, RouterError(test.nCode).GetString(), "end failed"}));
            continue;
        }
        EXPECT_EQ(refusal,
                  (Lines{RouterError(test.nCode).GetString(), test.pszRetry, "send Add", LogText::kAddRequested}));
        EXPECT_EQ(chain->Request().nLeaseSeconds, test.nRetriedLease);
        EXPECT_EQ(Read(chain->OnVerdict(ReplyVerdict::MappingFailed, Fault(test.nCode))),
                  (Lines{LogText::kMappingFailed, RouterError(test.nCode).GetString(), "end failed"}));
    }
}

// 718: the look-up names the PC holding the public port; without --any-port the map ends
// with the front end's hint, and a look-up that finds nobody ends it in silence.
TEST(UpnpChainTest, HeldPortNamesItsHolder)
{
    MappingRequest request = Request();
    request.strConflictHint = LogText::kAnyPortHintCli;
    MapChain chain(request);
    EXPECT_EQ(Read(chain->OnVerdict(ReplyVerdict::MappingFailed, Fault(718))),
              (Lines{LogText::kMappingFailed, RouterError(718).GetString(), "send HolderLookUp",
                     LogText::kLookUpRequested}));
    EXPECT_EQ(Read(chain->OnResendAsMPost()), (Lines{"send HolderLookUp M-POST", LogText::kLookUpRequested}));
    EXPECT_EQ(Read(chain->OnVerdict(ReplyVerdict::EntryReported, Entry(kOtherPc))),
              (Lines{"Port 8080 Is Forwarded to 10.0.0.9 Already.", LogText::kAnyPortHintCli, "end failed"}));

    MapChain nobody(request);
    nobody->OnVerdict(ReplyVerdict::MappingFailed, Fault(718));
    EXPECT_EQ(Read(nobody->OnVerdict(ReplyVerdict::LookUpFailed, Fault(714))), (Lines{"end failed"}));
    // Nothing was made: the deadline finds nothing to end.
    EXPECT_TRUE(nobody->EndIfMade().empty());
}

// --any-port over IGD v1: the ports above the held one in turn, at most kMostPortTries.
TEST(UpnpChainTest, AnyPortTriesThePortsAboveOnIgdV1)
{
    MappingRequest request = Request();
    request.bAnyPort = true;
    MapChain chain(request);
    chain->OnVerdict(ReplyVerdict::MappingFailed, Fault(718));
    EXPECT_EQ(Read(chain->OnVerdict(ReplyVerdict::EntryReported, Entry(kOtherPc))),
              (Lines{"Port 8080 Is Forwarded to 10.0.0.9 Already.", "Trying Public Port 8081...", "send Add",
                     LogText::kAddRequested}));
    // Held again: no second look-up, the next port.
    EXPECT_EQ(Read(chain->OnVerdict(ReplyVerdict::MappingFailed, Fault(718))),
              (Lines{LogText::kMappingFailed, RouterError(718).GetString(), "Trying Public Port 8082...", "send Add",
                     LogText::kAddRequested}));
    EXPECT_EQ(Read(chain->OnVerdict(ReplyVerdict::MappingAdded, kNothing)),
              (Lines{LogText::kMappingAdded, "Got Public Port 8082.", "send LookUp", LogText::kLookUpRequested}));
    const Lines lookedUp = Read(chain->OnVerdict(ReplyVerdict::EntryReported, Entry(kPc)));
    ASSERT_GE(lookedUp.size(), 2u);
    EXPECT_EQ(lookedUp[1], "Public Port 8082 Is Forwarded to Port 8080.");
    const ChainActions end = chain->OnVerdict(ReplyVerdict::ExternalAddressGiven, Address("11.22.33.44"));
    EXPECT_EQ(EndOf(end)->granted.nExternalPort, 8082u);
    EXPECT_EQ(EndOf(end)->granted.nInternalPort, 8080u);

    MapChain full(request);
    full->OnVerdict(ReplyVerdict::MappingFailed, Fault(718));
    full->OnVerdict(ReplyVerdict::EntryReported, Entry(kOtherPc));
    for (unsigned n = 1; n < CUpnpChain::kMostPortTries; ++n)
        full->OnVerdict(ReplyVerdict::MappingFailed, Fault(718));
    EXPECT_EQ(Read(full->OnVerdict(ReplyVerdict::MappingFailed, Fault(718))),
              (Lines{LogText::kMappingFailed, RouterError(718).GetString(), "No Free Public Port From 8081 to 8096.",
                     "end failed"}));

    // The last port there is: nothing above it to try.
    MappingRequest top = request;
    top.nExternalPort = 65535;
    MapChain last(top);
    last->OnVerdict(ReplyVerdict::MappingFailed, Fault(718));
    EXPECT_EQ(Read(last->OnVerdict(ReplyVerdict::EntryReported, Entry(kOtherPc))),
              (Lines{"Port 65535 Is Forwarded to 10.0.0.9 Already.", "No Free Public Port From 65536 to 65535.",
                     "end failed"}));
}

// --any-port over IGD v2: AddAnyPortMapping, and the port the router reserved is the one
// granted; a reserved port out of range leaves the one asked for.
TEST(UpnpChainTest, AnyPortLetsIgdV2Choose)
{
    const struct {
        const char* pszReserved;
        unsigned nGranted;
    } cases[] = {{"40000", 40000}, {"0", 8080}, {"70000", 8080}, {"", 8080}};
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszReserved);
        MappingRequest request = Request();
        request.bAnyPort = true;
        MapChain chain(request, kIpV2ServiceType);
        chain->OnVerdict(ReplyVerdict::MappingFailed, Fault(718));
        EXPECT_EQ(Read(chain->OnVerdict(ReplyVerdict::EntryReported, Entry(kOtherPc))),
                  (Lines{"Port 8080 Is Forwarded to 10.0.0.9 Already.", LogText::kRouterChoosesPort, "send AddAny",
                         LogText::kAddRequested}));
        // Not sent again in the M-POST form, and a close leaves it to the deadline.
        EXPECT_TRUE(chain->OnResendAsMPost().empty());
        EXPECT_TRUE(chain->OnClosed(LogText::kDeviceClosed).empty());
        ChainReply reply;
        reply.strReservedPort = test.pszReserved;
        EXPECT_EQ(Read(chain->OnVerdict(ReplyVerdict::MappingAdded, reply)),
                  (Lines{LogText::kMappingAdded, "Got Public Port " + std::to_string(test.nGranted) + ".",
                         "send LookUp", LogText::kLookUpRequested}));
        EXPECT_EQ(chain->Request().ExternalPort(), test.nGranted);
    }

    // A 718 to AddAnyPortMapping itself is a plain refusal.
    MappingRequest request = Request();
    request.bAnyPort = true;
    MapChain chain(request, kIpV2ServiceType);
    chain->OnVerdict(ReplyVerdict::MappingFailed, Fault(718));
    chain->OnVerdict(ReplyVerdict::EntryReported, Entry(kOtherPc));
    EXPECT_EQ(Read(chain->OnVerdict(ReplyVerdict::MappingFailed, Fault(718))),
              (Lines{LogText::kMappingFailed, RouterError(718).GetString(), "end failed"}));
}

// The device closing the connection before a reply was acted upon, at each step of a map.
TEST(UpnpChainTest, MapClosedAtEachStep)
{
    const std::string closed = LogText::kDeviceClosed;
    {
        CUpnpChain chain;
        chain.Map(Request());
        chain.OnDescribed(kServiceType, kPc, "");
        chain.OnVerdict(ReplyVerdict::LookUpFailed, Fault(714));
        EXPECT_EQ(Read(chain.OnClosed(LogText::kDeviceClosed)), (Lines{closed, "end failed"}));
    }
    MapChain chain;
    EXPECT_EQ(Read(chain->OnClosed(LogText::kDeviceClosed)),
              (Lines{closed, "send LookUpAfterClose", LogText::kLookUpRequested}));
    // The look-up tells whether the add was made; until it says so, nothing is.
    EXPECT_TRUE(chain->EndIfMade().empty());
    EXPECT_EQ(Read(chain->OnClosed(LogText::kDeviceClosed)), (Lines{closed, "end failed"}));

    MapChain found;
    found->OnClosed(LogText::kDeviceClosed);
    found->OnVerdict(ReplyVerdict::EntryReported, Entry(kPc));
    EXPECT_EQ(found->Step(), ChainStep::ExternalAddress);
    const ChainActions end = found->OnClosed(LogText::kDeviceClosed);
    EXPECT_EQ(Read(end), (Lines{LogText::kExternalAddressNotGiven, "end ok granted 8080"}));
    EXPECT_EQ(EndOf(end)->granted.nUnread, MappingUnread::ExternalAddress);
}

// The answer deadline and a failed exchange after the add was accepted: the forwarding stands.
TEST(UpnpChainTest, MadeMapEndsAtTheDeadlineOrAFailure)
{
    MapChain lookUp(Request(3600));
    lookUp->OnVerdict(ReplyVerdict::MappingAdded, kNothing);
    const ChainActions end = lookUp->EndIfMade();
    EXPECT_EQ(Read(end), (Lines{LogText::kMadeLeaseUnread, "end ok granted 8080"}));
    EXPECT_EQ(EndOf(end)->granted.nLeaseSeconds, 3600u);
    EXPECT_EQ(EndOf(end)->granted.nUnread, MappingUnread::Lease);
    EXPECT_TRUE(lookUp->EndIfMade().empty());

    MapChain address;
    address->OnVerdict(ReplyVerdict::MappingAdded, kNothing);
    address->OnVerdict(ReplyVerdict::EntryReported, Entry(kPc));
    EXPECT_EQ(Read(address->OnFailed(false)), (Lines{LogText::kMadeExternalAddressUnread, "end ok granted 8080"}));

    MapChain adding;
    EXPECT_TRUE(adding->EndIfMade().empty());
    EXPECT_EQ(Read(adding->OnFailed(false)), (Lines{"end failed"}));

    // A reply that could not be read ends even a made map as failed.
    MapChain malformed;
    malformed->OnVerdict(ReplyVerdict::MappingAdded, kNothing);
    EXPECT_EQ(Read(malformed->OnFailed(true)), (Lines{"end failed"}));

    // Stopped in silence: nothing is left to end.
    MapChain stopped;
    stopped->OnVerdict(ReplyVerdict::MappingAdded, kNothing);
    stopped->Stop();
    EXPECT_TRUE(stopped->EndIfMade().empty());
}

// An address that is not public is said; a map points to the PC's public IPv6 address, a
// check only reports.
TEST(UpnpChainTest, PrivateExternalAddress)
{
    MapChain map;
    map->OnVerdict(ReplyVerdict::MappingAdded, kNothing);
    map->OnVerdict(ReplyVerdict::EntryReported, Entry(kPc));
    EXPECT_EQ(Read(map->OnVerdict(ReplyVerdict::ExternalAddressGiven, Address("100.64.0.7"))),
              (Lines{"external address 100.64.0.7", std::string(LogText::kExternalAddress) + "100.64.0.7",
                     LogText::kExternalAddressNotPublic, "point to IPv6", "end ok granted 8080"}));

    CUpnpChain check;
    check.Check();
    EXPECT_EQ(Read(check.OnDescribed(kServiceType, kPc, "")),
              (Lines{"send ExternalAddress", LogText::kExternalAddressRequested}));
    EXPECT_EQ(Read(check.OnVerdict(ReplyVerdict::ExternalAddressGiven, Address("192.168.1.1"))),
              (Lines{"external address 192.168.1.1", std::string(LogText::kExternalAddress) + "192.168.1.1",
                     LogText::kExternalAddressNotPublic, "end ok"}));
}

// An unmap and a release end once the mapping is gone, whichever way the router says so.
TEST(UpnpChainTest, RemovalEndsWithTheDelete)
{
    const struct {
        ReplyVerdict nVerdict;
        ChainReply reply;
        Lines expected;
    } cases[] = {
        {ReplyVerdict::OldMappingDeleted, kNothing, {LogText::kOldMappingDeleted, "end ok"}},
        {ReplyVerdict::NoOldMapping, kNothing, {LogText::kNoOldMapping, "end ok"}},
        {ReplyVerdict::DeleteRefused, Fault(606), {RouterError(606).GetString(), "end failed"}},
        {ReplyVerdict::RefusedMPost, kNothing, {LogText::kMPostRefused, "end failed"}},
    };
    for (const auto& test : cases) {
        CUpnpChain unmap;
        MappingRequest request = Request();
        request.nPort = 9000;
        request.bTcp = false;
        unmap.Unmap(request);
        EXPECT_EQ(Read(unmap.OnDescribed(kServiceType, kPc, "")), (Lines{"send LookBefore"}));
        EXPECT_EQ(Read(unmap.OnVerdict(ReplyVerdict::EntryReported, Entry(kPc))),
                  (Lines{"send Delete", LogText::kDeleteRequested}));
        EXPECT_EQ(unmap.Request().ExternalPort(), 9000u);
        EXPECT_FALSE(unmap.Request().bTcp);
        EXPECT_EQ(Read(unmap.OnVerdict(test.nVerdict, test.reply)), test.expected);

        CUpnpChain release;
        EXPECT_EQ(Read(release.Release(Request(), Grant(), kPc)), (Lines{"send Delete", LogText::kDeleteRequested}));
        EXPECT_EQ(Read(release.OnVerdict(test.nVerdict, test.reply)), test.expected);
    }
    CUpnpChain unmap;
    unmap.Unmap(Request());
    unmap.OnDescribed(kServiceType, kPc, "");
    unmap.OnVerdict(ReplyVerdict::LookUpFailed, Fault(401));
    EXPECT_EQ(Read(unmap.OnResendAsMPost()), (Lines{"send Delete M-POST", LogText::kDeleteRequested}));
    EXPECT_EQ(Read(unmap.OnClosed("Device Refused the Request (HTTP 404 Not Found).")),
              (Lines{"Device Refused the Request (HTTP 404 Not Found).", "end failed"}));
}

// A listing asks index after index until the router says there is no more, or closes.
TEST(UpnpChainTest, ListingToItsEnd)
{
    CUpnpChain chain;
    chain.List();
    EXPECT_EQ(Read(chain.OnDescribed(kServiceType, kPc, "uuid:router")),
              (Lines{"send ListEntry", LogText::kListRequested, "described uuid:router"}));
    const ChainReply first = Entry(kPc);
    EXPECT_EQ(Read(chain.OnVerdict(ReplyVerdict::EntryReported, first)),
              (Lines{FormatGenericReport(0, first.entry).GetString(), "listed 10.0.0.2", LogText::kNextEntryRequested,
                     "send ListEntry"}));
    EXPECT_EQ(chain.ListIndex(), 1u);
    EXPECT_EQ(Read(chain.OnResendAsMPost()), (Lines{"send ListEntry M-POST"}));
    const ChainReply second = Entry(kOtherPc);
    EXPECT_EQ(Read(chain.OnVerdict(ReplyVerdict::EntryReported, second))[0],
              FormatGenericReport(1, second.entry).GetString());
    EXPECT_EQ(Read(chain.OnVerdict(ReplyVerdict::ListEnded, Fault(713))), (Lines{LogText::kEndOfList, "end ok"}));
    EXPECT_EQ(chain.ListIndex(), 2u);
}

// The fault that ends a listing: past its first entry any fault; at index 0 only "no entry
// there" (713, 714, or no code), else the router's error is said and the listing fails.
TEST(UpnpChainTest, ListingEnds)
{
    const struct {
        unsigned nEntries;
        int nCode;
        bool bSucceeded;
    } cases[] = {
        {0, 713, true}, {0, 714, true}, {0, 0, true}, {0, 501, false}, {0, 606, false}, {2, 501, true}, {1, 606, true},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(testing::Message() << test.nEntries << " " << test.nCode);
        CUpnpChain chain;
        chain.List();
        chain.OnDescribed(kServiceType, kPc, "");
        for (unsigned n = 0; n < test.nEntries; ++n)
            chain.OnVerdict(ReplyVerdict::EntryReported, Entry(kPc));
        const Lines end = Read(chain.OnVerdict(ReplyVerdict::ListEnded, Fault(test.nCode)));
        if (test.bSucceeded)
            EXPECT_EQ(end, (Lines{LogText::kEndOfList, "end ok"}));
        else
            EXPECT_EQ(end, (Lines{LogText::kEndOfList, RouterError(test.nCode).GetString(), "end failed"}));
    }

    CUpnpChain closed;
    closed.List();
    closed.OnDescribed(kServiceType, kPc, "");
    EXPECT_EQ(Read(closed.OnClosed(LogText::kDeviceClosed)),
              (Lines{LogText::kDeviceClosed, LogText::kEndOfList, "end ok"}));
}

// A device answering every index: the listing ends at the last index the wire can name.
TEST(UpnpChainTest, ListingEndsAtTheLastIndex)
{
    CUpnpChain chain;
    chain.List();
    chain.OnDescribed(kServiceType, kPc, "");
    const ChainReply entry = Entry(kPc);
    for (unsigned n = 0; n < CUpnpChain::kLastListIndex; ++n)
        chain.OnVerdict(ReplyVerdict::EntryReported, entry);
    EXPECT_EQ(chain.ListIndex(), CUpnpChain::kLastListIndex);
    EXPECT_EQ(Read(chain.OnVerdict(ReplyVerdict::EntryReported, entry)),
              (Lines{FormatGenericReport(CUpnpChain::kLastListIndex, entry.entry).GetString(), "listed 10.0.0.2",
                     LogText::kEndOfList, "end ok"}));
}

// A whole-table listing's page: the document read complete, with entries of public port and
// protocol given.
ChainReply Page(std::vector<std::pair<const char*, const char*>> entries, bool bComplete = true)
{
    ChainReply reply;
    reply.bListingComplete = bComplete;
    for (const auto& [pszPort, pszProtocol] : entries) {
        PortMappingEntry entry = Entry(kPc).entry;
        entry.strExternalPort = pszPort;
        entry.strProtocol = pszProtocol;
        entry.strDescription = CString("port ") + pszPort;
        reply.listing.push_back(entry);
    }
    return reply;
}

// "send ListPage TCP from 8082", or what the chain's Read says for any other send.
std::string PageAsked(const CUpnpChain& chain, const ChainActions& actions)
{
    const Lines lines = Read(actions);
    if (lines.size() != 1 || lines[0] != "send ListPage")
        return testing::PrintToString(lines);
    return std::string("send ListPage ") + (chain.ListingTcp() ? "TCP" : "UDP") + " from " +
           std::to_string(chain.ListingStartPort());
}

CUpnpChain ListingAtIgdV2()
{
    CUpnpChain chain;
    chain.List();
    chain.OnDescribed(kIpV2ServiceType, kPc, "");
    return chain;
}

// IGD v2: each protocol's table a page at a time, from the port after the last one listed
// until a page lists none; then every entry is told as the walk tells it, numbered from 0,
// without the walk's request lines, and the listing ends as the walk does.
TEST(UpnpChainTest, WholeTableListingOnIgdV2)
{
    CUpnpChain chain;
    chain.List();
    EXPECT_EQ(Read(chain.OnDescribed(kIpV2ServiceType, kPc, "uuid:router")),
              (Lines{"send ListPage", LogText::kListRequested, "described uuid:router"}));
    EXPECT_TRUE(chain.ListingTcp());
    EXPECT_EQ(chain.ListingStartPort(), 0u);
    EXPECT_EQ(Read(chain.OnResendAsMPost()), (Lines{"send ListPage M-POST"}));
    // Capped at two by the router.
    const ChainReply capped = Page({{"3074", "TCP"}, {"8081", "TCP"}});
    EXPECT_EQ(PageAsked(chain, chain.OnVerdict(ReplyVerdict::PortListingGiven, capped)), "send ListPage TCP from 8082");
    EXPECT_EQ(PageAsked(chain, chain.OnVerdict(ReplyVerdict::PortListingGiven, Page({{"9000", "TCP"}}))),
              "send ListPage TCP from 9001");
    EXPECT_EQ(PageAsked(chain, chain.OnVerdict(ReplyVerdict::PortListingGiven, Page({}))), "send ListPage UDP from 0");
    const Lines end = Read(chain.OnVerdict(ReplyVerdict::PortListingGiven, Page({{"65535", "UDP"}})));
    Lines expected;
    const std::pair<const char*, const char*> told[] = {
        {"3074", "TCP"}, {"8081", "TCP"}, {"9000", "TCP"}, {"65535", "UDP"}};
    unsigned nIndex = 0;
    for (const auto& entry : told) {
        expected.push_back(FormatGenericReport(nIndex++, Page({entry}).listing[0]).GetString());
        expected.push_back("listed 10.0.0.2");
    }
    expected.push_back(LogText::kEndOfList);
    expected.push_back("end ok");
    EXPECT_EQ(end, expected);
    EXPECT_EQ(chain.ListIndex(), 4u);

    // Only a connection service of version 2 or later has the listing.
    const char* walking[] = {kServiceType, kPppServiceType, "urn:dslforum-org:service:WANIPConnection:1"};
    for (const char* pszService : walking) {
        CUpnpChain v1;
        v1.List();
        EXPECT_EQ(Read(v1.OnDescribed(pszService, kPc, "")), (Lines{"send ListEntry", LogText::kListRequested}));
    }
}

// What a page counts: the protocol asked for, in any letter case, and public ports from the
// one asked for on, each a plain number. A router that ignores the range or the protocol
// lists nothing twice, and a page that moves nothing on ends the protocol.
TEST(UpnpChainTest, WholeTableListingPages)
{
    const struct {
        const char* pszWhat;
        std::vector<std::pair<const char*, const char*>> second;
        const char* pszAsked;
        unsigned nTold;
    } cases[] = {
        {"the next page", {{"20", "tcp"}, {"15", "TCP"}}, "send ListPage TCP from 21", 4},
        {"the first page again", {{"5", "TCP"}, {"10", "TCP"}}, "send ListPage UDP from 0", 2},
        {"the other protocol", {{"30", "UDP"}}, "send ListPage UDP from 0", 2},
        {"ports that are no number", {{"", "TCP"}, {"+30", "TCP"}, {"30x", "TCP"}, {"65536", "TCP"}, {"012345", "TCP"}},
         "send ListPage UDP from 0", 2},
        {"the last port", {{"65535", "TCP"}}, "send ListPage UDP from 0", 3},
        {"one port again, from another remote host", {{"11", "TCP"}, {"11", "TCP"}}, "send ListPage TCP from 12", 4},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszWhat);
        CUpnpChain chain = ListingAtIgdV2();
        const ChainReply first = Page({{"5", "TCP"}, {"10", "TCP"}});
        ASSERT_EQ(PageAsked(chain, chain.OnVerdict(ReplyVerdict::PortListingGiven, first)),
                  "send ListPage TCP from 11");
        EXPECT_EQ(PageAsked(chain, chain.OnVerdict(ReplyVerdict::PortListingGiven, Page(test.second))), test.pszAsked);
        if (chain.ListingTcp())
            chain.OnVerdict(ReplyVerdict::PortListingGiven, Page({}));
        const Lines end = Read(chain.OnVerdict(ReplyVerdict::PortListingGiven, Page({})));
        EXPECT_EQ(end.size(), 2 * test.nTold + 2);
        EXPECT_EQ(end.back(), "end ok");
    }
}

// A router without the listing, or one that breaks it off, is walked from index 0, the
// listing's entries dropped, without another request line; 730 (or 714) says a protocol
// has no mapping in the range, so the next one is asked.
TEST(UpnpChainTest, WholeTableListingFallsBackToTheWalk)
{
    enum class Event { Verdict, Closed, Malformed };
    const struct {
        const char* pszWhat;
        Event nEvent;
        ReplyVerdict verdict;
        ChainReply reply;
    } cases[] = {
        {"no such action", Event::Verdict, ReplyVerdict::PortListingRefused, Fault(401)},
        {"not allowed", Event::Verdict, ReplyVerdict::PortListingRefused, Fault(606)},
        {"refused without a fault", Event::Verdict, ReplyVerdict::PortListingRefused, kNothing},
        {"a document cut short", Event::Verdict, ReplyVerdict::PortListingGiven, Page({{"20", "TCP"}}, false)},
        {"the device closed", Event::Closed, ReplyVerdict::Wait, kNothing},
        {"a reply the reader could not take", Event::Malformed, ReplyVerdict::Wait, kNothing},
    };
    for (const bool bLaterPage : {false, true}) {
        for (const auto& test : cases) {
            SCOPED_TRACE(testing::Message() << test.pszWhat << (bLaterPage ? ", on a later page" : ""));
            CUpnpChain chain = ListingAtIgdV2();
            if (bLaterPage) {
                chain.OnVerdict(ReplyVerdict::PortListingGiven, Page({{"10", "TCP"}}));
                chain.OnVerdict(ReplyVerdict::PortListingGiven, Page({}));
                ASSERT_FALSE(chain.ListingTcp());
            }
            const ChainActions actions = test.nEvent == Event::Verdict ? chain.OnVerdict(test.verdict, test.reply)
                                         : test.nEvent == Event::Closed ? chain.OnClosed(LogText::kDeviceClosed)
                                                                        : chain.OnFailed(true);
            EXPECT_EQ(Read(actions), (Lines{"send ListEntry"}));
            EXPECT_EQ(chain.ListIndex(), 0u);
            const ChainReply first = Entry(kOtherPc);
            EXPECT_EQ(Read(chain.OnVerdict(ReplyVerdict::EntryReported, first)),
                      (Lines{FormatGenericReport(0, first.entry).GetString(), "listed 10.0.0.9",
                             LogText::kNextEntryRequested, "send ListEntry"}));
            EXPECT_EQ(Read(chain.OnVerdict(ReplyVerdict::ListEnded, Fault(713))),
                      (Lines{LogText::kEndOfList, "end ok"}));
        }
    }

    for (const int nCode : {730, 714}) {
        CUpnpChain chain = ListingAtIgdV2();
        EXPECT_EQ(PageAsked(chain, chain.OnVerdict(ReplyVerdict::PortListingRefused, Fault(nCode))),
                  "send ListPage UDP from 0");
        const Lines end = Read(chain.OnVerdict(ReplyVerdict::PortListingGiven, Page({{"3074", "UDP"}})));
        ASSERT_EQ(end.size(), 1u) << "another UDP page";
        EXPECT_EQ(Read(chain.OnVerdict(ReplyVerdict::PortListingRefused, Fault(nCode))).back(), "end ok");
    }

    // A connection that fails ends the listing as it ends the walk.
    CUpnpChain failed = ListingAtIgdV2();
    EXPECT_EQ(Read(failed.OnFailed(false)), (Lines{"end failed"}));
}

// On a daemon that overruns on a long range, the first page waits until the table is known
// to be no longer than a range may be: no entry at index 128. Any other answer walks.
TEST(UpnpChainTest, WholeTableListingOnADaemonThatOverruns)
{
    CUpnpChain chain;
    chain.List();
    EXPECT_EQ(Read(chain.OnDescribed(kIpV2ServiceType, kPc, "", kEarlyDaemon)),
              (Lines{"send ListSizeProbe", LogText::kListRequested}));
    EXPECT_EQ(chain.ListIndex(), 128u);
    EXPECT_EQ(Read(chain.OnResendAsMPost()), (Lines{"send ListSizeProbe M-POST"}));
    for (const int nCode : {713, 714, 0}) {
        CUpnpChain shortTable;
        shortTable.List();
        shortTable.OnDescribed(kIpV2ServiceType, kPc, "", kEarlyDaemon);
        EXPECT_EQ(PageAsked(shortTable, shortTable.OnVerdict(ReplyVerdict::ListEnded, Fault(nCode))),
                  "send ListPage TCP from 0");
        // This daemon's page holds the whole range: one page a protocol.
        EXPECT_EQ(PageAsked(shortTable, shortTable.OnVerdict(ReplyVerdict::PortListingGiven, Page({{"80", "TCP"}}))),
                  "send ListPage UDP from 0");
        const Lines end = Read(shortTable.OnVerdict(ReplyVerdict::PortListingGiven, Page({{"3074", "UDP"}})));
        EXPECT_EQ(end[0], FormatGenericReport(0, Page({{"80", "TCP"}}).listing[0]).GetString());
        EXPECT_EQ(end.back(), "end ok");
    }

    enum class Event { Entry, Fault, Closed, Malformed };
    for (const Event nEvent : {Event::Entry, Event::Fault, Event::Closed, Event::Malformed}) {
        SCOPED_TRACE(static_cast<int>(nEvent));
        CUpnpChain walked;
        walked.List();
        walked.OnDescribed(kIpV2ServiceType, kPc, "", kEarlyDaemon);
        ChainActions actions;
        switch (nEvent) {
        case Event::Entry: actions = walked.OnVerdict(ReplyVerdict::EntryReported, Entry(kPc)); break;
        case Event::Fault: actions = walked.OnVerdict(ReplyVerdict::ListEnded, Fault(501)); break;
        case Event::Closed: actions = walked.OnClosed(LogText::kDeviceClosed); break;
        case Event::Malformed: actions = walked.OnFailed(true); break;
        }
        EXPECT_EQ(Read(actions), (Lines{"send ListEntry"}));
        EXPECT_EQ(walked.ListIndex(), 0u);
        EXPECT_EQ(Read(walked.OnVerdict(ReplyVerdict::EntryReported, Entry(kPc)))[0],
                  FormatGenericReport(0, Entry(kPc).entry).GetString());
    }

    // A classic router is walked whatever its daemon.
    CUpnpChain v1;
    v1.List();
    EXPECT_EQ(Read(v1.OnDescribed(kServiceType, kPc, "", kEarlyDaemon)), (Lines{"send ListEntry", LogText::kListRequested}));
    EXPECT_EQ(v1.ListIndex(), 0u);
}

// miniupnpd's page holds every mapping of the range up to the number asked, so one shorter
// than that is the last; a full one, or any other router's, asks for the next.
TEST(UpnpChainTest, WholeTableListingOnADaemonWithWholePages)
{
    CUpnpChain chain;
    chain.List();
    EXPECT_EQ(Read(chain.OnDescribed(kIpV2ServiceType, kPc, "", "Debian/13 UPnP/1.1 MiniUPnPd/2.3.7")),
              (Lines{"send ListPage", LogText::kListRequested}));
    std::vector<std::string> ports;
    for (unsigned n = 0; n < CUpnpChain::kListingPageEntries; ++n)
        ports.push_back(std::to_string(n + 1));
    std::vector<std::pair<const char*, const char*>> full;
    for (const std::string& port : ports)
        full.emplace_back(port.c_str(), "TCP");
    EXPECT_EQ(PageAsked(chain, chain.OnVerdict(ReplyVerdict::PortListingGiven, Page(full))),
              "send ListPage TCP from 1001");
    EXPECT_EQ(PageAsked(chain, chain.OnVerdict(ReplyVerdict::PortListingGiven, Page({{"2000", "TCP"}}))),
              "send ListPage UDP from 0");
    EXPECT_EQ(Read(chain.OnVerdict(ReplyVerdict::PortListingGiven, Page({}))).back(), "end ok");
}

// A router listing without end tells at most as many entries as the walk would.
TEST(UpnpChainTest, WholeTableListingEndsAtTheWalksLimit)
{
    CUpnpChain chain = ListingAtIgdV2();
    std::vector<std::string> ports;
    ChainActions actions;
    for (unsigned nPage = 0; nPage < 100 && chain.Step() == ChainStep::ListPage; ++nPage) {
        const std::string port = std::to_string(chain.ListingStartPort());
        actions = chain.OnVerdict(ReplyVerdict::PortListingGiven,
                                  Page(std::vector<std::pair<const char*, const char*>>(1000, {port.c_str(), "TCP"})));
    }
    ASSERT_EQ(chain.Step(), ChainStep::Idle);
    const Lines end = Read(actions);
    EXPECT_EQ(end.size(), 2 * (CUpnpChain::kLastListIndex + 1) + 2);
    EXPECT_EQ(end.back(), "end ok");
    EXPECT_EQ(end[end.size() - 2], LogText::kEndOfList);
    EXPECT_EQ(end[end.size() - 4].rfind("Device Response For Mapping At Index[65535]", 0), 0u);
}

// A renewal: look-up, add, the look-up that reads the lease, and one line when it succeeds.
TEST(UpnpChainTest, RenewalAsksForTheLeaseAgain)
{
    MappingRequest request = Request(3600);
    GrantedMapping granted = Grant();
    granted.nExternalPort = 8090;
    granted.strExternalAddress = "11.22.33.44";
    CUpnpChain chain;
    EXPECT_EQ(Read(chain.Renew(request, granted, kPc)), (Lines{"send RenewLookUp"}));
    EXPECT_EQ(chain.Request().ExternalPort(), 8090u);
    EXPECT_EQ(Read(chain.OnResendAsMPost()), (Lines{"send RenewLookUp M-POST"}));
    EXPECT_EQ(Read(chain.OnVerdict(ReplyVerdict::EntryReported, Entry(kPc, "1000"))), (Lines{"send RenewAdd"}));
    EXPECT_TRUE(chain.OnResendAsMPost().empty());
    EXPECT_EQ(Read(chain.OnVerdict(ReplyVerdict::MappingAdded, kNothing)), (Lines{"send RenewLeaseLookUp"}));
    const ChainActions end = chain.OnVerdict(ReplyVerdict::EntryReported, Entry(kPc, "3600"));
    EXPECT_EQ(Read(end), (Lines{FormatLeaseRenewed(3600).GetString(), "end ok granted 8090"}));
    EXPECT_EQ(EndOf(end)->granted.nLeaseSeconds, 3600u);
    EXPECT_EQ(EndOf(end)->granted.strExternalAddress, "11.22.33.44");
    // A renewal has no deadline's success: it is no map.
    EXPECT_TRUE(chain.EndIfMade().empty());
}

// What ends a renewal, and the mapping the router lost made anew.
TEST(UpnpChainTest, RenewalLostOrRefused)
{
    const std::string failed = LogText::kRenewalFailed;
    {
        CUpnpChain chain;
        chain.Renew(Request(3600), Grant(), kPc);
        EXPECT_EQ(Read(chain.OnVerdict(ReplyVerdict::LookUpFailed, Fault(714))),
                  (Lines{LogText::kMappingLost, "send RenewAdd"}));
        EXPECT_EQ(Read(chain.OnVerdict(ReplyVerdict::MappingFailed, Fault(718))),
                  (Lines{RouterError(718).GetString(), failed, "end failed"}));
    }
    {
        CUpnpChain chain;
        chain.Renew(Request(3600), Grant(), kPc);
        EXPECT_EQ(Read(chain.OnVerdict(ReplyVerdict::RefusedMPost, kNothing)), (Lines{failed, "end failed"}));
    }
    {
        CUpnpChain chain;
        chain.Renew(Request(3600), Grant(), kPc);
        chain.OnVerdict(ReplyVerdict::EntryReported, Entry(kPc));
        EXPECT_EQ(Read(chain.OnClosed(LogText::kDeviceClosed)), (Lines{LogText::kDeviceClosed, failed, "end failed"}));
    }
}

// The quiet check: the mapping in place ends it granting nothing; lost or held for another
// PC it is mapped again; held for this PC's former address, that one goes first.
TEST(UpnpChainTest, QuietCheck)
{
    const struct {
        const char* pszName;
        ReplyVerdict nVerdict;
        ChainReply reply;
        Lines expected;
    } cases[] = {
        {"in place", ReplyVerdict::EntryReported, Entry(kPc), {"end ok"}},
        {"lost", ReplyVerdict::LookUpFailed, Fault(714), {LogText::kMappingLost, "send RenewAdd"}},
        {"another PC", ReplyVerdict::EntryReported, Entry(kOtherPc), {LogText::kMappingLost, "send RenewAdd"}},
        {"former address", ReplyVerdict::EntryReported, Entry(kFormer), {"send RemoveReplaced"}},
        {"refused", ReplyVerdict::RefusedMPost, kNothing, {LogText::kRenewalFailed, "end failed"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszName);
        CUpnpChain chain;
        EXPECT_EQ(Read(chain.Verify(Request(3600), Grant(), kPc, kFormer)), (Lines{"send CheckLookUp"}));
        EXPECT_EQ(Read(chain.OnVerdict(test.nVerdict, test.reply)), test.expected);
    }

    // Without a former address, a mapping for another PC is simply lost.
    CUpnpChain plain;
    plain.Verify(Request(3600), Grant(), kPc, CString());
    EXPECT_EQ(Read(plain.OnVerdict(ReplyVerdict::EntryReported, Entry(""))),
              (Lines{LogText::kMappingLost, "send RenewAdd"}));

    // The former address's mapping removed, whatever the router says of it, then the renewal.
    for (const ReplyVerdict nVerdict :
         {ReplyVerdict::OldMappingDeleted, ReplyVerdict::NoOldMapping, ReplyVerdict::DeleteRefused}) {
        CUpnpChain chain;
        chain.Verify(Request(3600), Grant(), kPc, kFormer);
        chain.OnVerdict(ReplyVerdict::EntryReported, Entry(kFormer));
        EXPECT_EQ(Read(chain.OnResendAsMPost()), (Lines{"send RemoveReplaced M-POST"}));
        EXPECT_EQ(Read(chain.OnVerdict(nVerdict, Fault(nVerdict == ReplyVerdict::DeleteRefused ? 606 : 0))),
                  (Lines{"send RenewAdd"}));
        EXPECT_EQ(Read(chain.OnVerdict(ReplyVerdict::MappingAdded, kNothing)), (Lines{"send RenewLeaseLookUp"}));
        const ChainActions end = chain.OnVerdict(ReplyVerdict::EntryReported, Entry(kPc, "3600"));
        EXPECT_EQ(Read(end), (Lines{FormatLeaseRenewed(3600).GetString(), "end ok granted 8080"}));
        EXPECT_EQ(EndOf(end)->granted.strInternalAddress, kPc);
    }
    CUpnpChain chain;
    chain.Verify(Request(3600), Grant(), kPc, kFormer);
    chain.OnVerdict(ReplyVerdict::EntryReported, Entry(kFormer));
    EXPECT_EQ(Read(chain.OnVerdict(ReplyVerdict::RefusedMPost, kNothing)),
              (Lines{LogText::kRenewalFailed, "end failed"}));
}

// A 405 to the POST form: the request in flight goes out again as M-POST with its line;
// the adds are never sent so.
TEST(UpnpChainTest, MPostResend)
{
    const struct {
        std::vector<ReplyVerdict> before; // after the description
        Lines expected;
    } cases[] = {
        {{}, {"send LookBefore M-POST"}},
        {{ReplyVerdict::EntryReported}, {"send Delete M-POST", LogText::kDeleteRequested}},
        {{ReplyVerdict::EntryReported, ReplyVerdict::NoOldMapping}, {}},
        {{ReplyVerdict::EntryReported, ReplyVerdict::NoOldMapping, ReplyVerdict::MappingAdded},
         {"send LookUp M-POST", LogText::kLookUpRequested}},
        {{ReplyVerdict::EntryReported, ReplyVerdict::NoOldMapping, ReplyVerdict::MappingAdded,
          ReplyVerdict::EntryReported},
         {"send ExternalAddress M-POST", LogText::kExternalAddressRequested}},
    };
    for (const auto& test : cases) {
        CUpnpChain chain;
        chain.Map(Request());
        chain.OnDescribed(kServiceType, kPc, "");
        for (const ReplyVerdict nVerdict : test.before)
            chain.OnVerdict(nVerdict, Entry(kPc));
        const ChainStep nStep = chain.Step();
        EXPECT_EQ(Read(chain.OnResendAsMPost()), test.expected);
        EXPECT_EQ(chain.Step(), nStep);
    }
}

// The look before anything is deleted: whom the router forwards the public port to decides
// whether the delete goes out, what it says, and whether the command goes on at all.
TEST(UpnpChainTest, LookBeforeTheDelete)
{
    enum class Look { Verdict, Closed, Failed };
    const std::string otherPc = "Port 8080 Is Forwarded to 10.0.0.9 Already.";
    const Lines deleting{"send Delete", LogText::kDeleteRequested};
    const struct {
        const char* pszName;
        bool bUnmap;
        bool bForce;
        bool bAnyPort;
        Look nLook;
        ReplyVerdict nVerdict;
        ChainReply reply;
        Lines expected;
        const char* pszHolder;
        // The delete's success, said as the look found it: empty when nothing was deleted.
        const char* pszDeleted;
    } cases[] = {
        {"map, another PC", false, false, false, Look::Verdict, ReplyVerdict::EntryReported, Entry(kOtherPc),
         {otherPc, LogText::kAnyPortHintCli, "end failed"}, kOtherPc, nullptr},
        {"map --any-port, another PC", false, false, true, Look::Verdict, ReplyVerdict::EntryReported,
         Entry(kOtherPc), {otherPc, "Trying Public Port 8081...", "send Add", LogText::kAddRequested}, kOtherPc,
         nullptr},
        {"map, this PC", false, false, false, Look::Verdict, ReplyVerdict::EntryReported, Entry(kPc), deleting, "",
         LogText::kOldMappingDeleted},
        {"map, this PC, another description", false, false, false, Look::Verdict, ReplyVerdict::EntryReported,
         [] {
             ChainReply torrent = Entry(kPc);
             torrent.entry.strDescription = "Torrent\x1b";
             return torrent;
         }(),
         {"Port 8080 Is Forwarded to This PC for \"Torrent?\"; Replacing It.", "send Delete", LogText::kDeleteRequested},
         "", LogText::kOldMappingDeleted},
        {"map, nothing there", false, false, false, Look::Verdict, ReplyVerdict::LookUpFailed, Fault(714), deleting,
         "", LogText::kNoOldMapping},
        {"map, look-up unknown to the router", false, false, false, Look::Verdict, ReplyVerdict::LookUpFailed,
         Fault(401), deleting, "", LogText::kOldMappingDeleted},
        {"map, look-up not implemented", false, false, false, Look::Verdict, ReplyVerdict::LookUpFailed, Fault(602),
         deleting, "", LogText::kOldMappingDeleted},
        {"map, look-up refused in both forms", false, false, false, Look::Verdict, ReplyVerdict::RefusedMPost,
         kNothing, deleting, "", LogText::kOldMappingDeleted},
        {"map, look-up closed unanswered", false, false, false, Look::Closed, ReplyVerdict::Wait, kNothing, deleting,
         "", LogText::kOldMappingDeleted},
        {"map, look-up failed", false, false, false, Look::Failed, ReplyVerdict::Wait, kNothing, deleting, "",
         LogText::kOldMappingDeleted},
        {"unmap, another PC", true, false, false, Look::Verdict, ReplyVerdict::EntryReported, Entry(kOtherPc),
         {otherPc, LogText::kForceHintCli, "end failed"}, kOtherPc, nullptr},
        {"unmap --force, another PC", true, true, false, Look::Verdict, ReplyVerdict::EntryReported, Entry(kOtherPc),
         {"Port 8080 Is Forwarded to 10.0.0.9; Removing It as Asked.", "send Delete", LogText::kDeleteRequested},
         kOtherPc, LogText::kOldMappingDeleted},
        {"unmap, this PC, another description", true, false, false, Look::Verdict, ReplyVerdict::EntryReported,
         [] {
             ChainReply torrent = Entry(kPc);
             torrent.entry.strDescription = "Torrent";
             return torrent;
         }(),
         {"Port 8080 Is Forwarded to This PC for \"Torrent\"; Removing It.", "send Delete", LogText::kDeleteRequested},
         "", LogText::kOldMappingDeleted},
        {"unmap, nothing there", true, false, false, Look::Verdict, ReplyVerdict::LookUpFailed, Fault(714), deleting,
         "", LogText::kNoOldMapping},
        {"unmap, look-up not implemented", true, false, false, Look::Verdict, ReplyVerdict::LookUpFailed, Fault(602),
         deleting, "", LogText::kOldMappingDeleted},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszName);
        MappingRequest request = Request();
        request.bAnyPort = test.bAnyPort;
        request.bForce = test.bForce;
        request.strConflictHint = LogText::kAnyPortHintCli;
        request.strForceHint = LogText::kForceHintCli;
        CUpnpChain chain;
        if (test.bUnmap)
            chain.Unmap(request);
        else
            chain.Map(request);
        EXPECT_EQ(Read(chain.OnDescribed(kServiceType, kPc, "")), (Lines{"send LookBefore"}));
        // It says no line of its own, in either form.
        EXPECT_EQ(Read(chain.OnResendAsMPost()), (Lines{"send LookBefore M-POST"}));
        ChainActions actions;
        switch (test.nLook) {
        case Look::Verdict: actions = chain.OnVerdict(test.nVerdict, test.reply); break;
        case Look::Closed: actions = chain.OnClosed(LogText::kDeviceClosed); break;
        case Look::Failed: actions = chain.OnFailed(false); break;
        }
        EXPECT_EQ(Read(actions), test.expected);
        EXPECT_EQ(HolderOf(actions), test.pszHolder);
        if (!test.pszDeleted)
            continue;
        const Lines deleted = Read(chain.OnVerdict(ReplyVerdict::OldMappingDeleted, kNothing));
        ASSERT_FALSE(deleted.empty());
        EXPECT_EQ(deleted[0], test.pszDeleted);
        // An unmap ends with its delete.
        if (test.bUnmap) {
            EXPECT_EQ(deleted.back(), "end ok");
        }
    }
}

// What an unmap's look-up found is what it removes, with the public port and protocol the
// look-up's reply leaves out; a map, or an unmap that removes nothing, names none.
TEST(UpnpChainTest, AnUnmapsLookUpTellsWhatItRemoves)
{
    const auto removing = [](bool bUnmap, bool bForce, const char* pszClient) -> std::optional<PortMappingEntry> {
        MappingRequest request = Request();
        request.bForce = bForce;
        CUpnpChain chain;
        if (bUnmap)
            chain.Unmap(request);
        else
            chain.Map(request);
        chain.OnDescribed(kServiceType, kPc, "");
        for (const ChainAction& action : chain.OnVerdict(ReplyVerdict::EntryReported, Entry(pszClient, "0", "8000"))) {
            if (action.nKind == ChainAction::Kind::Removing)
                return action.entry;
        }
        return std::nullopt;
    };
    const std::optional<PortMappingEntry> own = removing(true, false, kPc);
    ASSERT_TRUE(own);
    EXPECT_EQ(own->strClient, kPc);
    EXPECT_EQ(own->strPort, "8000");
    EXPECT_EQ(own->strExternalPort, "8080");
    EXPECT_EQ(own->strProtocol, "TCP");
    EXPECT_EQ(removing(true, true, kOtherPc)->strClient, kOtherPc);
    EXPECT_FALSE(removing(true, false, kOtherPc));
    EXPECT_FALSE(removing(false, false, kPc));
}

// A delete the router refuses: where the look before found nothing, nothing was there to
// remove, and the unmap ends as "no mapping"; where it found one, the refusal stands.
TEST(UpnpChainTest, RefusedDeleteAfterTheLook)
{
    const struct {
        ChainReply look;
        Lines expected;
    } cases[] = {
        {Fault(714), {LogText::kNoOldMapping, "end ok"}},
        {Entry(kPc), {RouterError(606).GetString(), "end failed"}},
        {Fault(602), {RouterError(606).GetString(), "end failed"}},
    };
    for (const auto& test : cases) {
        CUpnpChain unmap;
        unmap.Unmap(Request());
        unmap.OnDescribed(kServiceType, kPc, "");
        const bool bFound = test.look.error.nCode == 0;
        unmap.OnVerdict(bFound ? ReplyVerdict::EntryReported : ReplyVerdict::LookUpFailed, test.look);
        EXPECT_EQ(Read(unmap.OnVerdict(ReplyVerdict::DeleteRefused, Fault(606))), test.expected);
    }
}

// Right after the add was accepted, a look-up that finds no such mapping, or another PC's,
// says the router does not hold it and fails the map; other failed reads leave it made.
TEST(UpnpChainTest, LookUpAfterTheAddBelievesTheRouter)
{
    MapChain nothing;
    nothing->OnVerdict(ReplyVerdict::MappingAdded, kNothing);
    EXPECT_EQ(Read(nothing->OnVerdict(ReplyVerdict::LookUpFailed, Fault(714))),
              (Lines{LogText::kLookUpFailed, RouterError(714).GetString(), LogText::kAddNotHeld, "end failed"}));
    EXPECT_TRUE(nothing->EndIfMade().empty());

    MapChain other;
    other->OnVerdict(ReplyVerdict::MappingAdded, kNothing);
    const ChainReply otherEntry = Entry(kOtherPc);
    const ChainActions actions = other->OnVerdict(ReplyVerdict::EntryReported, otherEntry);
    EXPECT_EQ(Read(actions),
              (Lines{FormatSpecificReport(otherEntry.entry).GetString(), LogText::kAddNotHeld, "end failed"}));
    EXPECT_EQ(HolderOf(actions), kOtherPc);

    // The device closed on the add: another PC's entry tells the add was not made.
    MapChain closed;
    closed->OnClosed(LogText::kDeviceClosed);
    EXPECT_EQ(Read(closed->OnVerdict(ReplyVerdict::EntryReported, otherEntry)),
              (Lines{FormatSpecificReport(otherEntry.entry).GetString(), "Port 8080 Is Forwarded to 10.0.0.9 Already.",
                     "end failed"}));
}

// An external address of 0.0.0.0, empty or no address: the router's connection looks down;
// no double-NAT warning, and the grant names no public address.
TEST(UpnpChainTest, NoExternalAddressSaysTheConnectionLooksDown)
{
    const struct {
        const char* pszAddress;
        Lines expected;
    } cases[] = {
        {"0.0.0.0", {"external address 0.0.0.0", std::string(LogText::kExternalAddress) + "0.0.0.0",
                     LogText::kConnectionLooksDown, "end ok granted 8080"}},
        {"", {"external address ", LogText::kConnectionLooksDown, "end ok granted 8080"}},
        {"down", {"external address down", std::string(LogText::kExternalAddress) + "down",
                  LogText::kConnectionLooksDown, "end ok granted 8080"}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszAddress);
        MapChain map;
        map->OnVerdict(ReplyVerdict::MappingAdded, kNothing);
        map->OnVerdict(ReplyVerdict::EntryReported, Entry(kPc));
        const ChainActions end = map->OnVerdict(ReplyVerdict::ExternalAddressGiven, Address(test.pszAddress));
        EXPECT_EQ(Read(end), test.expected);
        EXPECT_EQ(EndOf(end)->granted.strExternalAddress, "");
        EXPECT_EQ(EndOf(end)->granted.nUnread, MappingUnread::None);
    }
}
