// CPortListing: the document IGD v2's GetListOfPortMappings returns in NewPortListing, a
// PortMappingList of PortMappingEntry elements, read forward with the one XML reader. Each
// entry's values are taken by local name, the namespace prefix dropped.
#pragma once

#include "protocol/mapping_entry.h"
#include "protocol/xml_reader.h"

#include <string>
#include <string_view>
#include <vector>

class CPortListing : private CXmlListener {
public:
    // The document's text as the SOAP reply decoded it; in pieces or whole.
    void Feed(std::string_view document) { m_reader.Feed(document, *this); }

    // The PortMappingList element ended: every entry the router sent is in Entries().
    bool IsComplete() const { return m_bComplete; }
    // The entries whose element ended, in the document's order. An entry's value is the
    // text of the first element of its name, empty when none ended.
    const std::vector<PortMappingEntry>& Entries() const { return m_entries; }

private:
    void OnElementStart(std::string_view localName) override;
    bool OnElementEnd(std::string_view localName) override;
    void OnText(std::string_view text) override;

    CXmlReader m_reader;
    std::vector<PortMappingEntry> m_entries;
    // The entry being read, and the value whose text is gathered (null for none).
    PortMappingEntry m_entry;
    CString* m_pValue = nullptr;
    std::string m_strValueText;
    std::string m_strValueName;
    // Elements open: 1 inside PortMappingList, 2 inside an entry, 3 inside one of its values.
    std::size_t m_nDepth = 0;
    bool m_bInList = false;
    bool m_bInEntry = false;
    bool m_bComplete = false;
    // Which of the entry's values have been taken: the first of each name counts.
    unsigned m_nTaken = 0;
};

// The whole document read at once.
CPortListing ReadPortListing(std::string_view document);

// How many mappings of one protocol a listing's range may hold on a daemon that
// ListingMayOverrun names.
inline constexpr unsigned kMostListedAtOnce = 128;
// miniupnpd's nftables backend before 2.3.6 overruns its heap when a listing's range holds
// more than kMostListedAtOnce mappings of the protocol asked for, and dies (Debian's 2.3.1:
// "realloc(): invalid next size"). server is the reply's SERVER field; it does not name the
// backend, so every MiniUPnPd before 2.3.6 counts, and one whose version cannot be read.
bool ListingMayOverrun(std::string_view server);
// miniupnpd lists every mapping of the range asked, up to the number asked: a page that
// holds fewer is the range's last. Other routers may cap a page below it unsaid.
bool ListsWholeRange(std::string_view server);
