// The XML reader's forward pass. Markup is kept until its last byte has arrived; text is
// decoded and handed on as it comes, holding back only a reference not yet finished.
// It reads what devices send, not only well-formed documents: markup it cannot use is
// passed over, and a '<' that starts no markup is text.
#include "protocol/xml_reader.h"

#include "platform/string.h"
#include "protocol/text_scan.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::string_view kNamedEntities[] = {"amp;", "lt;", "gt;", "quot;", "apos;"};
constexpr char kEntityCharacters[] = {'&', '<', '>', '"', '\''};
constexpr unsigned long kLargestCode = 0x10FFFF;

// A code point XML allows in a document: no NUL, no surrogate, nothing past Unicode.
bool IsCharacter(unsigned long nCode)
{
    return nCode != 0 && nCode <= kLargestCode && !(nCode >= 0xD800 && nCode <= 0xDFFF);
}

constexpr bool IsXmlBlank(char ch)
{
    return ch == ' ' || ch == '\t' || ch == '\r' || ch == '\n';
}

// Where ch first stands in the text, or the text's length when nowhere.
std::size_t OffsetOf(std::string_view text, char ch)
{
    return std::min(text.find(ch), text.size());
}

// Each byte's class, looked up once per byte of every tag rather than tested in turn.
enum : unsigned char { kTagMark = 1, kNameByte = 2 };

constexpr std::array<unsigned char, 256> MakeByteClasses()
{
    std::array<unsigned char, 256> classes{};
    for (unsigned n = 0; n < 256; ++n) {
        const char ch = static_cast<char>(n);
        if (ch == '<' || ch == '>' || ch == '"' || ch == '\'' || IsXmlBlank(ch))
            classes[n] |= kTagMark;
        if (ch != '\0' && ch != '>' && ch != '/' && ch != '<' && !IsXmlBlank(ch))
            classes[n] |= kNameByte;
    }
    return classes;
}

constexpr std::array<unsigned char, 256> kByteClasses = MakeByteClasses();

// A byte that may end a tag, begin the next, open a quoted value or end its name.
bool IsTagMark(char ch)
{
    return (kByteClasses[static_cast<unsigned char>(ch)] & kTagMark) != 0;
}

bool IsNameByte(char ch)
{
    return (kByteClasses[static_cast<unsigned char>(ch)] & kNameByte) != 0;
}

// Whether the text begins with a character that may begin a name: in a name's bytes, a
// letter, '_' or any character outside ASCII but the few that may only go on in one
// (U+00B7, U+0300 to U+036F, U+203F and U+2040, in UTF-8).
bool BeginsName(std::string_view text)
{
    if (text.empty())
        return false;
    const auto by = static_cast<unsigned char>(text[0]);
    if (by < 0x80)
        return (by >= 'a' && by <= 'z') || (by >= 'A' && by <= 'Z') || by == '_';
    const auto next = text.size() > 1 ? static_cast<unsigned char>(text[1]) : 0u;
    const auto third = text.size() > 2 ? static_cast<unsigned char>(text[2]) : 0u;
    switch (by) {
    case 0xC2: return next != 0xB7;
    case 0xCC: return false;
    case 0xCD: return next > 0xAF;
    case 0xE2: return !((next == 0x80 && third == 0xBF) || (next == 0x81 && third == 0x80));
    default: return true;
    }
}

// The name at the front of the text, its prefix dropped: the part before the first ':'
// when a name begins behind that colon. Any other name with a colon in it (a colon
// first or last, two in a row, a digit behind it) is a name of its own, kept whole, as
// libxml2 reads it; so "a:b:c" is "b:c" and "a::b" stays "a::b".
std::string_view LocalName(std::string_view text, std::size_t& nNameEnd)
{
    nNameEnd = 0;
    while (nNameEnd < text.size() && IsNameByte(text[nNameEnd]))
        ++nNameEnd;
    std::string_view name = text.substr(0, nNameEnd);
    const std::size_t nColon = name.find(':');
    if (nColon != std::string_view::npos && nColon != 0 && BeginsName(name.substr(nColon + 1)))
        name.remove_prefix(nColon + 1);
    return name;
}

// The length of the named reference at the front of the text ("&lt;" and the like), its
// character appended; 0, and nothing appended, when the text begins with none.
std::size_t TakeNamedReference(std::string_view text, std::string& decoded)
{
    if (text.size() < 4 || text[0] != '&')
        return 0;
    for (std::size_t n = 0; n < std::size(kNamedEntities); ++n) {
        const std::string_view entity = kNamedEntities[n];
        if (text.compare(1, entity.size(), entity) == 0) {
            decoded += kEntityCharacters[n];
            return entity.size() + 1;
        }
    }
    return 0;
}

bool EndsWith(const std::string& text, std::string_view end, std::size_t nShortest)
{
    return text.size() >= nShortest && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

} // namespace

void CXmlTextDecoder::Feed(std::string_view raw, std::string& decoded)
{
    for (std::size_t i = 0; i < raw.size();) {
        const char ch = raw[i];
        if (m_strReference.empty()) {
            // Runs without a reference are copied whole.
            const std::size_t nAmp = i + OffsetOf(raw.substr(i), '&');
            decoded.append(raw, i, nAmp - i);
            // A named reference whole in this piece (a listing's document is full of them)
            // is decoded at once, as the byte-by-byte way below would decode it.
            if (const std::size_t nTaken = TakeNamedReference(raw.substr(nAmp), decoded); nTaken != 0) {
                i = nAmp + nTaken;
                continue;
            }
            if (nAmp < raw.size()) {
                m_strReference.assign(1, '&');
                m_nCode = 0;
            }
            i = nAmp + 1;
            continue;
        }
        if (!ReferenceGoesOn(ch)) {
            // No reference after all: its bytes stand for themselves, and this byte is
            // read again on its own, as it may begin a reference.
            decoded += m_strReference;
            m_strReference.clear();
            continue;
        }
        m_strReference += ch;
        ++i;
        if (ReferenceComplete(decoded))
            m_strReference.clear();
    }
}

void CXmlTextDecoder::Finish(std::string& decoded)
{
    decoded += m_strReference;
    m_strReference.clear();
}

// Whether the reference held back, followed by ch, may still be a valid one.
bool CXmlTextDecoder::ReferenceGoesOn(char ch)
{
    const std::string_view held(m_strReference);
    if (held.size() >= 2 && held[1] == '#') {
        const bool bHex = held.size() >= 3 && held[2] == 'x';
        if (held.size() == 2 && ch == 'x')
            return true;
        if (ch == ';')
            return held.size() > (bHex ? 3u : 2u) && IsCharacter(m_nCode);
        const int nDigit = HexDigitValue(ch);
        if (nDigit < 0 || (!bHex && nDigit > 9))
            return false;
        m_nCode = m_nCode * (bHex ? 16 : 10) + static_cast<unsigned long>(nDigit);
        return m_nCode <= kLargestCode;
    }
    if (held.size() == 1 && ch == '#')
        return true;
    const std::string_view name = held.substr(1);
    for (const std::string_view entity : kNamedEntities) {
        if (entity.size() > name.size() && entity.compare(0, name.size(), name) == 0 && entity[name.size()] == ch)
            return true;
    }
    return false;
}

bool CXmlTextDecoder::ReferenceComplete(std::string& decoded)
{
    if (m_strReference.back() != ';')
        return false;
    if (m_strReference[1] == '#') {
        AppendUtf8(decoded, static_cast<char32_t>(m_nCode));
        return true;
    }
    const std::string_view name = std::string_view(m_strReference).substr(1);
    for (std::size_t i = 0; i < std::size(kNamedEntities); ++i) {
        if (name == kNamedEntities[i])
            decoded += kEntityCharacters[i];
    }
    return true;
}

void CXmlReader::Feed(std::string_view bytes, CXmlListener& listener)
{
    std::size_t i = 0;
    while (i < bytes.size() && !m_bStopped) {
        if (m_nMarkup == Markup::None) {
            i += FeedText(bytes.substr(i), listener);
            continue;
        }
        // Bytes that only lengthen the token are taken as one run.
        const std::size_t nRun = PlainRun(bytes.substr(i));
        if (nRun > 0) {
            m_strMarkup.append(bytes.data() + i, nRun);
            i += nRun;
            continue;
        }
        // A '<' that began no markup: the byte behind it is read again as text.
        if (FeedMarkup(bytes[i], listener))
            ++i;
    }
}

// How many bytes from the front FeedMarkup would only append: up to the quote that ends
// an attribute value, the next byte that may end or shape a tag, or the '>' that every
// other markup's end has last.
std::size_t CXmlReader::PlainRun(std::string_view bytes) const
{
    switch (m_nMarkup) {
    case Markup::StartTag:
    case Markup::EndTag: {
        if (m_chQuote != 0)
            return OffsetOf(bytes, m_chQuote);
        std::size_t n = 0;
        while (n < bytes.size() && !IsTagMark(bytes[n]))
            ++n;
        return n;
    }
    case Markup::Instruction:
    case Markup::Comment:
    case Markup::Cdata:
    case Markup::Declaration:
        return OffsetOf(bytes, '>');
    case Markup::None:
    case Markup::Unknown:
        break;
    }
    return 0;
}

std::size_t CXmlReader::FeedText(std::string_view bytes, CXmlListener& listener)
{
    const std::size_t nText = OffsetOf(bytes, '<');
    const bool bTag = nText < bytes.size();
    m_decoder.Feed(bytes.substr(0, nText), m_strDecoded);
    if (bTag)
        m_decoder.Finish(m_strDecoded);
    if (!m_strDecoded.empty()) {
        listener.OnText(m_strDecoded);
        m_strDecoded.clear();
    }
    if (!bTag)
        return nText;
    if (const std::size_t nTag = TakeWholeTag(bytes.substr(nText), listener); nTag != 0)
        return nText + nTag;
    StartMarkup();
    return nText + 1;
}

std::size_t CXmlReader::TakeWholeTag(std::string_view bytes, CXmlListener& listener)
{
    if (bytes.size() < 3)
        return 0;
    const char chSecond = bytes[1];
    Markup nMarkup = Markup::None;
    if (chSecond == '/')
        nMarkup = Markup::EndTag;
    else if (chSecond != '!' && chSecond != '?' && IsNameByte(chSecond))
        nMarkup = Markup::StartTag;
    else
        return 0;
    std::size_t nEnd = 2;
    while (nEnd < bytes.size() && !IsTagMark(bytes[nEnd]))
        ++nEnd;
    if (nEnd == bytes.size() || bytes[nEnd] != '>')
        return 0;
    TellTag(nMarkup, bytes.substr(0, nEnd + 1), listener);
    return nEnd + 1;
}

void CXmlReader::StartMarkup()
{
    m_nMarkup = Markup::Unknown;
    m_strMarkup.assign(1, '<');
    m_chQuote = 0;
    m_bAfterName = false;
}

bool CXmlReader::FeedMarkup(char ch, CXmlListener& listener)
{
    switch (m_nMarkup) {
    case Markup::Unknown:
        return ClassifyMarkup(ch, listener);
    case Markup::StartTag:
    case Markup::EndTag:
        if (m_chQuote != 0) {
            if (ch == m_chQuote)
                m_chQuote = 0;
            m_strMarkup += ch;
            return true;
        }
        // A tag broken off by the next one is passed over.
        if (ch == '<') {
            StartMarkup();
            return true;
        }
        m_strMarkup += ch;
        if (ch == '>') {
            EndMarkup(listener);
            return true;
        }
        if (IsXmlBlank(ch))
            m_bAfterName = true;
        else if ((ch == '"' || ch == '\'') && m_bAfterName && m_nMarkup == Markup::StartTag)
            m_chQuote = ch;
        return true;
    case Markup::Instruction:
        m_strMarkup += ch;
        if (EndsWith(m_strMarkup, "?>", 4))
            EndMarkup(listener);
        return true;
    case Markup::Comment:
        m_strMarkup += ch;
        if (EndsWith(m_strMarkup, "-->", 7))
            EndMarkup(listener);
        return true;
    case Markup::Cdata:
        m_strMarkup += ch;
        if (EndsWith(m_strMarkup, "]]>", 12))
            EndMarkup(listener);
        return true;
    case Markup::Declaration:
        m_strMarkup += ch;
        if (ch == '>')
            EndMarkup(listener);
        return true;
    case Markup::None:
        break;
    }
    return true;
}

bool CXmlReader::ClassifyMarkup(char ch, CXmlListener& listener)
{
    if (m_strMarkup.size() == 1) {
        if (ch == '/')
            m_nMarkup = Markup::EndTag;
        else if (ch == '?')
            m_nMarkup = Markup::Instruction;
        else if (ch != '!' && !IsNameByte(ch)) {
            m_nMarkup = Markup::None;
            m_strMarkup.clear();
            listener.OnText("<");
            return false;
        } else if (ch != '!')
            m_nMarkup = Markup::StartTag;
        m_strMarkup += ch;
        return true;
    }
    m_strMarkup += ch;
    constexpr std::string_view kComment = "<!--";
    constexpr std::string_view kCdata = "<![CDATA[";
    if (m_strMarkup == kComment)
        m_nMarkup = Markup::Comment;
    else if (m_strMarkup == kCdata)
        m_nMarkup = Markup::Cdata;
    else if (kComment.compare(0, m_strMarkup.size(), m_strMarkup) != 0 &&
             kCdata.compare(0, m_strMarkup.size(), m_strMarkup) != 0) {
        m_nMarkup = Markup::Declaration;
        if (ch == '>')
            EndMarkup(listener);
    }
    return true;
}

void CXmlReader::EndMarkup(CXmlListener& listener)
{
    const Markup nMarkup = m_nMarkup;
    // The token moves aside with its buffer, and the next one reuses the buffer it leaves.
    m_strEnded.swap(m_strMarkup);
    m_strMarkup.clear();
    m_nMarkup = Markup::None;
    TellTag(nMarkup, m_strEnded, listener);
}

void CXmlReader::TellTag(Markup nMarkup, std::string_view markup, CXmlListener& listener)
{
    std::size_t nNameEnd = 0;
    if (nMarkup == Markup::StartTag) {
        const std::string_view name = LocalName(markup.substr(1), nNameEnd);
        if (name.empty())
            return;
        listener.OnElementStart(name);
        if (markup[markup.size() - 2] == '/')
            m_bStopped = !listener.OnElementEnd(name);
    } else if (nMarkup == Markup::EndTag) {
        const std::string_view rest = markup.substr(2, markup.size() - 3);
        const std::string_view name = LocalName(rest, nNameEnd);
        // Only blanks may stand between an end tag's name and its '>'.
        for (std::size_t i = nNameEnd; i < rest.size(); ++i) {
            if (!IsXmlBlank(rest[i]))
                return;
        }
        if (!name.empty())
            m_bStopped = !listener.OnElementEnd(name);
    } else if (nMarkup == Markup::Cdata && markup.size() > 12) {
        listener.OnText(markup.substr(9, markup.size() - 12));
    }
}
