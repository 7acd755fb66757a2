/*
 * Builds record lines from escaped fields, reads them back, and makes the names that stand beside
 * a state file. Reading has two stages: SplitFields cuts a line at its spaces, then ReadField or
 * ReadNumber decodes a piece, or returns false for one it refuses. The append functions put a
 * space before their field, so a line begun with one of them splits into an empty first field.
 */
#include "control/state_text.h"

#include <chrono>
#include <cstdio>
#include <system_error>

namespace {
constexpr char kHexDigits[] = "0123456789ABCDEF";

std::filesystem::path SetAsideName(const std::filesystem::path& path, std::int64_t nNow)
{
    using namespace std::chrono;
    const sys_seconds now{seconds{nNow}};
    const sys_days day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char szStamp[40];
    // nNow counts seconds since 1970 in UTC, so 0 gives .damaged-19700101T000000Z.
    std::snprintf(szStamp, sizeof(szStamp), ".damaged-%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    std::filesystem::path name = path;
    name += szStamp;
    std::error_code error;
    // The link itself is looked at, so a dangling link still counts as a taken name. A new try
    // starts from path again, which keeps the suffixes from piling up.
    for (int nCopy = 2; std::filesystem::exists(std::filesystem::symlink_status(name, error)) && nCopy < 1000; ++nCopy) {
        name = path;
        name += std::string(szStamp) + "-" + std::to_string(nCopy);
    }
    return name;
}
} // namespace

namespace StateText {
void AppendField(std::string& line, const std::string& value)
{
    line += ' ';
    for (const char ch : value) {
        // Where char is signed, a byte above 0x7F would be negative and the shift below would
        // index before kHexDigits.
        const auto by = static_cast<unsigned char>(ch);
        if (by >= '!' && by <= '~' && by != '%') {
            line += ch;
        } else {
            line += '%';
            line += kHexDigits[by >> 4];
            line += kHexDigits[by & 0x0F];
        }
    }
}

// ReadNumber takes no sign, so a negative value written here does not read back.
void AppendNumber(std::string& line, std::int64_t nValue)
{
    line += ' ';
    line += std::to_string(nValue);
}

int HexValue(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    return -1;
}

// On false, value may hold the part decoded before the bad byte. An empty field is a valid empty
// value.
bool ReadField(const std::string& field, std::string& value)
{
    value.clear();
    for (std::size_t i = 0; i < field.size(); ++i) {
        const auto by = static_cast<unsigned char>(field[i]);
        if (by < '!' || by > '~')
            return false;
        if (by != '%') {
            value += field[i];
            continue;
        }
        // Two characters must follow the percent sign: %4 is refused here, before field[i + 2] is
        // read.
        if (field.size() - i < 3)
            return false;
        const int nHigh = HexValue(field[i + 1]);
        const int nLow = HexValue(field[i + 2]);
        if (nHigh < 0 || nLow < 0)
            return false;
        value += static_cast<char>(nHigh * 16 + nLow);
        i += 2;
    }
    return true;
}

bool ReadNumber(const std::string& field, std::int64_t nLargest, std::int64_t& nValue)
{
    if (field.empty() || field.size() > 19)
        return false;
    std::int64_t nRead = 0;
    for (const char ch : field) {
        if (ch < '0' || ch > '9')
            return false;
        const int nDigit = ch - '0';
        if (nRead > (nLargest - nDigit) / 10)
            return false;
        nRead = nRead * 10 + nDigit;
    }
    // Written last, so a refused field leaves the caller's number as it was.
    nValue = nRead;
    return true;
}

std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t nStart = 0;
    for (;;) {
        const std::size_t nSpace = line.find(' ', nStart);
        // For the last field nSpace is npos, and substr cuts the huge count at the line's end.
        // Thus " 5 x" gives an empty field, 5 and x.
        fields.push_back(line.substr(nStart, nSpace - nStart));
        if (nSpace == std::string::npos)
            return fields;
        nStart = nSpace + 1;
    }
}

std::filesystem::path SetAside(const std::filesystem::path& path, std::int64_t nNow)
{
    const std::filesystem::path setAside = SetAsideName(path, nNow);
    std::error_code error;
    std::filesystem::rename(path, setAside, error);
    return error ? std::filesystem::path() : setAside;
}
std::filesystem::path LockPath(const std::filesystem::path& path)
{
    std::filesystem::path lockPath = path;
    lockPath += ".lock";
    return lockPath;
}

CString PathText(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return CString(reinterpret_cast<const char*>(text.data()), text.size());
}
} // namespace StateText
