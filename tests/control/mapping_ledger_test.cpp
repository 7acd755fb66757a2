// The ledger's clock decides which records are still in their lease, each change is on
// disk before the next reader looks, a file it cannot use is told with what became of it,
// a record it could not keep is told, and two processes writing at once lose nothing.
#include "control/mapping_ledger.h"
#include "control/log_texts.h"
#include "tests/support/file_bytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;

// 2026-12-17 10:15:00 UTC
constexpr std::int64_t kStart = 1797502500;

class MappingLedgerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        m_folder = fs::temp_directory_path() / ("velmora-ledger-test-" + std::to_string(random()));
        ASSERT_TRUE(fs::create_directory(m_folder));
#ifndef _WIN32
        // A lock taken twice or a FIFO opened for reading waits forever: the alarm ends
        // such a run instead of leaving it hanging (Windows has no alarm).
        ::alarm(60);
#endif
    }
    void TearDown() override
    {
#ifndef _WIN32
        ::alarm(0);
#endif
        std::error_code error;
        fs::remove_all(m_folder, error);
    }

    CMappingLedger Ledger() { return CMappingLedger(m_folder / "mappings", [this] { return m_nNow; }); }
    // A ledger on path whose lines go to m_lines.
    CMappingLedger HeardLedger(const fs::path& path)
    {
        CMappingLedger ledger(path, [this] { return m_nNow; });
        ledger.SetNotice([this](const CString& line) { m_lines.push_back(line.str()); });
        return ledger;
    }

    static PcpMappingRecord Mapping(std::uint16_t nPort)
    {
        PcpMappingRecord record;
        record.strGateway = "192.168.1.1";
        record.strInternal = "192.168.1.20";
        record.nPort = nPort;
        record.nExternalPort = nPort;
        record.nonce = PcpNonce{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
        return record;
    }

    fs::path m_folder;
    std::int64_t m_nNow = kStart;
    std::vector<std::string> m_lines;
};

void WriteBytes(const fs::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string Text(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string SetAsideLine(const fs::path& setAside)
{
    return LogText::kStateFileSetAside + Text(setAside) + LogText::kStateFileSetAsideEnd;
}

std::string NotSavedLine(const fs::path& path)
{
    return LogText::kRecordNotSaved + Text(path) + LogText::kRecordNotSavedEnd;
}

constexpr char kValidFile[] = "velmora-state 1\npcp 192.168.1.1 192.168.1.20 8499 tcp 0102030405060708090A0B0C 8499 "
                              "1797509700\n";

TEST_F(MappingLedgerTest, LeaseRunsByTheLedgersClock)
{
    Ledger().RememberMapping(Mapping(8499), 60);
    const auto kept = Ledger().FindMapping("192.168.1.1", 8499, true);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->nExpiry, kStart + 60);

    m_nNow = kStart + 59;
    EXPECT_TRUE(Ledger().FindMapping("192.168.1.1", 8499, true));
    m_nNow = kStart + 60;
    EXPECT_FALSE(Ledger().FindMapping("192.168.1.1", 8499, true));
}

TEST_F(MappingLedgerTest, EachChangeIsSeenByTheNextLedger)
{
    Ledger().RememberMapping(Mapping(8499), 600);
    Ledger().RememberMapping(Mapping(8500), 600);
    PinholeRecord pinhole;
    pinhole.strRouter = "http://[2001:db8::1]:5000/ctl";
    pinhole.strInternal = "2001:db8::10";
    pinhole.nPort = 8499;
    pinhole.nPinholeId = 7;
    Ledger().RememberPinhole(pinhole, 600);
    Ledger().ForgetMapping("192.168.1.1", 8499, true);

    const MappingState state = Ledger().Records();
    ASSERT_EQ(state.mappings.size(), 1u);
    EXPECT_EQ(state.mappings.front().nPort, 8500);
    ASSERT_EQ(state.pinholes.size(), 1u);
    EXPECT_EQ(state.pinholes.front().nPinholeId, 7);

    Ledger().ForgetPinhole(pinhole.strRouter, 8499, true);
    EXPECT_TRUE(Ledger().Records().pinholes.empty());
}

TEST_F(MappingLedgerTest, SaysWhatBecameOfEachFileItCannotUse)
{
    enum class Outcome { SetAside, LeftAlone };
    const fs::path path = m_folder / "mappings";
    const fs::path elsewhere = m_folder / "elsewhere";
    struct Case {
        const char* pszName;
        std::function<void()> make;
        Outcome nOutcome;
    };
    const auto Bytes = [&](std::string bytes) { return [&path, bytes] { WriteBytes(path, bytes); }; };
    std::vector<Case> cases = {
        {"garbage", Bytes("\x89PNG\r\n\x1A\n velmora"), Outcome::SetAside},
        {"truncated", Bytes(std::string(kValidFile, sizeof(kValidFile) - 6)), Outcome::SetAside},
        {"huge", Bytes("velmora-state 1\n" + std::string(2 << 20, 'x') + "\n"), Outcome::SetAside},
        {"wrong types", Bytes("velmora-state 1\npcp 192.168.1.1 192.168.1.20 http tcp nonce 8499 soon\n"),
         Outcome::SetAside},
        {"NUL bytes", Bytes(std::string("velmora-state 1\npcp 192.168.1.1") + '\0' + std::string(kValidFile).substr(31)),
         Outcome::SetAside},
        {"a folder in its place",
         [&] {
             fs::create_directory(path);
             WriteBytes(path / "inside", "kept");
         },
         Outcome::SetAside},
        {"a newer version", Bytes("velmora-state 2\npcp in a later form\n"), Outcome::LeftAlone},
#ifndef _WIN32
        // Windows lets only an administrator make a link, and has no FIFOs or owners by number.
        {"a link to a valid file",
         [&] {
             WriteBytes(elsewhere, kValidFile);
             fs::create_symlink(elsewhere, path);
         },
         Outcome::SetAside},
        {"a FIFO", [&] { ::mkfifo(path.c_str(), 0600); }, Outcome::SetAside},
#endif
    };
#ifndef _WIN32
    // Only root can give a file away.
    if (::geteuid() == 0) {
        cases.push_back({"another user's valid file",
                         [&] {
                             WriteBytes(path, kValidFile);
                             ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
                         },
                         Outcome::SetAside});
    }
#endif
    const std::string newerLine = LogText::kStateFile + Text(path) + LogText::kStateFileNewerEnd;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.pszName);
        test.make();
        const fs::file_status made = fs::symlink_status(path);
        const std::string madeBytes = fs::is_regular_file(made) ? FileBytes(path) : "";
        m_lines.clear();
        CMappingLedger ledger = HeardLedger(path);

        // Nothing of what the file holds is taken for a record, not even through a link.
        EXPECT_TRUE(ledger.Records().mappings.empty());
        EXPECT_FALSE(ledger.FindMapping("192.168.1.1", 8499, true));
        const fs::path setAside = m_folder / "mappings.damaged-20261217T101500Z";
        if (test.nOutcome == Outcome::SetAside) {
            ASSERT_EQ(m_lines, std::vector<std::string>{SetAsideLine(setAside)});
            EXPECT_EQ(fs::symlink_status(setAside).type(), made.type());
            if (fs::is_regular_file(made)) {
                EXPECT_EQ(FileBytes(setAside), madeBytes);
            }
        } else {
            // Told once, though the ledger read the file twice.
            ASSERT_EQ(m_lines, std::vector<std::string>{newerLine});
        }
        if (fs::exists(elsewhere)) {
            EXPECT_EQ(FileBytes(elsewhere), kValidFile);
        }

        m_lines.clear();
        ledger.RememberMapping(Mapping(8500), 600);
        if (test.nOutcome == Outcome::SetAside) {
            // A new store starts in the file's place.
            EXPECT_TRUE(m_lines.empty());
            EXPECT_TRUE(ledger.FindMapping("192.168.1.1", 8500, true));
        } else {
            // Nothing is written over a file a newer version needs.
            EXPECT_EQ(m_lines, std::vector<std::string>{NotSavedLine(path)});
            EXPECT_EQ(FileBytes(path), madeBytes);
            EXPECT_FALSE(ledger.FindMapping("192.168.1.1", 8500, true));
        }
        fs::remove_all(m_folder);
        fs::create_directory(m_folder);
    }
}

TEST_F(MappingLedgerTest, AReadableFileSaysNothing)
{
    CMappingLedger ledger = HeardLedger(m_folder / "mappings");
    EXPECT_TRUE(ledger.Records().mappings.empty());
    WriteBytes(m_folder / "mappings", kValidFile);
    EXPECT_TRUE(ledger.FindMapping("192.168.1.1", 8499, true));
    ledger.RememberMapping(Mapping(8500), 600);
    ledger.ForgetMapping("192.168.1.1", 8499, true);
    ledger.ForgetMapping("192.168.1.1", 8499, true);
    EXPECT_EQ(ledger.Records().mappings.size(), 1u);
    EXPECT_TRUE(m_lines.empty());
}

TEST_F(MappingLedgerTest, WhoeverHearsALineMayUseTheLedgerAgain)
{
    // Told while the lock is held, the line would wait for that lock forever.
    const fs::path path = m_folder / "mappings";
    WriteBytes(path, "damaged");
    CMappingLedger ledger(path, [this] { return m_nNow; });
    std::size_t nHeard = 0;
    ledger.SetNotice([&](const CString&) {
        ++nHeard;
        ledger.RememberMapping(Mapping(8500), 600);
    });
    EXPECT_TRUE(ledger.Records().mappings.empty());
    EXPECT_EQ(nHeard, 1u);
    EXPECT_TRUE(ledger.FindMapping("192.168.1.1", 8500, true));
}

TEST_F(MappingLedgerTest, ARecordItCouldNotSaveIsTold)
{
    // Running as root, a read-only folder stops no write; a folder that is a file stops everyone.
    WriteBytes(m_folder / "file", "not a folder");
    const fs::path path = m_folder / "file" / "mappings";
    CMappingLedger ledger = HeardLedger(path);
    ledger.RememberMapping(Mapping(8499), 600);
    EXPECT_EQ(m_lines, std::vector<std::string>{NotSavedLine(path)});
    EXPECT_FALSE(ledger.FindMapping("192.168.1.1", 8499, true));
    // Nothing was kept, so forgetting it has nothing to tell.
    m_lines.clear();
    ledger.ForgetMapping("192.168.1.1", 8499, true);
    EXPECT_TRUE(m_lines.empty());
    EXPECT_EQ(FileBytes(m_folder / "file"), "not a folder");
    // Written again, as a renewal or a cut lease writes it: told once per record.
    ledger.RememberMapping(Mapping(8499), 600);
    ledger.RememberMapping(Mapping(8500), 600);
    EXPECT_EQ(m_lines, std::vector<std::string>{NotSavedLine(path)});
}

// Whether a map may count on its record: the folder made and locked, the file one this
// version writes.
TEST_F(MappingLedgerTest, SaysWhetherARecordCanBeKept)
{
    WriteBytes(m_folder / "file", "not a folder");
    fs::create_directory(m_folder / "newer");
    WriteBytes(m_folder / "newer" / "mappings", "velmora-state 2\npcp in a later form\n");
    const struct {
        const char* pszName;
        fs::path path;
        bool bKept;
    } cases[] = {
        {"a new folder", m_folder / "new" / "mappings", true},
        {"a folder that is a file", m_folder / "file" / "mappings", false},
        {"a newer version's file", m_folder / "newer" / "mappings", false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszName);
        EXPECT_EQ(HeardLedger(test.path).CanKeepRecords(), test.bKept);
    }
    EXPECT_EQ(FileBytes(m_folder / "newer" / "mappings"), "velmora-state 2\npcp in a later form\n");
}

// fork, setuid, chmod and unsetenv have no Windows form: these tests are POSIX's.
#ifndef _WIN32
// Runs work in a child process, as the user nobody when this one is root, and gives back
// its exit status; the lines its ledger tells come back through a pipe, one a line.
int InChild(const std::function<int(CMappingLedger::Notice)>& work, std::vector<std::string>& lines)
{
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return -1;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeEnds[0]);
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(90);
        const int fd = pipeEnds[1];
        ::_exit(work([fd](const CString& line) {
            const std::string text = line.str() + "\n";
            if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
                ::_exit(91);
        }));
    }
    ::close(pipeEnds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t nRead; (nRead = ::read(pipeEnds[0], buffer, sizeof(buffer))) > 0;)
        text.append(buffer, static_cast<std::size_t>(nRead));
    ::close(pipeEnds[0]);
    int nStatus = 0;
    ::waitpid(pid, &nStatus, 0);
    std::istringstream split(text);
    for (std::string line; std::getline(split, line);)
        lines.push_back(line);
    return WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
}

TEST_F(MappingLedgerTest, AReadOnlyFolderKeepsNoChangeAndSaysSo)
{
    const fs::path folder = m_folder / "read-only";
    const fs::path path = folder / "mappings";
    const std::string notRemoved = LogText::kRecordNotRemoved + Text(path) + LogText::kRecordNotRemovedEnd;
    const std::string stuck = LogText::kStateFile + Text(path) + LogText::kStateFileStuckEnd;
    const struct {
        const char* pszName;
        std::string strBytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"a record in it", kValidFile, {NotSavedLine(path), notRemoved}},
        // It cannot be set aside either; told once, though read four times.
        {"damaged", "damaged", {stuck, NotSavedLine(path)}},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszName);
        // The folder as the user who runs the child owns it, with the lock file made.
        fs::create_directory(folder);
        WriteBytes(path, test.strBytes);
        WriteBytes(folder / "mappings.lock", "");
        if (::geteuid() == 0) {
            for (const fs::path& owned : {folder, path, folder / "mappings.lock"})
                ASSERT_EQ(::chown(owned.c_str(), 65534, 65534), 0);
        }
        ASSERT_EQ(::chmod(folder.c_str(), 0500), 0);

        std::vector<std::string> lines;
        const int nStatus = InChild(
            [&](CMappingLedger::Notice notice) {
                CMappingLedger ledger(path, [this] { return m_nNow; });
                ledger.SetNotice(std::move(notice));
                ledger.Records();
                ledger.RememberMapping(Mapping(8500), 600);
                ledger.ForgetMapping("192.168.1.1", 8499, true);
                ledger.Records();
                return 0;
            },
            lines);
        EXPECT_EQ(nStatus, 0);
        EXPECT_EQ(lines, test.lines);
        EXPECT_EQ(FileBytes(path), test.strBytes);
        ::chmod(folder.c_str(), 0700);
        fs::remove_all(folder);
    }
}

TEST_F(MappingLedgerTest, NoStateFolderKeepsNoRecordAndSaysSo)
{
    const char* pszHome = std::getenv("HOME");
    const char* pszState = std::getenv("XDG_STATE_HOME");
    const std::string home = pszHome ? pszHome : "";
    const std::string state = pszState ? pszState : "";
    ::unsetenv("HOME");
    ::unsetenv("XDG_STATE_HOME");
    CMappingLedger ledger({}, [this] { return m_nNow; });
    ledger.SetNotice([this](const CString& line) { m_lines.push_back(line.str()); });
    ledger.RememberMapping(Mapping(8499), 600);
    ledger.ForgetMapping("192.168.1.1", 8499, true);
    EXPECT_TRUE(ledger.Records().mappings.empty());
    if (pszHome)
        ::setenv("HOME", home.c_str(), 1);
    if (pszState)
        ::setenv("XDG_STATE_HOME", state.c_str(), 1);
    EXPECT_EQ(m_lines, std::vector<std::string>{LogText::kNoStateFolder});
}

TEST_F(MappingLedgerTest, TwoProcessesWritingAtOnceLoseNothing)
{
    // Each child keeps its own ports through its own ledger on the one file, as a map --keep
    // in one terminal and maps in another do.
    constexpr int kWriters = 2;
    constexpr std::uint16_t kRecordsEach = 100;
    const fs::path path = m_folder / "mappings";
    std::vector<pid_t> writers;
    for (int nWriter = 0; nWriter < kWriters; ++nWriter) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            CMappingLedger ledger(path, [this] { return m_nNow; });
            for (std::uint16_t nRecord = 0; nRecord < kRecordsEach; ++nRecord)
                ledger.RememberMapping(Mapping(static_cast<std::uint16_t>(1000 * (nWriter + 1) + nRecord)), 600);
            ::_exit(0);
        }
        writers.push_back(pid);
    }
    for (const pid_t pid : writers) {
        int nStatus = 0;
        ASSERT_EQ(::waitpid(pid, &nStatus, 0), pid);
        EXPECT_TRUE(WIFEXITED(nStatus) && WEXITSTATUS(nStatus) == 0);
    }
    EXPECT_EQ(Ledger().Records().mappings.size(), std::size_t{kWriters * kRecordsEach});
}
#endif

} // namespace
