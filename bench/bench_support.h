// What the bench programs share: a child process on pipes whose processor time is known
// once it has ended, the summary of a set of samples, and the figures' place in the doc.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <string>
#include <vector>

// User and system time.
double CpuSecondsOf(const rusage& usage);
double OwnCpuSeconds();

// A process with its standard input and output on pipes to this one.
class CChild {
public:
    explicit CChild(const std::vector<std::string>& args);
    CChild(const CChild&) = delete;
    CChild& operator=(const CChild&) = delete;
    ~CChild() { Wait(); }

    // Reads its output up to the first line end, or to its end.
    std::string ReadLine();
    std::string ReadAll();
    // Closes its input and waits for it to end; its exit status, or -1.
    int Wait();
    // The processor time it used, once it has ended.
    double CpuSeconds() const { return CpuSecondsOf(m_usage); }

private:
    pid_t m_pid = 0;
    int m_fdIn = -1;
    int m_fdOut = -1;
    int m_nStatus = -1;
    rusage m_usage{};
};

struct Summary {
    double dMedian;
    double dMin;
    double dMax;
};
Summary Summarise(std::vector<double> samples);

// Seconds as milliseconds with one decimal, and a ratio with two.
std::string Milliseconds(double dSeconds);
std::string Ratio(double dRatio);

// "Measured <date> on <n> cores (<processor>, Linux <release>, load average <l> at the
// end) by `<script>`".
std::string MachineLine(const char* pszScript);

// Replaces what lies between the markers in the file, keeping the rest of it; the
// markers and text are appended when the file has none.
void ReplaceBetweenMarkers(const std::string& strPath, const char* pszBegin, const char* pszEnd,
                           const std::string& text);
