#include "control/mapping_store.h"

#include "platform/state_file.h"
#include "platform/state_folder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <system_error>
#include <type_traits>

namespace {

constexpr char kFirstLine[] = "velmora-state 1";
constexpr char kStoreName[] = "mappings";
// Far more than any user's forwardings: a larger file is no store of ours.
constexpr std::size_t kLargestFile = 1 << 20;
constexpr char kHexDigits[] = "0123456789ABCDEF";

void AppendField(std::string& line, const std::string& value)
{
    line += ' ';
    for (const char ch : value) {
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

void AppendNumber(std::string& line, std::int64_t nValue)
{
    line += ' ';
    line += std::to_string(nValue);
}

void AppendCommon(std::string& line, const char* pszKind, const std::string& strWhere, const std::string& strInternal,
                  std::uint16_t nPort, bool bTcp)
{
    line += pszKind;
    AppendField(line, strWhere);
    AppendField(line, strInternal);
    AppendNumber(line, nPort);
    line += bTcp ? " tcp" : " udp";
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

bool ReadText(const std::string& field, std::string& value)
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
    nValue = nRead;
    return true;
}

bool ReadPort(const std::string& field, std::uint16_t& nPort, bool bZeroAllowed)
{
    std::int64_t nValue = 0;
    if (!ReadNumber(field, 65535, nValue) || (nValue == 0 && !bZeroAllowed))
        return false;
    nPort = static_cast<std::uint16_t>(nValue);
    return true;
}

bool ReadProtocol(const std::string& field, bool& bTcp)
{
    bTcp = field == "tcp";
    return bTcp || field == "udp";
}

bool ReadNonce(const std::string& field, PcpNonce& nonce)
{
    if (field.size() != 2 * nonce.size())
        return false;
    for (std::size_t i = 0; i < nonce.size(); ++i) {
        const int nHigh = HexValue(field[2 * i]);
        const int nLow = HexValue(field[2 * i + 1]);
        if (nHigh < 0 || nLow < 0)
            return false;
        nonce[i] = static_cast<std::uint8_t>(nHigh * 16 + nLow);
    }
    return true;
}

std::vector<std::string> SplitFields(const std::string& line)
{
    std::vector<std::string> fields;
    std::size_t nStart = 0;
    for (;;) {
        const std::size_t nSpace = line.find(' ', nStart);
        fields.push_back(line.substr(nStart, nSpace - nStart));
        if (nSpace == std::string::npos)
            return fields;
        nStart = nSpace + 1;
    }
}

bool ReadMapping(const std::vector<std::string>& fields, PcpMappingRecord& record)
{
    return fields.size() == 8 && ReadText(fields[1], record.strGateway) && ReadText(fields[2], record.strInternal) &&
           ReadPort(fields[3], record.nPort, false) && ReadProtocol(fields[4], record.bTcp) &&
           ReadNonce(fields[5], record.nonce) && ReadPort(fields[6], record.nExternalPort, true) &&
           ReadNumber(fields[7], std::numeric_limits<std::int64_t>::max(), record.nExpiry);
}

bool ReadPinhole(const std::vector<std::string>& fields, PinholeRecord& record)
{
    return fields.size() == 7 && ReadText(fields[1], record.strRouter) && ReadText(fields[2], record.strInternal) &&
           ReadPort(fields[3], record.nPort, false) && ReadProtocol(fields[4], record.bTcp) &&
           ReadPort(fields[5], record.nPinholeId, true) &&
           ReadNumber(fields[6], std::numeric_limits<std::int64_t>::max(), record.nExpiry);
}

template <typename Record>
bool SameKey(const Record& record, const std::string& strWhere, std::uint16_t nPort, bool bTcp)
{
    if constexpr (std::is_same_v<Record, PcpMappingRecord>)
        return record.strGateway == strWhere && record.nPort == nPort && record.bTcp == bTcp;
    else
        return record.strRouter == strWhere && record.nPort == nPort && record.bTcp == bTcp;
}

template <typename Record>
const Record* FindRecord(const std::vector<Record>& records, const std::string& strWhere, std::uint16_t nPort,
                         bool bTcp)
{
    const auto found = std::find_if(records.begin(), records.end(),
                                    [&](const Record& record) { return SameKey(record, strWhere, nPort, bTcp); });
    return found == records.end() ? nullptr : &*found;
}

template <typename Record>
bool RemoveRecord(std::vector<Record>& records, const std::string& strWhere, std::uint16_t nPort, bool bTcp)
{
    return std::erase_if(records, [&](const Record& record) { return SameKey(record, strWhere, nPort, bTcp); }) > 0;
}

void AddRecord(std::vector<PcpMappingRecord>& records, const PcpMappingRecord& record)
{
    RemoveRecord(records, record.strGateway, record.nPort, record.bTcp);
    records.push_back(record);
}

void AddRecord(std::vector<PinholeRecord>& records, const PinholeRecord& record)
{
    RemoveRecord(records, record.strRouter, record.nPort, record.bTcp);
    records.push_back(record);
}

// "velmora-state N\n" with N a number above 1: a later version's store, whose records this
// one cannot read but must not destroy either.
bool IsNewerVersion(const std::string& text)
{
    constexpr char kFirstWord[] = "velmora-state ";
    constexpr std::size_t nWord = sizeof(kFirstWord) - 1;
    // Nine digits at most: a version number, not a run of digits.
    constexpr std::size_t kLongestVersion = 9;
    if (text.compare(0, nWord, kFirstWord) != 0)
        return false;
    const std::size_t nEnd = text.find('\n', nWord);
    if (nEnd == std::string::npos || nEnd == nWord || nEnd - nWord > kLongestVersion || text[nWord] == '0')
        return false;
    const std::string version = text.substr(nWord, nEnd - nWord);
    return version != "1" && std::all_of(version.begin(), version.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

// NAME.damaged-YYYYMMDDTHHMMSSZ, with -2, -3... when a file of that name is already there.
std::filesystem::path SetAsideName(const std::filesystem::path& path, std::int64_t nNow)
{
    using namespace std::chrono;
    const sys_seconds now{seconds{nNow}};
    const sys_days day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss time{now - day};
    char szStamp[40];
    std::snprintf(szStamp, sizeof(szStamp), ".damaged-%04d%02u%02uT%02d%02d%02dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    std::filesystem::path name = path;
    name += szStamp;
    std::error_code error;
    for (int nCopy = 2; std::filesystem::exists(std::filesystem::symlink_status(name, error)) && nCopy < 1000; ++nCopy) {
        name = path;
        name += std::string(szStamp) + "-" + std::to_string(nCopy);
    }
    return name;
}

} // namespace

std::string WriteStateText(const MappingState& state)
{
    std::string text = kFirstLine;
    text += '\n';
    for (const PcpMappingRecord& record : state.mappings) {
        AppendCommon(text, "pcp", record.strGateway, record.strInternal, record.nPort, record.bTcp);
        text += ' ';
        for (const std::uint8_t by : record.nonce) {
            text += kHexDigits[by >> 4];
            text += kHexDigits[by & 0x0F];
        }
        AppendNumber(text, record.nExternalPort);
        AppendNumber(text, record.nExpiry);
        text += '\n';
    }
    for (const PinholeRecord& record : state.pinholes) {
        AppendCommon(text, "pinhole", record.strRouter, record.strInternal, record.nPort, record.bTcp);
        AppendNumber(text, record.nPinholeId);
        AppendNumber(text, record.nExpiry);
        text += '\n';
    }
    return text;
}

std::optional<MappingState> ReadStateText(const std::string& text)
{
    const std::string firstLine = std::string(kFirstLine) + '\n';
    if (text.compare(0, firstLine.size(), firstLine) != 0)
        return std::nullopt;
    MappingState state;
    std::size_t nStart = firstLine.size();
    while (nStart < text.size()) {
        const std::size_t nEnd = text.find('\n', nStart);
        if (nEnd == std::string::npos)
            return std::nullopt; // a last line cut short
        const std::vector<std::string> fields = SplitFields(text.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
        if (fields[0] == "pcp") {
            PcpMappingRecord record;
            if (!ReadMapping(fields, record))
                return std::nullopt;
            AddRecord(state.mappings, record);
        } else if (fields[0] == "pinhole") {
            PinholeRecord record;
            if (!ReadPinhole(fields, record))
                return std::nullopt;
            AddRecord(state.pinholes, record);
        } else {
            return std::nullopt;
        }
    }
    return state;
}

std::filesystem::path MappingStorePath()
{
    const std::filesystem::path folder = StateFolder();
    return folder.empty() ? folder : folder / kStoreName;
}

StoreLoad CMappingStore::Load(std::int64_t nNow)
{
    m_state = MappingState();
    m_setAsidePath.clear();
    m_bLeftAlone = false;
    std::string text;
    const StateFileRead read = ReadStateFile(m_path, kLargestFile, text);
    if (read == StateFileRead::Missing)
        return StoreLoad::Missing;
    if (read == StateFileRead::Read) {
        if (IsNewerVersion(text)) {
            m_bLeftAlone = true;
            return StoreLoad::Newer;
        }
        if (text.size() <= kLargestFile) {
            if (std::optional<MappingState> state = ReadStateText(text)) {
                m_state = std::move(*state);
                DropExpired(nNow);
                return StoreLoad::Read;
            }
        }
    }
    // A link is renamed itself, never its target.
    const std::filesystem::path setAside = SetAsideName(m_path, nNow);
    std::error_code error;
    std::filesystem::rename(m_path, setAside, error);
    if (error) {
        m_bLeftAlone = true;
        return StoreLoad::Stuck;
    }
    m_setAsidePath = setAside;
    return StoreLoad::SetAside;
}

void CMappingStore::AddMapping(const PcpMappingRecord& record)
{
    AddRecord(m_state.mappings, record);
}

const PcpMappingRecord* CMappingStore::FindMapping(const std::string& strGateway, std::uint16_t nPort, bool bTcp) const
{
    return FindRecord(m_state.mappings, strGateway, nPort, bTcp);
}

bool CMappingStore::RemoveMapping(const std::string& strGateway, std::uint16_t nPort, bool bTcp)
{
    return RemoveRecord(m_state.mappings, strGateway, nPort, bTcp);
}

void CMappingStore::AddPinhole(const PinholeRecord& record)
{
    AddRecord(m_state.pinholes, record);
}

const PinholeRecord* CMappingStore::FindPinhole(const std::string& strRouter, std::uint16_t nPort, bool bTcp) const
{
    return FindRecord(m_state.pinholes, strRouter, nPort, bTcp);
}

bool CMappingStore::RemovePinhole(const std::string& strRouter, std::uint16_t nPort, bool bTcp)
{
    return RemoveRecord(m_state.pinholes, strRouter, nPort, bTcp);
}

bool CMappingStore::Save(std::int64_t nNow)
{
    // A file that could be neither read nor set aside, or a newer version's, may still hold
    // what a user needs.
    if (m_bLeftAlone)
        return false;
    DropExpired(nNow);
    const std::filesystem::path folder = m_path.parent_path();
    return (folder.empty() || CreateStateFolder(folder)) && ReplaceStateFile(m_path, WriteStateText(m_state));
}

void CMappingStore::DropExpired(std::int64_t nNow)
{
    std::erase_if(m_state.mappings, [nNow](const PcpMappingRecord& record) { return record.nExpiry <= nNow; });
    std::erase_if(m_state.pinholes, [nNow](const PinholeRecord& record) { return record.nExpiry <= nNow; });
}
