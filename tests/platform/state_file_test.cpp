// A state file is read whole up to the caller's limit and one byte past it, whatever its
// size against the reader's first buffer, so that a file too large is always seen as such.
#include "platform/state_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

namespace {
constexpr std::size_t kLimit = 10000;

std::string Pattern(std::size_t nBytes)
{
    std::string text(nBytes, '\0');
    for (std::size_t i = 0; i < nBytes; ++i)
        text[i] = static_cast<char>('a' + i % 23);
    return text;
}

TEST(StateFileTest, ReadsWholeUpToOnePastTheLimit)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("velmora-state-file-test-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path file = folder / "state";
    for (const std::size_t nSize : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                                    std::size_t{4097}, std::size_t{8193}, kLimit - 1, kLimit, kLimit + 1, kLimit + 2,
                                    3 * kLimit}) {
        SCOPED_TRACE(nSize);
        const std::string written = Pattern(nSize);
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << written;
        }
        std::string read = "left from before";
        ASSERT_EQ(ReadStateFile(file, kLimit, read), StateFileRead::Read);
        EXPECT_EQ(read, written.substr(0, kLimit + 1));
    }
    std::string read;
    EXPECT_EQ(ReadStateFile(folder / "none", kLimit, read), StateFileRead::Missing);
    std::filesystem::remove_all(folder);
}
} // namespace
