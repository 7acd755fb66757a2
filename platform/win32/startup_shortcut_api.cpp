// Shortcuts through the shell's COM objects (IShellLinkW saved by IPersistFile), the
// Startup folder by its known-folder ID, and the console let go of.
#include "platform/startup_shortcut.h"

#include <windows.h>

#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

#include <vector>

namespace {

std::wstring FromArgvCodePage(const std::string& text)
{
    if (text.empty())
        return {};
    const int nLength = ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(nLength), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), nLength);
    return wide;
}

std::string ToArgvCodePage(const wchar_t* pszText)
{
    const int nLength = ::WideCharToMultiByte(CP_ACP, 0, pszText, -1, nullptr, 0, nullptr, nullptr);
    if (nLength <= 1)
        return {};
    std::string text(static_cast<std::size_t>(nLength), '\0');
    ::WideCharToMultiByte(CP_ACP, 0, pszText, -1, text.data(), nLength, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(nLength - 1));
    return text;
}

// COM for this thread while the object lives; a thread that had it already keeps it.
class CComScope {
public:
    CComScope() : m_bOwn(SUCCEEDED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {}
    ~CComScope()
    {
        if (m_bOwn)
            ::CoUninitialize();
    }
    CComScope(const CComScope&) = delete;
    CComScope& operator=(const CComScope&) = delete;

private:
    bool m_bOwn;
};

// The shell link and its file interface, released in the reverse order.
struct LinkObject {
    IShellLinkW* pLink = nullptr;
    IPersistFile* pFile = nullptr;

    bool Create()
    {
        if (FAILED(::CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                      reinterpret_cast<void**>(&pLink))))
            return false;
        return SUCCEEDED(pLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&pFile)));
    }
    ~LinkObject()
    {
        if (pFile)
            pFile->Release();
        if (pLink)
            pLink->Release();
    }
};

} // namespace

std::filesystem::path UserStartupFolder()
{
    PWSTR pszFolder = nullptr;
    std::filesystem::path folder;
    if (SUCCEEDED(::SHGetKnownFolderPath(FOLDERID_Startup, KF_FLAG_CREATE, nullptr, &pszFolder)))
        folder = pszFolder;
    ::CoTaskMemFree(pszFolder);
    return folder;
}

std::filesystem::path RunningProgramPath()
{
    std::vector<wchar_t> name(MAX_PATH);
    for (;;) {
        const DWORD nLength = ::GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
        if (nLength == 0)
            return {};
        if (nLength < name.size())
            return std::filesystem::path(std::wstring(name.data(), nLength));
        name.resize(name.size() * 2);
    }
}

bool WriteShellShortcut(const std::filesystem::path& file, const ShellShortcut& shortcut)
{
    CComScope com;
    LinkObject link;
    if (!link.Create())
        return false;
    IShellLinkW& shellLink = *link.pLink;
    return SUCCEEDED(shellLink.SetPath(shortcut.target.c_str())) &&
           SUCCEEDED(shellLink.SetArguments(FromArgvCodePage(shortcut.arguments).c_str())) &&
           SUCCEEDED(shellLink.SetDescription(FromArgvCodePage(shortcut.description).c_str())) &&
           SUCCEEDED(shellLink.SetWorkingDirectory(shortcut.workingFolder.c_str())) &&
           SUCCEEDED(shellLink.SetShowCmd(shortcut.bMinimized ? SW_SHOWMINNOACTIVE : SW_SHOWNORMAL)) &&
           SUCCEEDED(link.pFile->Save(file.c_str(), TRUE));
}

bool ReadShellShortcut(const std::filesystem::path& file, ShellShortcut& shortcut)
{
    CComScope com;
    LinkObject link;
    if (!link.Create() || FAILED(link.pFile->Load(file.c_str(), STGM_READ)))
        return false;
    IShellLinkW& shellLink = *link.pLink;
    // Room for the longest command line Windows takes.
    std::vector<wchar_t> text(32768, L'\0');
    if (FAILED(shellLink.GetPath(text.data(), MAX_PATH, nullptr, SLGP_RAWPATH)))
        return false;
    shortcut.target = text.data();
    text[0] = L'\0';
    if (FAILED(shellLink.GetArguments(text.data(), static_cast<int>(text.size()))))
        return false;
    shortcut.arguments = ToArgvCodePage(text.data());
    text[0] = L'\0';
    if (SUCCEEDED(shellLink.GetDescription(text.data(), static_cast<int>(text.size()))))
        shortcut.description = ToArgvCodePage(text.data());
    text[0] = L'\0';
    if (SUCCEEDED(shellLink.GetWorkingDirectory(text.data(), MAX_PATH)))
        shortcut.workingFolder = text.data();
    return true;
}

void LeaveConsole()
{
    ::FreeConsole();
}
