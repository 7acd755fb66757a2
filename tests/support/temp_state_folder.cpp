#include "tests/support/temp_state_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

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

CTempStateFolder::~CTempStateFolder()
{
    SetVariable(kStateVariable, m_strOld);
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}
