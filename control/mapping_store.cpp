#include "control/mapping_store.h"

#include "control/state_text.h"

#include "platform/state_file.h"
#include "platform/state_folder.h"

#include <algorithm>
#include <limits>
#include <type_traits>

namespace {

// The number is the version of the format. IsNewerVersion spells out the same "1", so the two have
// to change together.
constexpr char kFirstLine[] = "velmora-state 1";
constexpr char kStoreName[] = "mappings";
// Far more than any user's forwardings: a larger file is no store of ours.
constexpr std::size_t kLargestFile = 1 << 20;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// Writes fields 0 to 4, shared by both kinds of line. ReadMapping and ReadPinhole pick them by
// index, so their order cannot change here alone.
void AppendCommon(std::string& line, const char* pszKind, const std::string& strWhere, const std::string& strInternal,
                  std::uint16_t nPort, bool bTcp)
{
    line += pszKind;
    StateText::AppendField(line, strWhere);
    StateText::AppendField(line, strInternal);
    StateText::AppendNumber(line, nPort);
    line += bTcp ? " tcp" : " udp";
}

bool ReadPort(const std::string& field, std::uint16_t& nPort, bool bZeroAllowed)
{
    std::int64_t nValue = 0;
    // Zero is refused for the local port but accepted for an external port or a pinhole ID. The
    // limit of 65535 is what lets the cast below keep the value.
    if (!StateText::ReadNumber(field, 65535, nValue) || (nValue == 0 && !bZeroAllowed))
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
    // An exact length, two digits for each byte, keeps the indexes in the loop inside the field
    // and refuses trailing digits.
    if (field.size() != 2 * nonce.size())
        return false;
    for (std::size_t i = 0; i < nonce.size(); ++i) {
        const int nHigh = StateText::HexValue(field[2 * i]);
        const int nLow = StateText::HexValue(field[2 * i + 1]);
        if (nHigh < 0 || nLow < 0)
            return false;
        // The first digit is the high half: "7F" gives 7 * 16 + 15 = 127.
        nonce[i] = static_cast<std::uint8_t>(nHigh * 16 + nLow);
    }
    return true;
}

bool ReadMapping(const std::vector<std::string>& fields, PcpMappingRecord& record)
{
    // The count is tested first, and && stops there, so the indexes up to 7 exist when they are
    // used. A failure can leave the record half filled; ReadStateText then discards it.
    return fields.size() == 8 && StateText::ReadField(fields[1], record.strGateway) &&
           StateText::ReadField(fields[2], record.strInternal) &&
           ReadPort(fields[3], record.nPort, false) && ReadProtocol(fields[4], record.bTcp) &&
           ReadNonce(fields[5], record.nonce) && ReadPort(fields[6], record.nExternalPort, true) &&
           StateText::ReadNumber(fields[7], std::numeric_limits<std::int64_t>::max(), record.nExpiry);
}

bool ReadPinhole(const std::vector<std::string>& fields, PinholeRecord& record)
{
    // The pinhole ID is a 16-bit number like a port, so ReadPort serves for it too.
    return fields.size() == 7 && StateText::ReadField(fields[1], record.strRouter) &&
           StateText::ReadField(fields[2], record.strInternal) &&
           ReadPort(fields[3], record.nPort, false) && ReadProtocol(fields[4], record.bTcp) &&
           ReadPort(fields[5], record.nPinholeId, true) &&
           StateText::ReadNumber(fields[6], std::numeric_limits<std::int64_t>::max(), record.nExpiry);
}

// The key is gateway or router, port and protocol: TCP 80 and UDP 80 are two records, while a new
// internal address for the same key replaces the old one. The branch is chosen at compile time
// because the two record types name their first key field differently.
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
    // The pointer leads into the vector, so it holds only until records are next added, removed or
    // loaded.
    return found == records.end() ? nullptr : &*found;
}

template <typename Record>
bool RemoveRecord(std::vector<Record>& records, const std::string& strWhere, std::uint16_t nPort, bool bTcp)
{
    return std::erase_if(records, [&](const Record& record) { return SameKey(record, strWhere, nPort, bTcp); }) > 0;
}

void AddRecord(std::vector<PcpMappingRecord>& records, const PcpMappingRecord& record)
{
    // Removing first keeps one record per key, the latest. The record passed in must not be an
    // element of this vector, since the erase comes before the copy.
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
    // Requires a finished line with one to nine characters after the word and no leading zero.
    // "velmora-state 2" with its newline passes with nEnd - nWord = 1, while "velmora-state 02" is
    // refused here and so counts as damaged.
    if (nEnd == std::string::npos || nEnd == nWord || nEnd - nWord > kLongestVersion || text[nWord] == '0')
        return false;
    const std::string version = text.substr(nWord, nEnd - nWord);
    return version != "1" && std::all_of(version.begin(), version.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
}

} // namespace

std::string WriteStateText(const MappingState& state)
{
    std::string text = kFirstLine;
    text += '\n';
    for (const PcpMappingRecord& record : state.mappings) {
        AppendCommon(text, "pcp", record.strGateway, record.strInternal, record.nPort, record.bTcp);
        text += ' ';
        // The nonce is one unbroken field, high half first as ReadNonce expects: 0xA5 becomes
        // "A5".
        for (const std::uint8_t by : record.nonce) {
            text += kHexDigits[by >> 4];
            text += kHexDigits[by & 0x0F];
        }
        StateText::AppendNumber(text, record.nExternalPort);
        StateText::AppendNumber(text, record.nExpiry);
        text += '\n';
    }
    for (const PinholeRecord& record : state.pinholes) {
        AppendCommon(text, "pinhole", record.strRouter, record.strInternal, record.nPort, record.bTcp);
        StateText::AppendNumber(text, record.nPinholeId);
        StateText::AppendNumber(text, record.nExpiry);
        text += '\n';
    }
    return text;
}

std::optional<MappingState> ReadStateText(const std::string& text)
{
    // The newline is part of the comparison, so "velmora-state 10" does not pass for version 1. An
    // empty file fails here as well.
    const std::string firstLine = std::string(kFirstLine) + '\n';
    if (text.compare(0, firstLine.size(), firstLine) != 0)
        return std::nullopt;
    MappingState state;
    std::size_t nStart = firstLine.size();
    while (nStart < text.size()) {
        const std::size_t nEnd = text.find('\n', nStart);
        if (nEnd == std::string::npos)
            return std::nullopt; // a last line cut short
        const std::vector<std::string> fields = StateText::SplitFields(text.substr(nStart, nEnd - nStart));
        nStart = nEnd + 1;
        if (fields[0] == "pcp") {
            PcpMappingRecord record;
            if (!ReadMapping(fields, record))
                return std::nullopt;
            // Going through AddRecord rather than appending means that of two lines with the same
            // key the later one wins.
            AddRecord(state.mappings, record);
        } else if (fields[0] == "pinhole") {
            PinholeRecord record;
            if (!ReadPinhole(fields, record))
                return std::nullopt;
            AddRecord(state.pinholes, record);
        } else {
            // An unknown kind rejects the whole file, so a new kind of line needs a new version
            // number for this code to leave such a file alone.
            return std::nullopt;
        }
    }
    return state;
}

std::filesystem::path MappingStorePath()
{
    const std::filesystem::path folder = StateFolder();
    // An empty folder is passed on as it is; joined with the name it would become a relative path
    // in the working directory.
    return folder.empty() ? folder : folder / kStoreName;
}

StoreLoad CMappingStore::Load(std::int64_t nNow)
{
    // Everything from an earlier load is cleared, unsaved changes included, so whichever way this
    // returns the store holds this file's records or none.
    m_state = MappingState();
    m_setAsidePath.clear();
    m_bLeftAlone = false;
    std::string text;
    const StateFileRead read = ReadStateFile(m_path, kLargestFile, text);
    // A missing file does not block Save, which is how the first file comes to be made.
    if (read == StateFileRead::Missing)
        return StoreLoad::Missing;
    if (read == StateFileRead::Read) {
        // Asked before the size test and the strict reading, since failing either would get a
        // newer version's file renamed.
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
    const std::filesystem::path setAside = StateText::SetAside(m_path, nNow);
    // An empty result means the file is still in its place, so Save has to be kept from replacing
    // it. After a successful rename the place is free, and Save may start a new file there.
    if (setAside.empty()) {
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

const PcpMappingRecord* CMappingStore::FindMappingByPublicPort(const std::string& strGateway,
                                                              std::uint16_t nExternalPort, bool bTcp) const
{
    const auto found = std::find_if(m_state.mappings.begin(), m_state.mappings.end(), [&](const PcpMappingRecord& record) {
        return record.strGateway == strGateway && record.nExternalPort == nExternalPort && record.bTcp == bTcp;
    });
    return found == m_state.mappings.end() ? nullptr : &*found;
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
    // Leases are checked again because a record added since the load may already have ended, such
    // as one with a lease of 0.
    DropExpired(nNow);
    const std::filesystem::path folder = m_path.parent_path();
    // A bare file name has no folder to create. Otherwise the folder has to be there before the
    // file is replaced, and a failure of either step makes Save return false.
    return (folder.empty() || CreateStateFolder(folder)) && ReplaceStateFile(m_path, WriteStateText(m_state));
}

void CMappingStore::DropExpired(std::int64_t nNow)
{
    // A lease is over at its very second: an expiry of 4600 is kept at 4599 and dropped at 4600.
    std::erase_if(m_state.mappings, [nNow](const PcpMappingRecord& record) { return record.nExpiry <= nNow; });
    std::erase_if(m_state.pinholes, [nNow](const PinholeRecord& record) { return record.nExpiry <= nNow; });
}
