#include "app/gateway_dlg.h"

#include "app/about_dlg.h"
#include "app/resource.h"
#include "control/local_addresses.h"
#include "control/log_texts.h"
#include "control/typed_input.h"
#include "platform/clock.h"
#include "platform/list_view.h"
#include "protocol/lease_words.h"
#include "protocol/ipv4_text.h"
#include "protocol/soap_envelope.h"

#include <algorithm>
#include <ctime>
#include <limits>

const CCommandEntry CGatewayDlg::s_commandMap[] = {
    {IDC_UNMAP_PORT, BN_CLICKED, DialogHandler(&CGatewayDlg::OnUnmapPort)},
    {IDC_MAP_PORT, BN_CLICKED, DialogHandler(&CGatewayDlg::OnMapPort)},
    {IDC_GET_ALL_MAPPINGS, BN_CLICKED, DialogHandler(&CGatewayDlg::OnGetAllMappings)},
    {IDC_REMOVE_SELECTED, BN_CLICKED, DialogHandler(&CGatewayDlg::OnRemoveSelected)},
};

namespace {
// The table's columns, in dialog units.
const std::vector<CListColumn> kTableColumns{{"Public Port", 44}, {"Protocol", 34}, {"To", 108},
                                              {"Description", 78}, {"Lease Left", 50}, {"Enabled", 28}};
constexpr char kThisPcMark[] = " (this PC)";
// How many kept forwardings the strip names before it counts the rest.
constexpr std::size_t kKeptNamedMost = 3;

// Only this PC's pinholes and IPv6 mappings hold an IPv6 address: routers list IPv4 forwardings.
bool IsIpv6Text(const CString& address)
{
    return address.str().find(':') != std::string::npos;
}

// What the router's external address says of the way out, as velmora-cli check tells it:
// carrier-grade NAT's shared range, another private network (double NAT), or public.
const char* AddressKindWords(const CString& address)
{
    std::uint32_t nAddress = 0;
    if (!ParseDottedIpv4(address, nAddress))
        return "";
    if ((nAddress & 0xFFC00000u) == 0x64400000u)
        return " (not public: behind carrier-grade NAT)";
    return IsPublicIpv4(address) ? " (public)" : " (not public: behind double NAT)";
}

// What a mapping the state file knows has left: 0 would read as a lease without end, so
// one that ran out is said to have a second.
CString SecondsLeftText(std::int64_t nExpiry, std::int64_t nNow)
{
    return DecimalText(static_cast<unsigned>(std::clamp<std::int64_t>(nExpiry - nNow, 1, 0xFFFFFFFF)));
}

// The mappings and pinholes this PC made that the state file knows, each with the time it
// has left: a gateway's mappings, the IPv6 ones made over PCP, and the pinholes a firewall
// lists no more than PCP does.
std::vector<PortMappingEntry> EntriesOfRecords(const MappingState& state)
{
    const std::int64_t nNow = std::chrono::duration_cast<std::chrono::seconds>(WallNow().time_since_epoch()).count();
    std::vector<PortMappingEntry> entries;
    for (const PcpMappingRecord& record : state.mappings) {
        PortMappingEntry entry;
        entry.strClient = record.strInternal.c_str();
        entry.strPort = DecimalText(record.nPort);
        entry.strExternalPort = DecimalText(record.nExternalPort != 0 ? record.nExternalPort : record.nPort);
        entry.strProtocol = record.bTcp ? "TCP" : "UDP";
        entry.strEnabled = "1";
        entry.strLeaseDuration = SecondsLeftText(record.nExpiry, nNow);
        entries.push_back(entry);
    }
    for (const PinholeRecord& record : state.pinholes) {
        PortMappingEntry entry;
        entry.strClient = record.strInternal.c_str();
        // A pinhole lets the port itself in: the public port is the local one.
        entry.strPort = DecimalText(record.nPort);
        entry.strExternalPort = entry.strPort;
        entry.strProtocol = record.bTcp ? "TCP" : "UDP";
        entry.strEnabled = "1";
        entry.strLeaseDuration = SecondsLeftText(record.nExpiry, nNow);
        entry.strDescription = "IPv6 pinhole";
        entries.push_back(entry);
    }
    return entries;
}

// A router's number as it sent it: digits only, else none (and the cell sorts by its text).
std::optional<std::int64_t> NumberOf(const CString& text)
{
    const std::string& digits = text.str();
    if (digits.empty() || digits.size() > 10 ||
        !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; }))
        return std::nullopt;
    return std::stoll(digits);
}
} // namespace

CGatewayDlg::CGatewayDlg(CWnd* pParent) : CDialog(IDD_GATEWAY_DIALOG, pParent), m_hIcon(AfxLoadIcon(IDR_MAINFRAME))
{
    SetCommandMap(s_commandMap);
}

BOOL CGatewayDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    if (CMenu* pSysMenu = GetSystemMenu(FALSE)) {
        CString strAboutMenu;
        AfxLoadString(IDS_ABOUTBOX, strAboutMenu);
        if (!strAboutMenu.IsEmpty()) {
            pSysMenu->InsertMenu(0, MF_BYPOSITION | MF_STRING, IDM_ABOUTBOX, strAboutMenu);
            pSysMenu->InsertMenu(1, MF_BYPOSITION | MF_SEPARATOR);
            // Size, then Maximize: the window has a fixed size.
            pSysMenu->RemoveMenu(4, MF_BYPOSITION);
            pSysMenu->RemoveMenu(5, MF_BYPOSITION);
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    m_controlPoint.SetLogWindow(GetDlgItem(IDC_LOG));
    // Mappings with a finite lease stay while the window is open; closing it leaves them.
    m_controlPoint.KeepMappingsAlive(true);

    SetWindowText(GetDlgItem(IDC_PORT), "8499");
    SendDlgItemMessage(IDC_PORT, EM_LIMITTEXT, 5);
    SetWindowText(GetDlgItem(IDC_DESCRIPTION), "Program Description Here");
    SendDlgItemMessage(IDC_DESCRIPTION, EM_LIMITTEXT, 259);

    FillAddressBox();
    // The longest IPv6 text, ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255.
    SendDlgItemMessage(IDC_ADDRESS, CB_LIMITTEXT, 45);

    CheckDlgButton(IDC_TCP, BST_CHECKED);

    m_controlPoint.SetObserver(this);
    if (CListViewControl* pTable = AfxListViewFromHandle(GetDlgItem(IDC_MAPPINGS)))
        pTable->SetColumns(kTableColumns);
    if (GetFrame())
        m_baseClient = GetFrame()->GetClientSize();
    m_baseLog = GetControlPlace(GetDlgItem(IDC_LOG));
    m_baseTable = GetControlPlace(GetDlgItem(IDC_MAPPINGS));
    m_baseRemove = GetControlPlace(GetDlgItem(IDC_REMOVE_SELECTED));
    m_baseStatus = GetControlPlace(GetDlgItem(IDC_STATUS));
    ShowStatus(false);
    return TRUE;
}

// Room beyond the template's size goes to the log pane and the table, half each; the
// design's other controls keep their places.
void CGatewayDlg::OnSize(UINT nType, int cx, int cy)
{
    constexpr UINT kMinimized = 1; // SIZE_MINIMIZED
    if (nType == kMinimized || m_baseClient.cx <= 0)
        return;
    const int nWider = std::max(0, cx - m_baseClient.cx);
    const int nTaller = std::max(0, cy - m_baseClient.cy);
    const int nLogTaller = nTaller / 2;
    MoveWindow(GetDlgItem(IDC_LOG), m_baseLog.left, m_baseLog.top, m_baseLog.Width() + nWider,
               m_baseLog.Height() + nLogTaller);
    MoveWindow(GetDlgItem(IDC_REMOVE_SELECTED), m_baseRemove.left, m_baseRemove.top + nLogTaller, m_baseRemove.Width(),
               m_baseRemove.Height());
    MoveWindow(GetDlgItem(IDC_MAPPINGS), m_baseTable.left, m_baseTable.top + nLogTaller, m_baseTable.Width() + nWider,
               m_baseTable.Height() + nTaller - nLogTaller);
    MoveWindow(GetDlgItem(IDC_STATUS), m_baseStatus.left, m_baseStatus.top + nTaller, m_baseStatus.Width() + nWider,
               m_baseStatus.Height());
}

// The PC's IPv4 addresses, private ones first, then its global IPv6 addresses; the
// first one chosen. A machine whose addresses cannot be read leaves the box as it is.
void CGatewayDlg::FillAddressBox()
{
    const auto hostEntry = LocalHostEntry();
    const std::vector<LocalAddressV6> addressesV6 = ReadLocalAddressesV6();
    if (!hostEntry && addressesV6.empty())
        return;
    SendDlgItemMessage(IDC_ADDRESS, CB_RESETCONTENT);
    const CStringArray list = AddressBoxList(hostEntry.value_or(std::vector<std::uint32_t>()), addressesV6);
    for (int i = 0; i < list.GetSize(); ++i)
        SendDlgItemMessage(IDC_ADDRESS, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(list[i].GetString()));
    if (!list.IsEmpty())
        SendDlgItemMessage(IDC_ADDRESS, CB_SELECTSTRING, static_cast<WPARAM>(-1),
                           reinterpret_cast<LPARAM>(list[0].GetString()));
}

void CGatewayDlg::OnSysCommand(UINT nId, LPARAM lParam)
{
    if ((nId & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialog::OnSysCommand(nId, lParam);
    }
}

void CGatewayDlg::MapPort(const CString& address, unsigned nPort, bool bTcp, const CString& description)
{
    m_questionTimer.Cancel();
    MappingRequest request;
    request.strAddress = address;
    request.nPort = nPort;
    request.bTcp = bTcp;
    request.strDescription = description;
    request.strRenewalHint = LogText::kRenewHintWindow;
    request.strConflictHint = LogText::kAnyPortHintWindow;
    m_nTableCommand = TableCommand::Map;
    m_strCommandDescription = description;
    CommandStarting();
    m_controlPoint.MapPort(request);
}

// The description in the box tells this PC's own forwarding from another program's.
void CGatewayDlg::UnmapPort(unsigned nPort, bool bTcp)
{
    m_questionTimer.Cancel();
    m_controlPoint.SetReach(RouterReach{ChosenAddress(), CString()});
    m_nTableCommand = TableCommand::Unmap;
    m_nCommandPort = nPort;
    m_bCommandTcp = bTcp;
    // An IPv6 address in the box closes its pinhole.
    m_bCommandIpv6 = IsIpv6Text(ChosenAddress());
    CommandStarting();
    MappingRequest request;
    request.nPort = nPort;
    request.bTcp = bTcp;
    GetDlgItemText(IDC_DESCRIPTION, request.strDescription);
    m_controlPoint.UnmapPort(request);
}

// The unmap goes the way of the address it is for: an IPv6 one to the pinhole or IPv6
// mapping made for it, else to the router, for the box's address unless that is IPv6.
void CGatewayDlg::RemoveForwarding(unsigned nPort, bool bTcp, bool bForce, const CString& ipv6Address)
{
    m_questionTimer.Cancel();
    const CString chosen = ChosenAddress();
    m_bCommandIpv6 = !ipv6Address.IsEmpty();
    m_controlPoint.SetReach(
        RouterReach{m_bCommandIpv6 ? ipv6Address : IsIpv6Text(chosen) ? CString() : chosen, CString()});
    m_nTableCommand = TableCommand::Unmap;
    m_nCommandPort = nPort;
    m_bCommandTcp = bTcp;
    MappingRequest request;
    request.nPort = nPort;
    request.bTcp = bTcp;
    request.bForce = bForce;
    CommandStarting();
    m_controlPoint.UnmapPort(request);
}

void CGatewayDlg::ListMappings()
{
    m_questionTimer.Cancel();
    m_controlPoint.SetReach(RouterReach{ChosenAddress(), CString()});
    m_nTableCommand = TableCommand::List;
    CommandStarting();
    m_controlPoint.ListMappings();
}

// Unmap and the listing ask from the address in the box too, when it is one; they do not
// refuse to run for a typing slip in a box they do not otherwise need.
CString CGatewayDlg::ChosenAddress() const
{
    CString strAddress;
    GetDlgItemText(IDC_ADDRESS, strAddress);
    return IsTypedAddress(strAddress) ? strAddress : CString();
}

void CGatewayDlg::OnMapPort()
{
    unsigned nPort = 0;
    const bool bPortValid = ReadPort(nPort);
    CString strDescription;
    CString strAddress;
    GetDlgItemText(IDC_DESCRIPTION, strDescription);
    // The combo box's edit field, whether the address was chosen from the list or typed.
    GetDlgItemText(IDC_ADDRESS, strAddress);
    if (strAddress.IsEmpty() && SendDlgItemMessage(IDC_ADDRESS, CB_GETCOUNT) <= 0) {
        // The box is empty because this PC had no address when the window opened; it may
        // have one now.
        FillAddressBox();
        GetDlgItemText(IDC_ADDRESS, strAddress);
        if (strAddress.IsEmpty()) {
            m_controlPoint.Log(LogText::kNoNetwork);
            return;
        }
    }
    const bool bAddressValid = IsTypedAddress(strAddress);
    if (!bPortValid || !bAddressValid) {
        RefuseInput(bPortValid, bAddressValid);
        return;
    }
    MapPort(strAddress, nPort, ReadTcp(), strDescription);
}

void CGatewayDlg::OnUnmapPort()
{
    unsigned nPort = 0;
    if (!ReadPort(nPort)) {
        RefuseInput(false, true);
        return;
    }
    UnmapPort(nPort, ReadTcp());
}

// A refusal adds its line below the log: what the last command said stays in view for
// the user correcting the input.
void CGatewayDlg::RefuseInput(bool bPortValid, bool bAddressValid)
{
    if (!bPortValid)
        m_controlPoint.Log(LogText::kPortNotValid);
    if (!bAddressValid)
        m_controlPoint.Log(LogText::kAddressNotValid);
}

void CGatewayDlg::OnGetAllMappings()
{
    ListMappings();
}

bool CGatewayDlg::ReadPort(unsigned& nPort) const
{
    CString strPort;
    GetDlgItemText(IDC_PORT, strPort);
    return ReadTypedPort(strPort, nPort);
}

bool CGatewayDlg::ReadTcp() const
{
    return IsDlgButtonChecked(IDC_TCP) == BST_CHECKED;
}

// The table follows what the router said: a listing gives it whole; a map adds or
// replaces its row, an unmap takes its rows away.
void CGatewayDlg::OnCommandEnded(const CommandOutcome& outcome)
{
    const TableCommand nEnded = m_nTableCommand;
    m_nTableCommand = TableCommand::None;
    m_routerWait.Cancel();
    if (outcome.router.IsKnown()) {
        UpnpRouterFacts upnp = m_controlPoint.GetUpnpFacts();
        // A listing asks no external address: the one the same router gave before stays.
        if (!upnp.bExternalAddressGiven && upnp.strUrl == m_lastUpnp.strUrl) {
            upnp.bExternalAddressGiven = m_lastUpnp.bExternalAddressGiven;
            upnp.strExternalAddress = m_lastUpnp.strExternalAddress;
        }
        m_lastRouter = outcome;
        m_lastUpnp = std::move(upnp);
    }
    ShowStatus(false);
    if (nEnded == TableCommand::Unmap && !outcome.bSucceeded && !outcome.strPortHolder.IsEmpty()) {
        m_refusedUnmap = outcome;
        m_questionTimer.Start(0);
        return;
    }
    // The router's list, then what this PC made that no router lists back: its pinholes
    // and IPv6 mappings, and at a PCP or NAT-PMP gateway the mappings made there.
    if (nEnded == TableCommand::List && outcome.router.nProtocol == MappingProtocol::Upnp) {
        std::vector<PortMappingEntry> entries = m_controlPoint.GetUpnpFacts().entries;
        const std::vector<PortMappingEntry> made = EntriesOfRecords(m_controlPoint.GetListedRecords());
        entries.insert(entries.end(), made.begin(), made.end());
        FillTable(entries);
        return;
    }
    if (nEnded == TableCommand::List && outcome.router.IsGateway()) {
        FillTable(EntriesOfRecords(m_controlPoint.GetListedRecords()));
        return;
    }
    if (!outcome.bSucceeded)
        return;
    if (nEnded == TableCommand::Map) {
        const GrantedMapping& granted = outcome.granted;
        const CString port = DecimalText(granted.nExternalPort);
        const bool bIpv6 = IsIpv6Text(granted.strInternalAddress);
        std::vector<PortMappingEntry> entries = m_entries;
        // An IPv4 forwarding and a pinhole of the same port are two ways in.
        std::erase_if(entries, [&](const PortMappingEntry& entry) {
            return entry.strExternalPort == port && (entry.strProtocol == "TCP") == granted.bTcp &&
                   IsIpv6Text(entry.strClient) == bIpv6;
        });
        PortMappingEntry made;
        made.strClient = granted.strInternalAddress;
        made.strPort = DecimalText(granted.nInternalPort);
        made.strExternalPort = port;
        made.strProtocol = granted.bTcp ? "TCP" : "UDP";
        made.strEnabled = "1";
        made.strLeaseDuration = DecimalText(granted.nLeaseSeconds);
        made.strDescription = m_strCommandDescription;
        entries.push_back(made);
        m_madeHere.emplace_back(granted.nExternalPort, granted.bTcp);
        FillTable(entries);
    } else if (nEnded == TableCommand::Unmap) {
        const CString port = DecimalText(m_nCommandPort);
        std::vector<PortMappingEntry> entries = m_entries;
        std::erase_if(entries, [&](const PortMappingEntry& entry) {
            return entry.strExternalPort == port && (entry.strProtocol == "TCP") == m_bCommandTcp &&
                   IsIpv6Text(entry.strClient) == m_bCommandIpv6;
        });
        FillTable(entries);
    }
}

void CGatewayDlg::FillTable(const std::vector<PortMappingEntry>& entries)
{
    m_entries = entries;
    ShowTable();
}

void CGatewayDlg::ShowTable()
{
    CListViewControl* pTable = AfxListViewFromHandle(GetDlgItem(IDC_MAPPINGS));
    if (!pTable)
        return;
    std::vector<CListRow> rows;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const PortMappingEntry& entry = m_entries[i];
        CString to = (IsIpv6Text(entry.strClient) ? "[" + entry.strClient + "]" : entry.strClient) + ":" + entry.strPort;
        if (IsThisPcsAddress(entry.strClient))
            to += kThisPcMark;
        // A lease of 0 is a forwarding the router keeps until it is removed.
        const std::optional<std::int64_t> lease = NumberOf(entry.strLeaseDuration);
        CString leaseWords = entry.strLeaseDuration;
        std::optional<std::int64_t> leaseKey = lease;
        if (lease && *lease == 0) {
            leaseWords = "permanent";
            leaseKey = std::numeric_limits<std::int64_t>::max();
        } else if (lease) {
            leaseWords = FormatLeaseWords(static_cast<std::uint32_t>(*lease));
        }
        const CString enabled = entry.strEnabled == "1" ? CString("Yes") : entry.strEnabled == "0" ? CString("No")
                                                                                                 : entry.strEnabled;
        rows.push_back(CListRow{{{entry.strExternalPort, NumberOf(entry.strExternalPort)},
                                 {entry.strProtocol},
                                 {to},
                                 {entry.strDescription},
                                 {leaseWords, leaseKey},
                                 {enabled}},
                                static_cast<std::intptr_t>(i)});
    }
    pTable->SetRows(rows);
}

// "8499/TCP (renews 22:40), 27015/UDP (renews 22:41)": the soonest renewals first, and
// beyond a few, how many more, so that the strip stays one line.
CString CGatewayDlg::KeptWords() const
{
    std::vector<KeptRenewalAt<std::chrono::system_clock>> renewals = m_controlPoint.KeptRenewals();
    std::stable_sort(renewals.begin(), renewals.end(), [](const auto& a, const auto& b) { return a.due < b.due; });
    CString words;
    for (std::size_t i = 0; i < renewals.size() && i < kKeptNamedMost; ++i) {
        const std::time_t nDue = std::chrono::system_clock::to_time_t(renewals[i].due);
        char szTime[16] = {};
        std::strftime(szTime, sizeof szTime, "%H:%M", std::localtime(&nDue));
        CString named;
        named.Format("%s%u/%s (renews %s)", i == 0 ? "" : ", ", renewals[i].nPort, renewals[i].bTcp ? "TCP" : "UDP", szTime);
        words += named;
    }
    if (renewals.size() > kKeptNamedMost) {
        CString more;
        more.Format(" and %u more", static_cast<unsigned>(renewals.size() - kKeptNamedMost));
        words += more;
    }
    return words;
}

void CGatewayDlg::OnKeptWorkEnded()
{
    ShowStatus(m_nTableCommand != TableCommand::None);
}

void CGatewayDlg::CommandStarting()
{
    ShowStatus(true);
    m_routerWait.Start(m_nRouterWaitMs);
}

void CGatewayDlg::OnRouterFound()
{
    m_routerWait.Cancel();
    ShowStatus(true);
}

// A search nobody answers would otherwise wait for ever after its hint, as the design's does.
void CGatewayDlg::OnNoRouter()
{
    m_controlPoint.EndWithoutRouter(LogText::kNoRouterAnsweredWindow);
}

// One line: whether a command runs, the router that last answered and its external
// address, and the forwardings the window keeps renewing, each with its next renewal.
void CGatewayDlg::ShowStatus(bool bBusy)
{
    CString status = bBusy ? "Working... " : "";
    const RouterAt& router = m_lastRouter.router;
    if (router.IsGateway()) {
        status += "Gateway: " + router.gateway.ToString() +
                  (router.nProtocol == MappingProtocol::Pcp ? " (PCP)" : " (NAT-PMP)");
    } else if (router.IsKnown()) {
        // The answer's URL without "http://": its host and port, up to the path.
        const std::string& url = m_lastUpnp.strUrl.str();
        const CString host(url.substr(0, url.find('/')).c_str());
        status += "Router: " + (m_lastUpnp.strModel.IsEmpty() ? CString("") : m_lastUpnp.strModel + " at ") + host;
        if (m_lastUpnp.bExternalAddressGiven && !m_lastUpnp.strExternalAddress.IsEmpty())
            status += ". External address: " + m_lastUpnp.strExternalAddress + AddressKindWords(m_lastUpnp.strExternalAddress);
    } else {
        status += "No router found yet";
    }
    const CString kept = KeptWords();
    if (!kept.IsEmpty())
        status += ". Keeping " + kept + " while this window is open";
    SetWindowText(GetDlgItem(IDC_STATUS), status + ".");
}

bool CGatewayDlg::IsThisPcsAddress(const CString& address) const
{
    const LRESULT nCount = SendDlgItemMessage(IDC_ADDRESS, CB_GETCOUNT);
    for (WPARAM i = 0; i < static_cast<WPARAM>(std::max<LRESULT>(nCount, 0)); ++i) {
        const auto nLength = static_cast<std::size_t>(SendDlgItemMessage(IDC_ADDRESS, CB_GETLBTEXTLEN, i));
        std::string item(nLength + 1, '\0');
        SendDlgItemMessage(IDC_ADDRESS, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(item.data()));
        if (address == item.c_str())
            return true;
    }
    return false;
}

// The selected row's forwarding goes through the same unmap as the button's; another
// PC's or another program's is removed only once the user said so, and then even when
// the router names another PC as its holder by the time it is asked.
void CGatewayDlg::OnRemoveSelected()
{
    CListViewControl* pTable = AfxListViewFromHandle(GetDlgItem(IDC_MAPPINGS));
    const int nSelected = pTable ? pTable->GetSelectedRow() : -1;
    if (nSelected < 0)
        return;
    const auto nPlace = static_cast<std::size_t>(pTable->GetRows()[static_cast<std::size_t>(nSelected)].nData);
    if (nPlace >= m_entries.size())
        return;
    const PortMappingEntry entry = m_entries[nPlace];
    unsigned nPort = 0;
    if (!ReadTypedPort(entry.strExternalPort, nPort))
        return;
    const bool bTcp = entry.strProtocol != "UDP";
    const bool bThisPc = IsThisPcsAddress(entry.strClient);
    // An IPv6 row is a pinhole or mapping this program made, here or from the terminal.
    const bool bIpv6 = IsIpv6Text(entry.strClient);
    const bool bMadeHere =
        bIpv6 || std::find(m_madeHere.begin(), m_madeHere.end(), std::make_pair(nPort, bTcp)) != m_madeHere.end();
    const bool bAsk = !bThisPc || !bMadeHere;
    if (bAsk) {
        CString question;
        question.Format(bThisPc ? "Port %u %s is forwarded to this PC by another program (\"%s\"). Remove it?"
                                : "Port %u %s is forwarded to %s, another PC. Remove it?",
                        nPort, bTcp ? "TCP" : "UDP", bThisPc ? entry.strDescription.GetString() : entry.strClient.GetString());
        if (!ConfirmRemoval(question))
            return;
    }
    RemoveForwarding(nPort, bTcp, bAsk, bIpv6 ? entry.strClient : CString());
}

bool CGatewayDlg::ConfirmRemoval(const CString& question)
{
    return AskYesNo(question);
}

// The UnMap button's unmap, refused: Yes removes that PC's forwarding at the router that
// named it, without a search.
void CGatewayDlg::AskToRemoveHoldersForwarding()
{
    CString question;
    question.Format("Port %u %s is forwarded to %s, another PC. Remove it?", m_nCommandPort,
                    m_bCommandTcp ? "TCP" : "UDP", m_refusedUnmap.strPortHolder.GetString());
    if (!ConfirmRemoval(question))
        return;
    const RouterAt& router = m_refusedUnmap.router;
    if (!router.IsKnown() || router.IsGateway()) {
        RemoveForwarding(m_nCommandPort, m_bCommandTcp, true);
        return;
    }
    m_nTableCommand = TableCommand::Unmap;
    MappingRequest request;
    request.nPort = m_nCommandPort;
    request.bTcp = m_bCommandTcp;
    GetDlgItemText(IDC_DESCRIPTION, request.strDescription);
    request.bForce = true;
    // The router is known already: no search to wait for.
    ShowStatus(true);
    m_controlPoint.UnmapAt(router, request);
}
