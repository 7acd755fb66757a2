// CString and CStringArray: the byte-string value types every layer shares.
// Bytes are compared as they are; no locale or code page takes part.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

class CString {
public:
    CString() = default;
    CString(const char* psz) : m_str(psz ? psz : "") {}
    CString(const char* pch, std::size_t nLength) : m_str(pch, nLength) {}
    CString(std::string str) : m_str(std::move(str)) {}

    int GetLength() const { return static_cast<int>(m_str.size()); }
    bool IsEmpty() const { return m_str.empty(); }
    void Empty() { m_str.clear(); }
    const char* GetString() const { return m_str.c_str(); }
    operator const char*() const { return m_str.c_str(); }
    const std::string& str() const { return m_str; }

    // printf-style; the system uses "%s", "%u" and "%d".
    void Format(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));

    CString Left(int nCount) const;
    CString Mid(int nFirst) const;

    CString& operator+=(const CString& other) { m_str += other.m_str; return *this; }
    CString& operator+=(const char* psz) { m_str += psz ? psz : ""; return *this; }
    CString& operator+=(char ch) { m_str += ch; return *this; }

    friend CString operator+(const CString& a, const CString& b) { return CString(a.m_str + b.m_str); }
    friend CString operator+(const CString& a, const char* b) { CString sum(a); sum += b; return sum; }
    // A chain of + grows its first temporary in place rather than copying at every step.
    friend CString operator+(CString&& a, const CString& b) { a.m_str += b.m_str; return std::move(a); }
    friend CString operator+(CString&& a, const char* b) { a += b; return std::move(a); }
    friend CString operator+(const char* a, const CString& b) { return CString(a) + b; }

    friend bool operator==(const CString& a, const CString& b) { return a.m_str == b.m_str; }
    friend bool operator==(const CString& a, const char* b) { return a.m_str == (b ? b : ""); }
    friend bool operator!=(const CString& a, const CString& b) { return !(a == b); }
    friend bool operator!=(const CString& a, const char* b) { return !(a == b); }

private:
    std::string m_str;
};

class CStringArray {
public:
    int GetSize() const { return static_cast<int>(m_items.size()); }
    bool IsEmpty() const { return m_items.empty(); }
    const CString& GetAt(int nIndex) const { return m_items.at(static_cast<std::size_t>(nIndex)); }
    const CString& operator[](int nIndex) const { return GetAt(nIndex); }
    int Add(const CString& str) { m_items.push_back(str); return GetSize() - 1; }
    void InsertAt(int nIndex, const CString& str) { m_items.insert(m_items.begin() + nIndex, str); }

private:
    std::vector<CString> m_items;
};

// Appends the UTF-8 bytes of one Unicode code point (at most U+10FFFF).
void AppendUtf8(std::string& out, char32_t nCode);
