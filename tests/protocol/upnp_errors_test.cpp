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

} // namespace
