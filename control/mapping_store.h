// What Velmora remembers between runs of the forwardings no router lists back: the PCP
// mappings it made (an unmap needs their nonce) and the IPv6 pinholes it opened (their ID).
#pragma once

#include "protocol/pcp.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct PcpMappingRecord {
    std::string strGateway;  // the address the MAP request went to
    std::string strInternal; // this PC's address the mapping leads to
    std::uint16_t nPort = 0; // the internal port
    bool bTcp = true;
    PcpNonce nonce{};
    std::uint16_t nExternalPort = 0;
    std::int64_t nExpiry = 0; // Unix time the lease ends
};

struct PinholeRecord {
    std::string strRouter; // the router's control URL or address
    std::string strInternal;
    std::uint16_t nPort = 0;
    bool bTcp = true;
    std::uint16_t nPinholeId = 0;
    std::int64_t nExpiry = 0;
};

struct MappingState {
    std::vector<PcpMappingRecord> mappings;
    std::vector<PinholeRecord> pinholes;
};

// The file's text: the line "velmora-state 1", then a line per record, its fields apart
// by single spaces:
//   pcp GATEWAY INTERNAL PORT tcp|udp NONCE EXTERNAL-PORT EXPIRY
//   pinhole ROUTER INTERNAL PORT tcp|udp ID EXPIRY
// Every byte of a text field outside '!' to '~', and '%' itself, is written %XX, so no
// value can end a field or a line.
std::string WriteStateText(const MappingState& state);
// The records of such a text; nothing when any line is not as written above.
std::optional<MappingState> ReadStateText(const std::string& text);

// The store's file in the state folder; empty when the environment names no folder.
std::filesystem::path MappingStorePath();

enum class StoreLoad {
    Read,     // the file's records, those still in their lease
    Missing,  // no file yet: an empty store
    SetAside, // damaged, foreign, a link or not the user's own file: renamed to GetSetAsidePath(), an empty store
    Stuck,    // damaged or unreadable, and it could not be renamed: an empty store that Save leaves alone
    Newer,    // written by a newer version ("velmora-state N", N > 1): an empty store that Save leaves alone
};

class CMappingStore {
public:
    explicit CMappingStore(std::filesystem::path path) : m_path(std::move(path)) {}

    // Reads the file; records whose lease ended by nNow are dropped. A file that is not the
    // store's is renamed NAME.damaged-YYYYMMDDTHHMMSSZ (nNow in UTC) and left for the user;
    // one a newer version wrote stays where it is, for that version.
    StoreLoad Load(std::int64_t nNow);
    const std::filesystem::path& GetSetAsidePath() const { return m_setAsidePath; }

    // Adding replaces the record for the same gateway (router), port and protocol.
    void AddMapping(const PcpMappingRecord& record);
    const PcpMappingRecord* FindMapping(const std::string& strGateway, std::uint16_t nPort, bool bTcp) const;
    // The mapping the gateway forwards public port nExternalPort with.
    const PcpMappingRecord* FindMappingByPublicPort(const std::string& strGateway, std::uint16_t nExternalPort,
                                                    bool bTcp) const;
    bool RemoveMapping(const std::string& strGateway, std::uint16_t nPort, bool bTcp);

    void AddPinhole(const PinholeRecord& record);
    const PinholeRecord* FindPinhole(const std::string& strRouter, std::uint16_t nPort, bool bTcp) const;
    bool RemovePinhole(const std::string& strRouter, std::uint16_t nPort, bool bTcp);

    const MappingState& GetState() const { return m_state; }

    // Writes the whole store without the records whose lease ended by nNow: into a new file
    // beside it, flushed to the disk, then renamed over it, so a reader finds the old store
    // or the new one and never a part. Creates the folder (0700 on POSIX); the file is 0600.
    // False when it could not, or when Load left the file alone; the file on disk is then as it was.
    bool Save(std::int64_t nNow);

private:
    void DropExpired(std::int64_t nNow);

    std::filesystem::path m_path;
    std::filesystem::path m_setAsidePath;
    MappingState m_state;
    // The file holds what this run cannot read but someone may need: Save must not replace it.
    bool m_bLeftAlone = false;
};
