// The XML reader: elements by local name, text decoded once, markup passed over, and
// the same events however the text is cut into pieces.
#include "protocol/xml_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string Decoded(const std::string& raw)
{
    CXmlTextDecoder decoder;
    std::string decoded;
    decoder.Feed(raw, decoded);
    decoder.Finish(decoded);
    return decoded;
}

TEST(XmlTextDecoderTest, DecodesEntitiesAndCharacterReferences)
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
        {"&#00000065;", "A"},
        {"&amp;amp;", "&amp;"},                      // decoded once, not twice
        {"Caf\xC3\xA9", "Caf\xC3\xA9"},              // UTF-8 from the device stays as it is
        {"AT&T", "AT&T"},                            // a bare ampersand is no reference
        {"&nbsp; &unknown; &AMP;", "&nbsp; &unknown; &AMP;"}, // only the five XML entities
        {"&amp", "&amp"},                            // unfinished
        {"&#;&#x;&#12a;&#X41;", "&#;&#x;&#12a;&#X41;"}, // no digits, or a stray byte
        {"&#0;&#xD800;&#x110000;", "&#0;&#xD800;&#x110000;"}, // no character XML allows
        {"&#99999999999999999999;", "&#99999999999999999999;"},
        {"&a&amp;&#&lt;", "&a&&#<"},                // a failed reference does not swallow the next
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszRaw);
        EXPECT_EQ(Decoded(test.pszRaw), test.pszShown);
        // Fed a byte at a time, a reference is held back until it is finished or fails.
        CXmlTextDecoder decoder;
        std::string decoded;
        for (const char ch : std::string(test.pszRaw))
            decoder.Feed(std::string_view(&ch, 1), decoded);
        decoder.Finish(decoded);
        EXPECT_EQ(decoded, test.pszShown);
    }
}

// Writes down every event, merging the pieces of one run of text.
class CEventLog : public CXmlListener {
public:
    void OnElementStart(std::string_view localName) override { m_strLog.append("<").append(localName).append(">"); }
    bool OnElementEnd(std::string_view localName) override
    {
        m_strLog.append("</").append(localName).append(">");
        return localName != m_strStopAt;
    }
    void OnText(std::string_view text) override { m_strLog.append("[").append(text).append("]"); }

    std::string Merged() const
    {
        std::string merged = m_strLog;
        for (std::size_t nJoint; (nJoint = merged.find("][")) != std::string::npos;)
            merged.erase(nJoint, 2);
        return merged;
    }

    std::string m_strLog;
    std::string m_strStopAt = "-";
};

std::string Events(const std::string& text, const char* pszStopAt = "-")
{
    CEventLog log;
    log.m_strStopAt = pszStopAt;
    CXmlReader reader;
    reader.Feed(text, log);
    return log.Merged();
}

TEST(XmlReaderTest, ReportsElementsByLocalNameAndTheirText)
{
    const struct {
        const char* pszText;
        const char* pszEvents;
    } cases[] = {
        {"<a>x</a>", "<a>[x]</a>"},
        {"<s:Envelope xmlns:s=\"u\"><s:Body/></s:Envelope>", "<Envelope><Body></Body></Envelope>"},
        {"<ERRORCODE>718</ERRORCODE>", "<ERRORCODE>[718]</ERRORCODE>"}, // letter case as written
        {"<a x='1>2' y=\"3>4\">v</a>", "<a>[v]</a>"},                   // '>' inside an attribute value
        {"<?xml version=\"1.0\"?><!-- <b>x</b> --><!DOCTYPE r><r/>", "<r></r>"},
        {"<a><![CDATA[<b>&amp;]]>&amp;</a>", "<a>[<b>&amp;&]</a>"},
        {"<a>1 < 2</a>", "<a>[1 < 2]</a>"},                            // a '<' that starts no markup
        {"<a>x</a y>", "<a>[x]"},                                       // only blanks behind an end tag's name
        {"<a>x</a \r\n>", "<a>[x]</a>"},
        {"</s:Bo</s:Envelope>", "</Envelope>"},                         // a tag cut off by the next
        {"<a>x", "<a>[x]"},
        {"<a", ""},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszText);
        EXPECT_EQ(Events(test.pszText), test.pszEvents);
    }
}

// A prefix goes only where a name begins behind the first colon; every other name with a
// colon in it is kept whole. Each row is what libxml2 gives as the local name.
TEST(XmlReaderTest, SplitsNamesWithColonsAsLibxml2Does)
{
    const struct {
        const char* pszText;
        const char* pszEvents;
    } cases[] = {
        {"<s:Envelope><s:Body><u:AddPortMappingResponse/></s:Body></s:Envelope>",
         "<Envelope><Body><AddPortMappingResponse></AddPortMappingResponse></Body></Envelope>"},
        {"<a:_b>1</a:_b>", "<_b>[1]</_b>"},
        {"<a:b:c>1</a:b:c>", "<b:c>[1]</b:c>"}, // only the first prefix goes
        {"<a:b:/>", "<b:></b:>"},
        {"<a:b::c/>", "<b::c></b::c>"},
        {"<a:>1</a:>", "<a:>[1]</a:>"}, // a colon last
        {"<od222222225222222222222222222-org:/>", "<od222222225222222222222222222-org:></od222222225222222222222222222-org:>"},
        {"<:a>1</:a>", "<:a>[1]</:a>"}, // a colon first
        {"<:/>", "<:></:>"},
        {"<::/>", "<::></::>"},
        {"<:a:b/>", "<:a:b></:a:b>"},
        {"<a::b>1</a::b>", "<a::b>[1]</a::b>"}, // two in a row
        {"<a:1b/>", "<a:1b></a:1b>"}, // a character that may go on in a name but not begin one
        {"<a:-b/>", "<a:-b></a:-b>"},
        {"<a:.b/>", "<a:.b></a:.b>"},
        {"<a:\xC2\xB7" "b/>", "<a:\xC2\xB7" "b></a:\xC2\xB7" "b>"},             // U+00B7
        {"<a:\xCC\x80" "b/>", "<a:\xCC\x80" "b></a:\xCC\x80" "b>"},             // U+0300
        {"<a:\xCD\xAF" "b/>", "<a:\xCD\xAF" "b></a:\xCD\xAF" "b>"},             // U+036F
        {"<a:\xE2\x80\xBF" "b/>", "<a:\xE2\x80\xBF" "b></a:\xE2\x80\xBF" "b>"}, // U+203F
        {"<a:\xE2\x81\x80" "b/>", "<a:\xE2\x81\x80" "b></a:\xE2\x81\x80" "b>"}, // U+2040
        {"<a:\xC3\xA9/>", "<\xC3\xA9></\xC3\xA9>"}, // one that may begin it: U+00E9
        {"<a:\xCD\xB0/>", "<\xCD\xB0></\xCD\xB0>"}, // U+0370
        {"<a:\xE2\x80\x8C/>", "<\xE2\x80\x8C></\xE2\x80\x8C>"},          // U+200C
        {"<a:\xF0\x90\x80\x80/>", "<\xF0\x90\x80\x80></\xF0\x90\x80\x80>"}, // U+10000
        {"<a b:=\"1\" :c=\"2\" d::e=\"3\" f:g:h=\"4\">x</a>", "<a>[x]</a>"}, // attributes are not reported
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszText);
        EXPECT_EQ(Events(test.pszText), test.pszEvents);
    }
}

TEST(XmlReaderTest, ReadsNothingBehindTheEndItsListenerStopsAt)
{
    EXPECT_EQ(Events("<e><b>1</b></e><b>2</b>", "e"), "<e><b>[1]</b></e>");
    EXPECT_EQ(Events("<e/>tail<x/>", "e"), "<e></e>");
}

TEST(XmlReaderTest, AnyCutGivesTheSameEvents)
{
    const std::string text = "<?xml version=\"1.0\"?>\r\n<s:Envelope><!-- c --><s:Body><u:R a=\"x>y\">"
                             "<V>A &amp; B&#x41;</V><W><![CDATA[]]>]]></W><X/></u:R></s:Body></s:Envelope>";
    const std::string whole = Events(text);
    for (std::size_t nCut = 0; nCut <= text.size(); ++nCut) {
        CEventLog log;
        CXmlReader reader;
        reader.Feed(std::string_view(text).substr(0, nCut), log);
        reader.Feed(std::string_view(text).substr(nCut), log);
        EXPECT_EQ(log.Merged(), whole) << nCut;
    }
    CEventLog log;
    CXmlReader reader;
    for (const char ch : text)
        reader.Feed(std::string_view(&ch, 1), log);
    EXPECT_EQ(log.Merged(), whole);
}

} // namespace
