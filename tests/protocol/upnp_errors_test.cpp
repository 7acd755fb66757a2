// The UPnP error of a SOAP fault and the line that tells the user what it means.
#include "protocol/soap_reply.h"
#include "protocol/upnp_errors.h"

#include <gtest/gtest.h>

namespace {

TEST(UpnpErrorsTest, ReadsCodeAndDescriptionAsDevicesWriteThem)
{
    const struct {
        const char* pszReply;
        int nCode;
        const char* pszDescription;
    } cases[] = {
        {"<UPnPError><errorCode>718</errorCode><errorDescription>ConflictInMappingEntry</errorDescription></UPnPError>",
         718, "ConflictInMappingEntry"},
        {"<m:UPnPError><m:errorCode> 606 </m:errorCode><m:errorDescription>\r\n Action not authorized\r\n"
         "</m:errorDescription></m:UPnPError>",
         606, "Action not authorized"},
        {"<ErrorCode>501</ErrorCode><ErrorDescription>A &amp; B</ErrorDescription>", 501, "A & B"},
        {"<errorCode>728</errorCode>", 728, ""},
        {"<errorCode></errorCode><errorDescription>x</errorDescription>", 0, ""},
        {"<errorCode>71x</errorCode>", 0, ""},
        {"<errorCode>-1</errorCode>", 0, ""},
        {"<errorCode>99999999999</errorCode>", 0, ""},
        {"<faultstring>UPnPError</faultstring>", 0, ""},
        {"<errorCode>714", 0, ""}, // not ended
        {"<errorCode>7<!-- -->14</errorCode>", 714, ""},
        {"<errorCode>&#55;14</errorCode>", 714, ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszReply);
        CSoapReply reply;
        reply.Feed(test.pszReply);
        const UpnpError error = ReadUpnpError(reply);
        EXPECT_EQ(error.nCode, test.nCode);
        EXPECT_EQ(error.strDescription, test.pszDescription);
    }
}

TEST(UpnpErrorsTest, FormatsTheRoutersWordsWithPlainOnes)
{
    const struct {
        int nCode;
        const char* pszDescription;
        const char* pszLine;
    } cases[] = {
        {718, "ConflictInMappingEntry",
         "Router Error 718 (ConflictInMappingEntry): The port is taken by another mapping, or the router maps ports "
         "only to the computer that asks; choose another port or this computer's own address."},
        // Without the router's own words the standard's name stands in.
        {728, "", "Router Error 728 (NoPortMapsAvailable): The router's mapping table is full; remove mappings that "
                  "are no longer needed and try again."},
        {899, "Vendor Specific", "Router Error 899 (Vendor Specific)."},
        {899, "", "Router Error 899."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.nCode);
        EXPECT_EQ(FormatRouterError(UpnpError{test.nCode, test.pszDescription}), test.pszLine);
    }
}

// Each code with the router's words left out, so the line shows which name the context
// knows: the firewall's codes mean nothing for a port mapping and the other way round, and
// 402 and 606 read differently for a pinhole.
TEST(UpnpErrorsTest, FormatsEachCodeInTheContextOfTheAction)
{
    const struct {
        int nCode;
        const char* pszPortMappingLine;
        const char* pszPinholeLine;
    } cases[] = {
        {401, "Router Error 401 (Invalid Action): The router does not offer this action.",
         "Router Error 401 (Invalid Action): The router does not offer this action."},
        {402, "Router Error 402 (Invalid Args): The router did not accept the values sent; check the port and the "
              "address.",
         "Router Error 402 (Invalid Args): The router did not accept the values sent; a pinhole's lease must be from "
         "1 to 86400 seconds."},
        {501, "Router Error 501 (Action Failed): The router could not carry out the request; try again, or restart "
              "the router.",
         "Router Error 501 (Action Failed): The router could not carry out the request; try again, or restart the "
         "router."},
        {606, "Router Error 606 (Action not authorized): The router does not allow this: its UPnP settings forbid "
              "it, or the mapping belongs to another computer.",
         "Router Error 606 (Action not authorized): The router opens pinholes only for the IPv6 address of the "
         "computer that asks, and many only for ports from 1024 up; choose this computer's own address."},
        {701, "Router Error 701.",
         "Router Error 701 (PinholeSpaceExhausted): The router's pinhole table is full; close pinholes that are no "
         "longer needed and try again."},
        {702, "Router Error 702.",
         "Router Error 702 (FirewallDisabled): The router's IPv6 firewall is off: it opens no pinholes, and none is "
         "needed."},
        {703, "Router Error 703.",
         "Router Error 703 (InboundPinholeNotAllowed): The router's IPv6 firewall allows no pinholes; turn them on "
         "in the router's settings."},
        {704, "Router Error 704.",
         "Router Error 704 (NoSuchEntry): The router holds no such pinhole; its lease may have ended."},
        {705, "Router Error 705.",
         "Router Error 705 (ProtocolNotSupported): The router cannot open a pinhole for this protocol."},
        {706, "Router Error 706.",
         "Router Error 706 (InternalPortWildcardingNotAllowed): The router needs a definite port for the pinhole."},
        {707, "Router Error 707.",
         "Router Error 707 (ProtocolWildcardingNotAllowed): The router needs a definite protocol for the pinhole."},
        {708, "Router Error 708.",
         "Router Error 708 (WildCardNotPermittedInSrcIP): The router needs a pinhole limited to one remote host."},
        {709, "Router Error 709.",
         "Router Error 709 (NoTrafficReceived): The router has seen no traffic through this pinhole yet."},
        {714, "Router Error 714 (NoSuchEntryInArray): The router holds no such mapping.", "Router Error 714."},
        {715, "Router Error 715 (WildCardNotPermittedInSrcIP): The router needs a mapping limited to one remote host.",
         "Router Error 715."},
        {718, "Router Error 718 (ConflictInMappingEntry): The port is taken by another mapping, or the router maps "
              "ports only to the computer that asks; choose another port or this computer's own address.",
         "Router Error 718."},
        {728, "Router Error 728 (NoPortMapsAvailable): The router's mapping table is full; remove mappings that are "
              "no longer needed and try again.",
         "Router Error 728."},
        {700, "Router Error 700.", "Router Error 700."},
        {710, "Router Error 710.", "Router Error 710."},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.nCode);
        const UpnpError error{test.nCode, ""};
        EXPECT_EQ(FormatRouterError(error), test.pszPortMappingLine);
        EXPECT_EQ(FormatRouterError(error, ErrorContext::PortMapping), test.pszPortMappingLine);
        EXPECT_EQ(FormatRouterError(error, ErrorContext::Pinhole), test.pszPinholeLine);
    }
}

TEST(UpnpErrorsTest, ThePinholeLineKeepsTheRoutersOwnDescription)
{
    // miniupnpd's own spelling of 706.
    EXPECT_EQ(FormatRouterError(UpnpError{706, "InternalPortWilcardingNotAllowed"}, ErrorContext::Pinhole),
              "Router Error 706 (InternalPortWilcardingNotAllowed): The router needs a definite port for the pinhole.");
    EXPECT_EQ(FormatRouterError(UpnpError{704, "NoSuchEntry"}), "Router Error 704 (NoSuchEntry).");
}

} // namespace
