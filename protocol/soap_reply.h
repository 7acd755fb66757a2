// CSoapReply: what a SOAP reply's body says, read forward as it arrives: whether its
// envelope is closed, its fault's error code and description, and the action's values
// by name. Nothing behind the envelope's end is read.
#pragma once

#include "protocol/xml_reader.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

class CSoapReply : private CXmlListener {
public:
    void Feed(std::string_view body) { m_reader.Feed(body, *this); }

    bool EnvelopeClosed() const { return m_bEnvelopeClosed; }
    // An errorCode element (any prefix, any letter case) has begun.
    bool HasFault() const { return m_bFault; }
    // The text of the first errorCode and errorDescription elements; null while the
    // element has not ended.
    const std::string* FaultCode() const { return Ended(m_faultCode); }
    const std::string* FaultDescription() const { return Ended(m_faultDescription); }
    // The text of the first element of this local name (letter case as given), once it ended.
    const std::string* Value(std::string_view name) const;

private:
    struct Found {
        bool bStarted = false;
        bool bEnded = false;
        std::string strText;
    };
    // An open element whose text is being gathered.
    struct Open {
        // Its name as its start tag wrote it, kept where it lives on (the value's key, or
        // the fault element's name); empty when pFound is null.
        std::string_view name;
        Found* pFound = nullptr; // where its text goes; null when it is not the first of its name
    };

    void OnElementStart(std::string_view localName) override;
    bool OnElementEnd(std::string_view localName) override;
    void OnText(std::string_view text) override;
    static const std::string* Ended(const Found& found) { return found.bEnded ? &found.strText : nullptr; }
    // The element found, unless one of its name came before.
    static Found* First(Found& found);
    const Found* Named(std::string_view name) const;

    CXmlReader m_reader;
    bool m_bEnvelopeClosed = false;
    bool m_bFault = false;
    Found m_faultCode;
    Found m_faultDescription;
    std::string m_strFaultCodeName;
    std::string m_strFaultDescriptionName;
    // A reply names a dozen values at most, so a list searched in order beats a tree.
    std::vector<std::pair<std::string, Found>> m_values;
    std::vector<Open> m_open;
    std::size_t m_nDepth = 0;
};
