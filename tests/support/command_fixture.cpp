// The control point's fixture: set-up in the private network and the command runners.
#include "tests/support/command_fixture.h"

#include "platform/network_interfaces.h"
#include "tests/support/loopback_network.h"
#include "tests/support/private_network.h"
#include "tests/support/router_replies.h"
#include "tests/support/send_chunking.h"

const char kDefaultLookupReport[] = "Device Response...\r\n"
                                    "Client IP: 192.168.1.20\r\n"
                                    "Port: 8499\r\n"
                                    "Lease Duration: Forever\r\n"
                                    "Description: Program Description Here\r\n"
                                    "Enabled: 1\r\n"
                                    "\r\n";
const char kDefaultExternalAddressLines[] = "Requested External Address (Waiting for Response)...\r\n"
                                            "External Address: 198.51.100.20\r\n";

CPollEventLoop& TestLoop()
{
    return static_cast<CPollEventLoop&>(CEventLoop::Current());
}

void DrainEvents()
{
    for (int nRound = 0; nRound < 100 && TestLoop().RunOnce(0); ++nRound) {
    }
}

void CCommandTest::SetUp()
{
    REQUIRE_SAFE_NETWORK();
    m_pCommandStateFolder = std::make_unique<CTempStateFolder>();
    m_pScriptedRouter = std::make_unique<CScriptedRouter>();
    m_pRouter = &m_pScriptedRouter->Http();
    m_pResponder = &m_pScriptedRouter->Ssdp();
    m_hLog = AfxRegisterWindow(std::make_unique<CMemoryControl>());
    m_controlPoint.SetLogWindow(m_hLog);
    m_controlPoint.SetObserver(this);
}

void CCommandTest::TearDown()
{
    SendChunking::Limit(0);
    SocketTesting::FailStartup(false);
    SocketTesting::FailCreate(false);
    NetworkTesting::SetSearchNetworks(std::nullopt);
    // A test that handed the host's addresses back to the system leaves loopback's instead.
    if (UsesLoopbackNetwork())
        SocketTesting::SetHostEntry(std::vector<std::uint32_t>{});
    if (m_hLog)
        DestroyWindow(m_hLog);
    m_pCommandStateFolder.reset();
}

void CCommandTest::OnLogLine(const CString& text, bool)
{
    if (m_bKeepLines)
        m_lines.push_back(text);
}

void CCommandTest::OnCommandEnded(const CommandOutcome& outcome)
{
    ++m_nEnded;
    m_bSucceeded = outcome.bSucceeded;
    m_outcome = outcome;
}

bool CCommandTest::RunUntil(const std::function<bool()>& bDone)
{
    return TestLoop().RunUntil(bDone, kTimeoutMs);
}

bool CCommandTest::RunCommand(const std::function<void()>& command)
{
    const int nEndedBefore = m_nEnded;
    command();
    const bool bEnded = RunUntil([&] { return m_nEnded > nEndedBefore; });
    DrainEvents();
    return bEnded;
}

bool CCommandTest::RunMap(const char* pszDescription)
{
    return RunCommand([&] { m_controlPoint.MapPort(MapRequestFor("192.168.1.20", 8499, true, pszDescription)); });
}

bool CCommandTest::RunUnmap()
{
    return RunCommand([&] { m_controlPoint.UnmapPort(8499, true); });
}

bool CCommandTest::RunList()
{
    return RunCommand([&] { m_controlPoint.ListMappings(); });
}

bool CCommandTest::Run(Command command)
{
    switch (command) {
    case Command::Map:
        return RunMap();
    case Command::Unmap:
        return RunUnmap();
    case Command::List:
        return RunList();
    }
    return false;
}

CString CCommandTest::DiscoveryLog() const
{
    return "Starting UPNP Device Search...\r\n"
           "A Router Device Responded with UPNP URL...\r\nhttp://" + m_pRouter->GetDeviceUrl() + "\r\n"
           "Requested Device Info (Waiting on Response)...\r\n";
}

CString CCommandTest::MapLogUpToDelete() const
{
    return DiscoveryLog() + "Device Model: FakeGateway 1.0\r\n"
                            "Deleteing Any Exising Mapped Port (Waiting for Response)...\r\n";
}
