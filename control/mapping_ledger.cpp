#include "control/mapping_ledger.h"

#include <chrono>

std::int64_t CMappingLedger::SystemClock()
{
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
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

MappingState CMappingLedger::Records() const
{
    CMappingStore store(Path());
    store.Load(Now());
    return store.GetState();
}

std::optional<PcpMappingRecord> CMappingLedger::FindMapping(const std::string& strGateway, std::uint16_t nPort,
                                                            bool bTcp) const
{
    CMappingStore store(Path());
    store.Load(Now());
    if (const PcpMappingRecord* pKnown = store.FindMapping(strGateway, nPort, bTcp))
        return *pKnown;
    return std::nullopt;
}

void CMappingLedger::Change(const std::function<void(CMappingStore&)>& change)
{
    CMappingStore store(Path());
    const std::int64_t nNow = Now();
    store.Load(nNow);
    change(store);
    store.Save(nNow);
}

void CMappingLedger::RememberMapping(PcpMappingRecord record, std::uint32_t nLeaseSeconds)
{
    record.nExpiry = Now() + nLeaseSeconds;
    Change([&](CMappingStore& store) { store.AddMapping(record); });
}

void CMappingLedger::ForgetMapping(const std::string& strGateway, std::uint16_t nPort, bool bTcp)
{
    Change([&](CMappingStore& store) { store.RemoveMapping(strGateway, nPort, bTcp); });
}

void CMappingLedger::RememberPinhole(PinholeRecord record, std::uint32_t nLeaseSeconds)
{
    record.nExpiry = Now() + nLeaseSeconds;
    Change([&](CMappingStore& store) { store.AddPinhole(record); });
}

void CMappingLedger::ForgetPinhole(const std::string& strRouter, std::uint16_t nPort, bool bTcp)
{
    Change([&](CMappingStore& store) { store.RemovePinhole(strRouter, nPort, bTcp); });
}
