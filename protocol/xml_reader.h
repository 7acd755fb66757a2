// CXmlReader: one forward pass over an XML text that arrives in pieces. It reports
// elements by local name (namespace prefix dropped, letter case as written) and their
// text with the five entities and character references decoded; it resumes at the last
// whole token when more arrives, so the work stays linear in the text's length.
#pragma once

#include <string>
#include <string_view>

// Decodes &amp; &lt; &gt; &quot; &apos;, &#NNN; and &#xHH; (as UTF-8); anything else, an
// unknown or unfinished reference included, stays as it is. Fed in pieces, it holds back
// a reference that the next piece may finish.
class CXmlTextDecoder {
public:
    void Feed(std::string_view raw, std::string& decoded);
    // The text has ended: a reference still held back is no reference.
    void Finish(std::string& decoded);

private:
    bool ReferenceGoesOn(char ch);
    bool ReferenceComplete(std::string& decoded);

    std::string m_strReference; // from its '&', while it may still become a reference
    unsigned long m_nCode = 0;
};

// What the reader tells of the document, in document order.
class CXmlListener {
public:
    virtual void OnElementStart(std::string_view localName) = 0;
    // Also right after the start of an empty-element tag. False: read nothing more.
    virtual bool OnElementEnd(std::string_view localName) = 0;
    // Text and CDATA inside elements, decoded; one run of text may come in several pieces.
    virtual void OnText(std::string_view text) = 0;

protected:
    ~CXmlListener() = default;
};

class CXmlReader {
public:
    void Feed(std::string_view bytes, CXmlListener& listener);

private:
    enum class Markup { None, Unknown, StartTag, EndTag, Instruction, Comment, Cdata, Declaration };

    std::size_t FeedText(std::string_view bytes, CXmlListener& listener);
    // One byte of markup; false when the '<' turns out to begin no markup and the byte
    // is to be read again as text.
    bool FeedMarkup(char ch, CXmlListener& listener);
    std::size_t PlainRun(std::string_view bytes) const;
    bool ClassifyMarkup(char ch, CXmlListener& listener);
    void EndMarkup(CXmlListener& listener);
    // A start or end tag held whole in bytes, from its '<', with nothing in it that shapes
    // a tag ('>' the first of them): told at once, without copying it aside. Its length,
    // or 0 when it is no such tag and is to be read the usual way.
    std::size_t TakeWholeTag(std::string_view bytes, CXmlListener& listener);
    void TellTag(Markup nMarkup, std::string_view markup, CXmlListener& listener);
    void StartMarkup();

    Markup m_nMarkup = Markup::None;
    std::string m_strMarkup; // the markup token so far, from its '<'
    std::string m_strEnded;  // the token just ended, while the listener reads it
    char m_chQuote = 0;      // the quote of an attribute value being read, or 0
    bool m_bAfterName = false;
    CXmlTextDecoder m_decoder;
    std::string m_strDecoded;
    bool m_bStopped = false; // a listener's end handler asked to read nothing more
};
