// The file of the forwardings Velmora made: where it lives, what survives a run, and that a
// file it did not write is set aside whole instead of trusted or lost.
#include "control/mapping_store.h"
#include "platform/state_folder.h"
#include "tests/support/file_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <random>

namespace {

namespace fs = std::filesystem;

// 2026-12-17 10:15:00 UTC
constexpr std::int64_t kNow = 1797502500;

// Twelve bytes that stand in the file as 24 capital hex digits, 0102030405060708090A0B0C; the
// expected lines and the damaged cases below spell out the same digits.
const PcpNonce kNonce{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// Gives each test a folder of its own, so the names in it are exactly what the store and the test
// put there. Every call to the store takes the time as an argument, so no test waits for a lease
// to end.
class MappingStoreTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        // The random number keeps runs at the same time apart. create_directory gives false for a
        // folder that is already there, so a clash fails the test instead of reusing old files.
        m_folder = fs::temp_directory_path() / ("velmora-store-test-" + std::to_string(random()));
        ASSERT_TRUE(fs::create_directory(m_folder));
        // Only a name so far: until a test writes the file or saves a store, Load finds it
        // Missing.
        m_path = m_folder / "mappings";
    }
    void TearDown() override
    {
        // The overload with an error code does not throw, so a failed clean-up cannot turn a
        // passed test into a failed one.
        std::error_code error;
        fs::remove_all(m_folder, error);
    }

    static void WriteBytes(const fs::path& path, const std::string& bytes)
    {
        // The stream is a temporary, closed at the end of the statement, so the bytes are out
        // before a store opens the file. Binary mode keeps Windows from turning \n into \r\n,
        // which the store would refuse.
        std::ofstream(path, std::ios::binary) << bytes;
    }
    // Lists folders as well as files, so a forgotten temporary file or a set-aside copy shows up
    // too. The order of a directory_iterator is unspecified, hence the sort before a comparison.
    std::vector<std::string> FolderNames() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(m_folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path m_folder;
    fs::path m_path;
};

PcpMappingRecord Mapping(const std::string& strGateway, std::uint16_t nPort, bool bTcp, std::int64_t nExpiry)
{
    // Filled by position, so the order of the record's fields matters: the first nPort is the
    // internal port, the second the external one. nExpiry is a point in time in seconds, not a
    // length.
    return PcpMappingRecord{strGateway, "192.168.1.10", nPort, bTcp, kNonce, nPort, nExpiry};
}

PinholeRecord Pinhole(const std::string& strRouter, std::uint16_t nPort, bool bTcp, std::int64_t nExpiry)
{
    return PinholeRecord{strRouter, "2001:db8::10", nPort, bTcp, 7, nExpiry};
}

// Compares field by field, so a failure names the value that was lost.
void ExpectSame(const PcpMappingRecord& read, const PcpMappingRecord& written)
{
    EXPECT_EQ(read.strGateway, written.strGateway);
    EXPECT_EQ(read.strInternal, written.strInternal);
    EXPECT_EQ(read.nPort, written.nPort);
    EXPECT_EQ(read.bTcp, written.bTcp);
    EXPECT_EQ(read.nonce, written.nonce);
    EXPECT_EQ(read.nExternalPort, written.nExternalPort);
    EXPECT_EQ(read.nExpiry, written.nExpiry);
}

void ExpectSame(const PinholeRecord& read, const PinholeRecord& written)
{
    EXPECT_EQ(read.strRouter, written.strRouter);
    EXPECT_EQ(read.strInternal, written.strInternal);
    EXPECT_EQ(read.nPort, written.nPort);
    EXPECT_EQ(read.bTcp, written.bTcp);
    EXPECT_EQ(read.nPinholeId, written.nPinholeId);
    EXPECT_EQ(read.nExpiry, written.nExpiry);
}

// Pins the exact bytes, since files from earlier runs must stay readable. Expiries are written as
// absolute times: 1797502500 + 7200 gives 1797509700, and + 86400 gives 1797588900. The % of the
// router's address becomes %25 because % starts an escape in the file.
TEST_F(MappingStoreTest, WritesOneLinePerRecord)
{
    CMappingStore store(m_path);
    store.AddMapping({"192.168.1.1", "192.168.1.10", 8499, true, kNonce, 8500, kNow + 7200});
    store.AddPinhole({"http://[fe80::1%eth0]:5000/ctl/IP6FCtl", "2001:db8::10", 8499, false, 65535, kNow + 86400});
    ASSERT_TRUE(store.Save(kNow));
    EXPECT_EQ(FileBytes(m_path), "velmora-state 1\n"
                                 "pcp 192.168.1.1 192.168.1.10 8499 tcp 0102030405060708090A0B0C 8500 1797509700\n"
                                 "pinhole http://[fe80::1%25eth0]:5000/ctl/IP6FCtl 2001:db8::10 8499 udp 65535 "
                                 "1797588900\n");
}

TEST_F(MappingStoreTest, KeepsEveryValueAcrossRuns)
{
    // Values no router sends, each able to break a naive line: the store must keep them as they are.
    const PcpMappingRecord awkward{std::string("gate way\n%20\t\x7F\xC3\xA9", 11), "", 1, false,
                                   PcpNonce{0xFF, 0, 0xAB}, 0, std::int64_t{1} << 62};
    // The highest port, and the earliest expiry that survives both a Save and a Load at kNow.
    const PcpMappingRecord plain = Mapping("10.0.0.1", 65535, true, kNow + 1);
    // An empty router and a space inside an address are hard for a format that parts its fields
    // with one space: two spaces in a row are refused on load, so neither value can be written as
    // it is.
    const PinholeRecord pinhole{"", "a b", 80, true, 0, kNow + 60};
    {
        // This store is gone before the second one is made, so only the file can carry the values
        // over.
        CMappingStore store(m_path);
        // A file that is not there is no damage: the store stays usable and the first Save makes
        // the file.
        EXPECT_EQ(store.Load(kNow), StoreLoad::Missing);
        store.AddMapping(awkward);
        store.AddMapping(plain);
        store.AddPinhole(pinhole);
        ASSERT_TRUE(store.Save(kNow));
    }
    CMappingStore store(m_path);
    ASSERT_EQ(store.Load(kNow), StoreLoad::Read);
    ASSERT_EQ(store.GetState().mappings.size(), 2u);
    // Records come back in the order they were added, which lets the test compare by index.
    ExpectSame(store.GetState().mappings[0], awkward);
    ExpectSame(store.GetState().mappings[1], plain);
    ASSERT_EQ(store.GetState().pinholes.size(), 1u);
    ExpectSame(store.GetState().pinholes[0], pinhole);
}

TEST_F(MappingStoreTest, FindsAndRemovesByRouterPortAndProtocol)
{
    CMappingStore store(m_path);
    store.AddMapping(Mapping("192.168.1.1", 8499, true, kNow + 60));
    store.AddMapping(Mapping("192.168.1.1", 8499, false, kNow + 60));
    store.AddMapping(Mapping("10.0.0.1", 8499, true, kNow + 60));
    // Has the same router, port and protocol as the first mapping, so adding it replaces that one
    // instead of standing beside it.
    PcpMappingRecord renewed = Mapping("192.168.1.1", 8499, true, kNow + 7200);
    renewed.nExternalPort = 9000;
    store.AddMapping(renewed);
    store.AddPinhole(Pinhole("http://[2001:db8::1]:5000/ctl", 8499, true, kNow + 60));

    // Four mappings were added, but the renewed one took the place of the first, which leaves
    // three. The UDP mapping and the one on the other gateway differ in one part of the key and
    // stay.
    ASSERT_EQ(store.GetState().mappings.size(), 3u);
    const PcpMappingRecord* pFound = store.FindMapping("192.168.1.1", 8499, true);
    ASSERT_NE(pFound, nullptr);
    EXPECT_EQ(pFound->nExternalPort, 9000);
    EXPECT_EQ(store.FindMapping("192.168.1.1", 8500, true), nullptr);
    EXPECT_EQ(store.FindMapping("192.168.1.2", 8499, true), nullptr);
    // Pinholes and mappings are apart: the same router and port is no mapping.
    EXPECT_EQ(store.FindMapping("http://[2001:db8::1]:5000/ctl", 8499, true), nullptr);
    EXPECT_NE(store.FindPinhole("http://[2001:db8::1]:5000/ctl", 8499, true), nullptr);
    EXPECT_EQ(store.FindPinhole("http://[2001:db8::1]:5000/ctl", 8499, false), nullptr);

    // The result tells whether there was a record to remove, so the same call gives true once and
    // then false.
    EXPECT_TRUE(store.RemoveMapping("192.168.1.1", 8499, true));
    EXPECT_FALSE(store.RemoveMapping("192.168.1.1", 8499, true));
    EXPECT_NE(store.FindMapping("192.168.1.1", 8499, false), nullptr);
    EXPECT_NE(store.FindMapping("10.0.0.1", 8499, true), nullptr);
    EXPECT_TRUE(store.RemovePinhole("http://[2001:db8::1]:5000/ctl", 8499, true));
    EXPECT_TRUE(store.GetState().pinholes.empty());
}

// A record lives only while its expiry is later than the given time: at kNow, those with kNow - 1
// and kNow are gone and the one with kNow + 1 stays.
TEST_F(MappingStoreTest, DropsWhatHasExpiredOnLoadAndOnSave)
{
    CMappingStore store(m_path);
    store.AddMapping(Mapping("192.168.1.1", 1, true, kNow - 1));
    store.AddMapping(Mapping("192.168.1.1", 2, true, kNow));
    store.AddMapping(Mapping("192.168.1.1", 3, true, kNow + 1));
    store.AddPinhole(Pinhole("r", 1, true, kNow));
    store.AddPinhole(Pinhole("r", 2, true, kNow + 100));
    ASSERT_TRUE(store.Save(kNow));
    // Save drops expired records from memory too, not just from the file, so the store and its
    // file agree afterwards.
    EXPECT_EQ(store.GetState().mappings.size(), 1u);
    // The space at the end closes the port field, so a port that merely begins with 1 would not
    // match.
    EXPECT_EQ(FileBytes(m_path).find("pcp 192.168.1.1 192.168.1.10 1 "), std::string::npos);
    EXPECT_EQ(FileBytes(m_path).find("pinhole r 2001:db8::10 1 "), std::string::npos);

    CMappingStore later(m_path);
    // One second later the mapping with expiry kNow + 1 has run out as well, while the pinhole
    // with kNow + 100 is still good. The file counts as Read even though a line in it is dropped.
    ASSERT_EQ(later.Load(kNow + 1), StoreLoad::Read);
    EXPECT_TRUE(later.GetState().mappings.empty());
    ASSERT_EQ(later.GetState().pinholes.size(), 1u);
    EXPECT_EQ(later.GetState().pinholes[0].nPort, 2);

    // A file written by hand with an expired line loses it too.
    WriteBytes(m_path, "velmora-state 1\npinhole r x 5 tcp 1 100\n");
    // The same store loads a second time. Its pinhole on port 2 would still be in its lease, so
    // the empty result also shows that Load replaces the earlier state rather than adding to it.
    ASSERT_EQ(later.Load(kNow), StoreLoad::Read);
    EXPECT_TRUE(later.GetState().pinholes.empty());
}

TEST_F(MappingStoreTest, ReplacesTheFileWholeAndLeavesNothingBeside)
{
    CMappingStore store(m_path);
    store.AddMapping(Mapping("192.168.1.1", 8499, true, kNow + 60));
    ASSERT_TRUE(store.Save(kNow));
    const std::string first = FileBytes(m_path);
    store.AddMapping(Mapping("192.168.1.1", 8500, true, kNow + 60));
    ASSERT_TRUE(store.Save(kNow));
    EXPECT_NE(FileBytes(m_path), first);
    // The one name left shows that whatever Save used on the way to the new file is gone again.
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"mappings"});

    // A folder in the file's place cannot be replaced: the save fails, and what was there
    // stays, with no new file left beside it.
    fs::remove(m_path);
    // The file has to be removed first, as a folder cannot be made under a name already in use.
    fs::create_directory(m_path);
    WriteBytes(m_path / "keep", "kept");
    EXPECT_FALSE(store.Save(kNow));
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"mappings"});
    EXPECT_EQ(FileBytes(m_path / "keep"), "kept");
}

TEST_F(MappingStoreTest, SetsAsideAFileItDidNotWriteWithEveryByte)
{
    // Each case breaks one rule of the format. A version has no leading zero and at most nine
    // digits, and each line must end in \n. That ending matters in "last line cut": its final 1
    // would pass as an expiry, so only the missing \n shows the cut. Ports run from 1 to 65535,
    // and 9223372036854775808 is one more than a signed 64-bit expiry holds. The binary case gives
    // its length because a plain literal would end at its first NUL.
    const struct {
        const char* pszName;
        std::string strBytes;
    } cases[] = {
        {"foreign", "[Settings]\nport=8499\n"},
        {"version 0", "velmora-state 0\n"},
        {"version with a leading zero", "velmora-state 02\n"},
        {"version not a number", "velmora-state 2b\n"},
        {"version negative", "velmora-state -2\n"},
        {"version of ten digits", "velmora-state 1000000000\n"},
        {"version line cut", "velmora-state 2"},
        {"empty", ""},
        {"first line alone, cut", "velmora-state 1"},
        {"last line cut", "velmora-state 1\npcp 192.168.1.1 192.168.1.10 8499 tcp 0102030405060708090A0B0C 8500 1"},
        {"carriage returns", "velmora-state 1\r\n"},
        {"unknown kind", "velmora-state 1\nupnp 192.168.1.1 192.168.1.10 8499 tcp 1\n"},
        {"empty line", "velmora-state 1\n\n"},
        {"port 0", "velmora-state 1\npcp g i 0 tcp 0102030405060708090A0B0C 8500 1797509700\n"},
        {"port too large", "velmora-state 1\npcp g i 65536 tcp 0102030405060708090A0B0C 8500 1797509700\n"},
        {"protocol", "velmora-state 1\npcp g i 8499 TCP 0102030405060708090A0B0C 8500 1797509700\n"},
        {"short nonce", "velmora-state 1\npcp g i 8499 tcp 0102030405060708090A0B 8500 1797509700\n"},
        {"nonce not hex", "velmora-state 1\npcp g i 8499 tcp 0102030405060708090A0B0G 8500 1797509700\n"},
        {"negative expiry", "velmora-state 1\npcp g i 8499 tcp 0102030405060708090A0B0C 8500 -1\n"},
        {"expiry overflowing", "velmora-state 1\npcp g i 8499 tcp 0102030405060708090A0B0C 8500 9223372036854775808\n"},
        {"field missing", "velmora-state 1\npcp g i 8499 tcp 0102030405060708090A0B0C 1797509700\n"},
        {"field too many", "velmora-state 1\npinhole r i 8499 tcp 7 1797509700 x\n"},
        {"two spaces", "velmora-state 1\npinhole r  i 8499 tcp 7 1797509700\n"},
        {"cut escape", "velmora-state 1\npinhole r% i 8499 tcp 7 1797509700\n"},
        {"bad escape", "velmora-state 1\npinhole r%G0 i 8499 tcp 7 1797509700\n"},
        {"raw tab", "velmora-state 1\npinhole r\tx i 8499 tcp 7 1797509700\n"},
        {"raw byte above ASCII", "velmora-state 1\npinhole r\xC3\xA9 i 8499 tcp 7 1797509700\n"},
        {"binary", std::string("\0\x01\xFF velmora-state 1\n", 20)},
        {"larger than a store grows", "velmora-state 1\n" + std::string(1 << 20, '\n')},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszName);
        WriteBytes(m_path, test.strBytes);
        CMappingStore store(m_path);
        ASSERT_EQ(store.Load(kNow), StoreLoad::SetAside);
        // The name carries the time passed to Load, in UTC, so the fixed kNow always leads to the
        // same name.
        EXPECT_EQ(store.GetSetAsidePath(), m_folder / "mappings.damaged-20261217T101500Z");
        EXPECT_EQ(FileBytes(store.GetSetAsidePath()), test.strBytes);
        // The file was moved, not copied, which frees its name for a new store.
        EXPECT_FALSE(fs::exists(m_path));
        EXPECT_TRUE(store.GetState().mappings.empty() && store.GetState().pinholes.empty());
        // A new store starts in its place.
        store.AddPinhole(Pinhole("r", 8499, true, kNow + 60));
        ASSERT_TRUE(store.Save(kNow));
        // Reads with a fresh store, so the answer comes from the new file and not from what the
        // first store still holds.
        EXPECT_EQ(CMappingStore(m_path).Load(kNow), StoreLoad::Read);
        fs::remove(m_path);
        // Without this the next case would find the name taken and get one ending in -2, and the
        // check of the path would fail.
        fs::remove(store.GetSetAsidePath());
    }
}

TEST_F(MappingStoreTest, LeavesANewerVersionsFileAsItIs)
{
    // The version is judged by the first line alone: the last of these is over two megabytes and
    // has no final \n, which would get a version 1 file set aside. 999999999 is the largest
    // version taken as newer; one more has ten digits and counts as damage.
    for (const std::string& bytes :
         {std::string("velmora-state 2\n"), std::string("velmora-state 17\npcp a form this version cannot read\n"),
          "velmora-state 999999999\n" + std::string(2 << 20, 'x')}) {
        // Cut to 24 characters, or a failure would print the whole two megabytes.
        SCOPED_TRACE(bytes.substr(0, 24));
        WriteBytes(m_path, bytes);
        CMappingStore store(m_path);
        ASSERT_EQ(store.Load(kNow), StoreLoad::Newer);
        EXPECT_TRUE(store.GetState().mappings.empty() && store.GetState().pinholes.empty());
        store.AddMapping(Mapping("192.168.1.1", 8499, true, kNow + 60));
        // Once Load has said Newer, Save refuses even with a record to write: an older program
        // must not replace what a newer one still needs.
        EXPECT_FALSE(store.Save(kNow));
        EXPECT_EQ(FileBytes(m_path), bytes);
        EXPECT_EQ(FolderNames(), std::vector<std::string>{"mappings"});
    }
}

TEST_F(MappingStoreTest, NeverSetsAsideOverAnEarlierDamagedFile)
{
    CMappingStore store(m_path);
    WriteBytes(m_path, "first");
    ASSERT_EQ(store.Load(kNow), StoreLoad::SetAside);
    WriteBytes(m_path, "second");
    // The clock has not moved, so the second file would get the name the first already has; the
    // store adds -2 rather than overwrite it.
    ASSERT_EQ(store.Load(kNow), StoreLoad::SetAside);
    EXPECT_EQ(store.GetSetAsidePath(), m_folder / "mappings.damaged-20261217T101500Z-2");
    EXPECT_EQ(FileBytes(m_folder / "mappings.damaged-20261217T101500Z"), "first");
    EXPECT_EQ(FileBytes(m_folder / "mappings.damaged-20261217T101500Z-2"), "second");
}

TEST_F(MappingStoreTest, CreatesTheMissingFolderForItsOwnerAlone)
{
    // Two levels are missing, so Save has to make the parent as well as the folder itself.
    const fs::path folder = m_folder / "state" / "velmora";
    CMappingStore store(folder / "mappings");
    EXPECT_EQ(store.Load(kNow), StoreLoad::Missing);
    store.AddMapping(Mapping("192.168.1.1", 8499, true, kNow + 60));
    ASSERT_TRUE(store.Save(kNow));
    EXPECT_TRUE(fs::is_regular_file(folder / "mappings"));
#ifndef _WIN32
    const auto ownerOnly = fs::perms::owner_all;
    // Compared for equality, so any right for the group or others fails: 0700 for both new folders
    // and 0600 for the file. Windows is left out because its rights do not map onto these bits.
    EXPECT_EQ(fs::status(folder).permissions(), ownerOnly);
    EXPECT_EQ(fs::status(folder.parent_path()).permissions(), ownerOnly);
    EXPECT_EQ(fs::status(folder / "mappings").permissions(), fs::perms::owner_read | fs::perms::owner_write);
#endif
}

#ifdef _WIN32
// The folder is passed in, so the choice is tested without touching the environment. Only an
// absolute path is used, as a relative one would move with the working directory; an empty path as
// the result means there is no state folder.
TEST(StateFolderTest, IsInLocalAppData)
{
    EXPECT_EQ(ChooseStateFolder(L"C:\\Users\\u\\AppData\\Local"), fs::path(L"C:\\Users\\u\\AppData\\Local\\Velmora"));
    EXPECT_EQ(ChooseStateFolder(L"AppData\\Local"), fs::path());
    EXPECT_EQ(ChooseStateFolder(L""), fs::path());
    EXPECT_EQ(ChooseStateFolder(nullptr), fs::path());
}
#else
TEST(StateFolderTest, PrefersXdgStateHomeThenHome)
{
    // An absolute XDG_STATE_HOME wins and gets /velmora added; otherwise an absolute HOME gets
    // /.local/state/velmora. With "home/u" or no HOME at all nothing is left to choose, and the
    // result is the empty path.
    const struct {
        const char* pszXdgStateHome;
        const char* pszHome;
        const char* pszFolder;
    } cases[] = {
        {"/var/state", "/home/u", "/var/state/velmora"},
        {nullptr, "/home/u", "/home/u/.local/state/velmora"},
        {"", "/home/u", "/home/u/.local/state/velmora"},
        {"state", "/home/u", "/home/u/.local/state/velmora"}, // a relative XDG path counts as unset
        {"/var/state", nullptr, "/var/state/velmora"},
        {nullptr, "home/u", ""},
        {nullptr, nullptr, ""},
    };
    for (const auto& test : cases) {
        // A std::string must not be built from a null pointer, so an unset variable is shown by a
        // word instead.
        SCOPED_TRACE(std::string(test.pszXdgStateHome ? test.pszXdgStateHome : "(unset)") + ", " +
                     (test.pszHome ? test.pszHome : "(unset)"));
        EXPECT_EQ(ChooseStateFolder(test.pszXdgStateHome, test.pszHome), fs::path(test.pszFolder));
    }
}

TEST(StateFolderTest, StoreLivesInTheFolderTheEnvironmentNames)
{
    const char* pszOld = std::getenv("XDG_STATE_HOME");
    // Copied before setenv, which may change or free the text that getenv pointed to. Afterwards
    // pszOld serves only to tell whether the variable was set.
    const std::string old = pszOld ? pszOld : "";
    ::setenv("XDG_STATE_HOME", "/var/state", 1);
    // An EXPECT and not an ASSERT: a failure must not leave the test before the variable is put
    // back, or later tests in this process would see the changed value.
    EXPECT_EQ(MappingStorePath(), fs::path("/var/state/velmora/mappings"));
    // A variable that was unset is removed again rather than set to an empty text, so the
    // environment ends as it began.
    if (pszOld)
        ::setenv("XDG_STATE_HOME", old.c_str(), 1);
    else
        ::unsetenv("XDG_STATE_HOME");
}
#endif

} // namespace
