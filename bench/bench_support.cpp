#include "bench/bench_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

double CpuSecondsOf(const rusage& usage)
{
    const auto seconds = [](const timeval& time) {
        return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

double OwnCpuSeconds()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return CpuSecondsOf(usage);
}

CChild::CChild(const std::vector<std::string>& args)
{
    int toChild[2];
    int fromChild[2];
    if (::pipe2(toChild, O_CLOEXEC) != 0 || ::pipe2(fromChild, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], STDOUT_FILENO);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    const int nError = ::posix_spawn(&m_pid, args[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    m_fdIn = toChild[1];
    m_fdOut = fromChild[0];
    if (nError != 0)
        throw std::runtime_error("cannot start " + args[0] + ": " + std::strerror(nError));
}

std::string CChild::ReadLine()
{
    std::string line;
    char ch;
    while (::read(m_fdOut, &ch, 1) == 1 && ch != '\n')
        line += ch;
    return line;
}

std::string CChild::ReadAll()
{
    std::string text;
    char buffer[65536];
    ssize_t nRead;
    while ((nRead = ::read(m_fdOut, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(nRead));
    return text;
}

int CChild::Wait()
{
    if (m_fdIn >= 0)
        ::close(m_fdIn);
    if (m_fdOut >= 0)
        ::close(m_fdOut);
    m_fdIn = m_fdOut = -1;
    if (m_pid <= 0)
        return m_nStatus;
    int nStatus = 0;
    ::wait4(m_pid, &nStatus, 0, &m_usage);
    m_pid = 0;
    m_nStatus = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
    return m_nStatus;
}

Summary Summarise(std::vector<double> samples)
{
    std::sort(samples.begin(), samples.end());
    const std::size_t nMiddle = samples.size() / 2;
    const double dMedian =
        samples.size() % 2 ? samples[nMiddle] : (samples[nMiddle - 1] + samples[nMiddle]) / 2;
    return Summary{dMedian, samples.front(), samples.back()};
}

std::string Milliseconds(double dSeconds)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", dSeconds * 1000);
    return buffer;
}

std::string Ratio(double dRatio)
{
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.2f", dRatio);
    return buffer;
}

std::string MachineLine(const char* pszScript)
{
    std::string model;
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.rfind("model name", 0) == 0) {
            model = line.substr(line.find(':') + 2);
            break;
        }
    }
    utsname names{};
    ::uname(&names);
    std::ifstream loadavg("/proc/loadavg");
    std::string load;
    loadavg >> load;
    char when[64];
    const std::time_t now = std::time(nullptr);
    std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
    std::ostringstream out;
    out << "Measured " << when << " on " << std::thread::hardware_concurrency() << " cores (" << model << ", Linux "
        << names.release << ", load average " << load << " at the end) by `" << pszScript << "`";
    return out.str();
}

void ReplaceBetweenMarkers(const std::string& strPath, const char* pszBegin, const char* pszEnd,
                           const std::string& text)
{
    std::ifstream in(strPath);
    std::stringstream whole;
    whole << in.rdbuf();
    std::string doc = whole.str();
    const std::size_t nBegin = doc.find(pszBegin);
    const std::size_t nEnd = doc.find(pszEnd);
    const std::string block = std::string(pszBegin) + "\n" + text + pszEnd;
    if (nBegin == std::string::npos || nEnd == std::string::npos || nEnd < nBegin)
        doc += "\n" + block + "\n";
    else
        doc.replace(nBegin, nEnd + std::strlen(pszEnd) - nBegin, block);
    std::ofstream(strPath) << doc;
}
