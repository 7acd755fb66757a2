// CMappingLedger: the one owner of the state file in the running program. Each call reads
// the file, changes it and writes it back whole under a lock that other processes wait
// for, so two commands, in one run or in two, see each other's records; the clock is the
// ledger's, so tests can set the time the leases run by.
#pragma once

#include "control/mapping_store.h"
#include "platform/string.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

class CMappingLedger {
public:
    // Seconds since the Unix epoch.
    using Clock = std::function<std::int64_t()>;
    // Hears each line about the state file: a file set aside or left alone, a record not kept.
    using Notice = std::function<void(const CString&)>;
    static std::int64_t SystemClock();

    // An empty path follows MappingStorePath() at each call, as the environment says.
    explicit CMappingLedger(std::filesystem::path path = {}, Clock clock = SystemClock);

    // Nobody hears the lines until this is set. They are told once the lock is released, so
    // whoever hears them may use the ledger again.
    void SetNotice(Notice notice) { m_notice = std::move(notice); }

    std::int64_t Now() const { return m_clock(); }
    // The records still in their lease.
    MappingState Records();

    // Whether a record can be saved now: the folder is there or made, its lock taken, and
    // the file is one this version writes.
    bool CanKeepRecords();

    std::optional<PcpMappingRecord> FindMapping(const std::string& strGateway, std::uint16_t nPort, bool bTcp);
    // What an unmap of port nPort names: the mapping of that public port, else one whose
    // local port it is (which the unmap must not take for another), in one read.
    std::optional<PcpMappingRecord> FindMappingToRemove(const std::string& strGateway, std::uint16_t nPort, bool bTcp);
    // Kept for nLeaseSeconds from now; replaces the record for the same gateway, port and protocol.
    void RememberMapping(PcpMappingRecord record, std::uint32_t nLeaseSeconds);
    void ForgetMapping(const std::string& strGateway, std::uint16_t nPort, bool bTcp);
    // Kept as given, its expiry included; replaces the record for the same gateway, port and protocol.
    void PutMapping(const PcpMappingRecord& record);

    void RememberPinhole(PinholeRecord record, std::uint32_t nLeaseSeconds);
    void ForgetPinhole(const std::string& strRouter, std::uint16_t nPort, bool bTcp);

private:
    std::filesystem::path Path() const;
    // Loads the store, with the lock held when the folder is there, and lets read see it.
    void Read(const std::function<void(const CMappingStore&)>& read);
    // Loads the store under the lock, lets change alter it and saves it. change says whether
    // it altered a record; if so and the save fails, the line pszNotKept PATH pszNotKeptEnd says so,
    // once for the record strKey names until a save succeeds again.
    void Change(const std::function<bool(CMappingStore&)>& change, const std::string& strKey, const char* pszNotKept,
                const char* pszNotKeptEnd);
    // Loads the store and adds the line its file calls for.
    void Load(CMappingStore& store, const std::filesystem::path& path, std::int64_t nNow, std::vector<CString>& lines);
    void Tell(const std::vector<CString>& lines) const;

    std::filesystem::path m_path;
    Clock m_clock;
    Notice m_notice;
    // What the last load found: a file left alone is told once while it stays so, not at every use.
    StoreLoad m_nLastLoad = StoreLoad::Missing;
    // The changes whose failure was told: a renewal that cannot be saved either says nothing more.
    std::set<std::string> m_toldNotSaved;
};
