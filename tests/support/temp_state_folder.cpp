#include "tests/support/temp_state_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace {
// The environment variable that names the state folder on this system.
#ifdef _WIN32
constexpr char kStateVariable[] = "LOCALAPPDATA";
#else
constexpr char kStateVariable[] = "XDG_STATE_HOME";
#endif

void SetVariable(const char* pszName, const std::string& value)
{
#ifdef _WIN32
    // The state folder is read from the wide environment.
    const std::wstring name(pszName, pszName + std::strlen(pszName));
    const std::wstring wide = std::filesystem::path(value).wstring();
    _wputenv_s(name.c_str(), wide.c_str());
#else
    ::setenv(pszName, value.c_str(), 1);
#endif
}
} // namespace

CTempStateFolder::CTempStateFolder()
{
    const testing::UnitTest& test = *testing::UnitTest::GetInstance();
    m_path = std::filesystem::temp_directory_path() /
             ("velmora-state-" + std::to_string(test.random_seed()) + "-" + test.current_test_info()->name());
    std::filesystem::remove_all(m_path);
    const char* pszOld = std::getenv(kStateVariable);
    m_strOld = pszOld ? pszOld : "";
    SetVariable(kStateVariable, m_path.string());
}

CTempHome::CTempHome()
{
#ifdef _WIN32
    m_path = std::filesystem::temp_directory_path() / ("velmora-home-" + std::to_string(::_getpid()));
    std::filesystem::create_directories(m_path);
    SetVariable("LOCALAPPDATA", (m_path / "local").string());
#else
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora-home-XXXXXX").string();
    m_path = ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
    SetVariable("HOME", m_path.string());
    SetVariable("XDG_STATE_HOME", (m_path / ".local/state").string());
    SetVariable("XDG_CONFIG_HOME", (m_path / ".config").string());
    SetVariable("XDG_DATA_HOME", (m_path / ".local/share").string());
    SetVariable("XDG_CACHE_HOME", (m_path / ".cache").string());
#endif
}

CTempHome::~CTempHome()
{
    std::error_code error;
    if (!m_path.empty())
        std::filesystem::remove_all(m_path, error);
}

CTempStateFolder::~CTempStateFolder()
{
    SetVariable(kStateVariable, m_strOld);
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}
