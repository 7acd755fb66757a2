// velmora-cli's lines: held for a moment and written in one piece, never lost, never
// held past the hold while the command waits on the router.
#include "cli/line_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {
constexpr int kLines = 20;

std::string LineNumber(int n)
{
    return "Line " + std::to_string(n) + "\n";
}

std::string AllLines()
{
    std::string text;
    for (int n = 0; n < kLines; ++n)
        text += LineNumber(n);
    return text;
}

std::string FileText(std::FILE* pFile)
{
    std::fflush(pFile);
    std::rewind(pFile);
    std::string text;
    for (int c; (c = std::fgetc(pFile)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

// A command that keeps waiting (a router that does not answer, the keep's hours) still
// shows what it logged: the hold ends on the loop's own timer.
TEST(LineOutputTest, LinesLoggedBeforeAWaitShowWithinTheHold)
{
    CPollEventLoop loop;
    std::FILE* pFile = std::tmpfile();
    ASSERT_NE(pFile, nullptr);
    {
        CLineOutput output(pFile, loop);
        for (int n = 0; n < kLines; ++n)
            output.Write(LineNumber(n));
        EXPECT_EQ(std::ftell(pFile), 0L) << "held, not yet written";
        const auto start = std::chrono::steady_clock::now();
        loop.RunUntil([&] { return std::ftell(pFile) != 0; }, 5000);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(CLineOutput::kHoldMs - 5));
        EXPECT_EQ(FileText(pFile), AllLines());
        EXPECT_EQ(loop.TimerCount(), 0u);

        // The next line starts a hold of its own.
        output.Write("Later\n");
        loop.RunUntil([&] { return false; }, 3 * CLineOutput::kHoldMs);
        EXPECT_EQ(FileText(pFile), AllLines() + "Later\n");
    }
    std::fclose(pFile);
}

TEST(LineOutputTest, FlushAndTheEndWriteWhatIsHeldOnce)
{
    CPollEventLoop loop;
    std::FILE* pFile = std::tmpfile();
    ASSERT_NE(pFile, nullptr);
    {
        CLineOutput output(pFile, loop);
        output.Write(LineNumber(0));
        output.Flush();
        EXPECT_EQ(FileText(pFile), LineNumber(0));
        EXPECT_EQ(loop.TimerCount(), 0u) << "a flush ends the hold";
        output.Write(LineNumber(1));
    }
    // Past the hold nothing is written twice, and the last line was not lost with the object.
    loop.RunUntil([&] { return false; }, 2 * CLineOutput::kHoldMs);
    EXPECT_EQ(FileText(pFile), LineNumber(0) + LineNumber(1));
    std::fclose(pFile);
}

#ifdef __GLIBC__
// stderr has no buffer: written a character at a time, each was a system call of its own.
struct WriteLog {
    std::vector<std::string> writes;
};

ssize_t RecordWrite(void* pCookie, const char* pData, std::size_t nSize)
{
    static_cast<WriteLog*>(pCookie)->writes.emplace_back(pData, nSize);
    return static_cast<ssize_t>(nSize);
}

TEST(LineOutputTest, AnUnbufferedFileGetsEachPieceInOneWrite)
{
    CPollEventLoop loop;
    WriteLog log;
    cookie_io_functions_t functions{};
    functions.write = RecordWrite;
    std::FILE* pFile = fopencookie(&log, "w", functions);
    ASSERT_NE(pFile, nullptr);
    std::setvbuf(pFile, nullptr, _IONBF, 0);
    {
        CLineOutput output(pFile, loop);
        for (int n = 0; n < kLines; ++n)
            output.Write(LineNumber(n));
        EXPECT_TRUE(log.writes.empty());
        output.Flush();
        ASSERT_EQ(log.writes.size(), 1u);
        EXPECT_EQ(log.writes[0], AllLines());
    }
    EXPECT_EQ(log.writes.size(), 1u);
    std::fclose(pFile);
}
#endif
} // namespace
