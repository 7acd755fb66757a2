// Reply values as the user sees them: entities and character references decoded, and
// elements found by local name whatever prefix and letter case the device writes.
#include "protocol/xml_text.h"

#include <gtest/gtest.h>

namespace {

TEST(XmlTextTest, DecodesEntitiesAndCharacterReferences)
{
    const struct {
        const char* pszRaw;
        const char* pszShown;
    } cases[] = {
        {"Plain text", "Plain text"},
        {"", ""},
        {"Caf&#233; &amp; &lt;b&gt;", "Caf\xC3\xA9 & <b>"},
        {"&quot;x&quot; &apos;y&apos;", "\"x\" 'y'"},
        {"&#x41;&#x20AC;&#128512;", "A\xE2\x82\xAC\xF0\x9F\x98\x80"},
        {"&amp;amp;", "&amp;"},                      // decoded once, not twice
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},              // UTF-8 from the device stays as it is
        {"AT&T", "AT&T"},                            // a bare ampersand is no reference
        {"&nbsp; &unknown;", "&nbsp; &unknown;"},    // only the five XML entities
        {"&amp", "&amp"},                            // unfinished
        {"&#;&#x;&#12a;", "&#;&#x;&#12a;"},          // no digits, or a stray byte
        {"&#0;&#xD800;&#x110000;", "&#0;&#xD800;&#x110000;"}, // no character XML allows
        {"&#99999999999999999999;", "&#99999999999999999999;"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszRaw);
        EXPECT_EQ(DecodeXmlText(test.pszRaw), test.pszShown);
    }
}

TEST(XmlTextTest, ReadsAnElementByItsLocalName)
{
    const struct {
        const char* pszText;
        bool bFound;
        const char* pszValue;
    } cases[] = {
        {"<errorCode>718</errorCode>", true, "718"},
        {"<ERRORCODE>718</ERRORCODE>", true, "718"},
        {"<u:errorCode xmlns:u=\"x\">606</u:errorCode>", true, "606"},
        {"<errorCode>\r\n  718\r\n</errorCode>", true, "\r\n  718\r\n"},
        {"<errorCode/>", true, ""},
        {"<errorCode></errorCode>", true, ""},
        {"<errorCodes>1</errorCodes><errorCode>2</errorCode>", true, "2"},
        {"</errorCode><errorCode>3</errorCode>", true, "3"},
        {"<errorCode>71", false, ""},
        {"<errorCode", false, ""},
        {"<errorDescription>x</errorDescription>", false, ""},
        {"", false, ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszText);
        CString value = "untouched";
        EXPECT_EQ(ReadElementText(test.pszText, "errorCode", value), test.bFound);
        EXPECT_EQ(value, test.bFound ? test.pszValue : "untouched");
    }
}

} // namespace
