#include "control/mapping_ledger.h"

#include "control/log_texts.h"
#include "control/state_text.h"
#include "platform/clock.h"
#include "platform/state_file.h"
#include "platform/state_folder.h"

#include <chrono>
#include <system_error>

std::int64_t CMappingLedger::SystemClock()
{
    return std::chrono::duration_cast<std::chrono::seconds>(WallNow().time_since_epoch())
        .count();
}

CMappingLedger::CMappingLedger(std::filesystem::path path, Clock clock)
    : m_path(std::move(path)), m_clock(std::move(clock))
{
}

std::filesystem::path CMappingLedger::Path() const
{
    return m_path.empty() ? MappingStorePath() : m_path;
}

MappingState CMappingLedger::Records()
{
    MappingState state;
    Read([&](const CMappingStore& store) { state = store.GetState(); });
    return state;
}

std::optional<PcpMappingRecord> CMappingLedger::FindMapping(const std::string& strGateway, std::uint16_t nPort,
                                                            bool bTcp)
{
    std::optional<PcpMappingRecord> known;
    Read([&](const CMappingStore& store) {
        if (const PcpMappingRecord* pKnown = store.FindMapping(strGateway, nPort, bTcp))
            known = *pKnown;
    });
    return known;
}

std::optional<PcpMappingRecord> CMappingLedger::FindMappingToRemove(const std::string& strGateway, std::uint16_t nPort,
                                                                    bool bTcp)
{
    std::optional<PcpMappingRecord> known;
    Read([&](const CMappingStore& store) {
        const PcpMappingRecord* pKnown = store.FindMappingByPublicPort(strGateway, nPort, bTcp);
        if (!pKnown)
            pKnown = store.FindMapping(strGateway, nPort, bTcp);
        if (pKnown)
            known = *pKnown;
    });
    return known;
}

void CMappingLedger::Read(const std::function<void(const CMappingStore&)>& read)
{
    const std::filesystem::path path = Path();
    const std::int64_t nNow = Now();
    std::vector<CString> lines;
    {
        // A reader creates no folder. One it cannot make the lock in is read all the same:
        // no other process can write there either.
        CStateFileLock lock;
        std::error_code error;
        if (!path.empty() && std::filesystem::is_directory(path.parent_path(), error))
            lock.Lock(StateText::LockPath(path));
        CMappingStore store(path);
        Load(store, path, nNow, lines);
        read(store);
    }
    Tell(lines);
}

bool CMappingLedger::CanKeepRecords()
{
    const std::filesystem::path path = Path();
    if (path.empty())
        return false;
    StoreLoad load = StoreLoad::Missing;
    std::vector<CString> lines;
    {
        CStateFileLock lock;
        if (!CreateStateFolder(path.parent_path()) || !lock.Lock(StateText::LockPath(path)))
            return false;
        CMappingStore store(path);
        Load(store, path, Now(), lines);
        load = m_nLastLoad;
    }
    Tell(lines);
    return load != StoreLoad::Stuck && load != StoreLoad::Newer;
}

namespace {
// What a record is known by in the store, for the line that says it could not be saved.
std::string RecordKey(const char* pszKind, const std::string& strWhere, std::uint16_t nPort, bool bTcp)
{
    return std::string(pszKind) + " " + strWhere + " " + std::to_string(nPort) + (bTcp ? " tcp" : " udp");
}
} // namespace

void CMappingLedger::Change(const std::function<bool(CMappingStore&)>& change, const std::string& strKey,
                            const char* pszNotKept, const char* pszNotKeptEnd)
{
    const std::filesystem::path path = Path();
    const std::int64_t nNow = Now();
    std::vector<CString> lines;
    {
        // Saved only under the lock: without it the save could write over another process's change.
        CStateFileLock lock;
        const bool bLocked =
            !path.empty() && CreateStateFolder(path.parent_path()) && lock.Lock(StateText::LockPath(path));
        CMappingStore store(path);
        Load(store, path, nNow, lines);
        const bool bChanged = change(store);
        if (bChanged && bLocked && store.Save(nNow)) {
            m_toldNotSaved.clear();
        } else if (bChanged && m_toldNotSaved.insert(pszNotKept + strKey).second) {
            lines.push_back(path.empty() ? CString(LogText::kNoStateFolder)
                                         : pszNotKept + StateText::PathText(path) + pszNotKeptEnd);
        }
    }
    Tell(lines);
}

void CMappingLedger::Load(CMappingStore& store, const std::filesystem::path& path, std::int64_t nNow,
                          std::vector<CString>& lines)
{
    const StoreLoad load = store.Load(nNow);
    if (load == StoreLoad::SetAside) {
        lines.push_back(LogText::kStateFileSetAside + StateText::PathText(store.GetSetAsidePath()) +
                        LogText::kStateFileSetAsideEnd);
    } else if (load != m_nLastLoad && (load == StoreLoad::Newer || load == StoreLoad::Stuck)) {
        lines.push_back(LogText::kStateFile + StateText::PathText(path) +
                        (load == StoreLoad::Newer ? LogText::kStateFileNewerEnd : LogText::kStateFileStuckEnd));
    }
    m_nLastLoad = load;
}

void CMappingLedger::Tell(const std::vector<CString>& lines) const
{
    if (!m_notice)
        return;
    for (const CString& line : lines)
        m_notice(line);
}

void CMappingLedger::RememberMapping(PcpMappingRecord record, std::uint32_t nLeaseSeconds)
{
    record.nExpiry = Now() + nLeaseSeconds;
    PutMapping(record);
}

void CMappingLedger::PutMapping(const PcpMappingRecord& record)
{
    Change(
        [&](CMappingStore& store) {
            store.AddMapping(record);
            return true;
        },
        RecordKey("pcp", record.strGateway, record.nPort, record.bTcp), LogText::kRecordNotSaved, LogText::kRecordNotSavedEnd);
}

void CMappingLedger::ForgetMapping(const std::string& strGateway, std::uint16_t nPort, bool bTcp)
{
    Change([&](CMappingStore& store) { return store.RemoveMapping(strGateway, nPort, bTcp); },
           RecordKey("pcp", strGateway, nPort, bTcp), LogText::kRecordNotRemoved, LogText::kRecordNotRemovedEnd);
}

void CMappingLedger::RememberPinhole(PinholeRecord record, std::uint32_t nLeaseSeconds)
{
    record.nExpiry = Now() + nLeaseSeconds;
    Change(
        [&](CMappingStore& store) {
            store.AddPinhole(record);
            return true;
        },
        RecordKey("pinhole", record.strRouter, record.nPort, record.bTcp), LogText::kRecordNotSaved, LogText::kRecordNotSavedEnd);
}

void CMappingLedger::ForgetPinhole(const std::string& strRouter, std::uint16_t nPort, bool bTcp)
{
    Change([&](CMappingStore& store) { return store.RemovePinhole(strRouter, nPort, bTcp); },
           RecordKey("pinhole", strRouter, nPort, bTcp), LogText::kRecordNotRemoved, LogText::kRecordNotRemovedEnd);
}
