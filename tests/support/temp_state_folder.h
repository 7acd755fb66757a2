// A state folder of the test's own, named in the environment while it lives, so that
// what a command keeps between runs never touches the user's.
#pragma once

#include <filesystem>
#include <string>

class CTempStateFolder {
public:
    // A fresh, empty folder below the system's temporary one, named after the test.
    CTempStateFolder();
    ~CTempStateFolder();
    CTempStateFolder(const CTempStateFolder&) = delete;
    CTempStateFolder& operator=(const CTempStateFolder&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
    std::string m_strOld;
};

// A home of the test program's own for its whole run: HOME and the state and config
// folders named in the environment point into a fresh temporary folder.
class CTempHome {
public:
    CTempHome();
    ~CTempHome();
    CTempHome(const CTempHome&) = delete;
    CTempHome& operator=(const CTempHome&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};
