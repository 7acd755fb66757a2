// CMappingLedger: the one owner of the state file in the running program. Each call reads
// the file, changes it and writes it back whole, so two commands in a row see each other's
// records; the clock is the ledger's, so tests can set the time the leases run by.
#pragma once

#include "control/mapping_store.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

class CMappingLedger {
public:
    // Seconds since the Unix epoch.
    using Clock = std::function<std::int64_t()>;
    static std::int64_t SystemClock();

    // An empty path follows MappingStorePath() at each call, as the environment says.
    explicit CMappingLedger(std::filesystem::path path = {}, Clock clock = SystemClock);

    std::int64_t Now() const { return m_clock(); }
    // The records still in their lease.
    MappingState Records() const;

    std::optional<PcpMappingRecord> FindMapping(const std::string& strGateway, std::uint16_t nPort, bool bTcp) const;
    // Kept for nLeaseSeconds from now; replaces the record for the same gateway, port and protocol.
    void RememberMapping(PcpMappingRecord record, std::uint32_t nLeaseSeconds);
    void ForgetMapping(const std::string& strGateway, std::uint16_t nPort, bool bTcp);

    void RememberPinhole(PinholeRecord record, std::uint32_t nLeaseSeconds);
    void ForgetPinhole(const std::string& strRouter, std::uint16_t nPort, bool bTcp);

private:
    std::filesystem::path Path() const;
    // Loads the store, lets change alter it, and saves it.
    void Change(const std::function<void(CMappingStore&)>& change);

    std::filesystem::path m_path;
    Clock m_clock;
};
