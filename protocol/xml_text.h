// Reading the text of a reply's elements as the user should see it: the five XML
// entities and numeric character references decoded, and an element found by its
// local name whatever namespace prefix or letter case the device gives it.
#pragma once

#include "platform/string.h"

// &amp; &lt; &gt; &quot; &apos;, &#NNN; and &#xHH; (as UTF-8); anything else, an unknown
// or unfinished reference included, stays as it is.
CString DecodeXmlText(const CString& text);

// The raw text of the first element whose local name is pszLocalName (ASCII letter case
// ignored, any prefix), up to the next '<'. False while no such element's text is complete.
bool ReadElementText(const char* pszText, const char* pszLocalName, CString& text);
