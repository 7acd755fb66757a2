// CGatewayDlg: the main window. It sets up its controls and the window menu, and
// turns each of its three buttons into one call on its control point, once what the
// user typed has been checked. Below the design's controls, the router's table: filled
// by each listing, kept up by each map and unmap, and its selected row removed through
// the same unmap. The log pane and the table take the room of a window made larger. An
// unmap the router refused because another PC holds the port asks before it removes that
// PC's forwarding.
// Window managers draw a minimised window from its window icon, so the dialog
// paints nothing of its own while minimised.
#pragma once

#include "control/command_observer.h"
#include "control/control_point.h"
#include "platform/dialog.h"
#include "platform/one_shot_timer.h"

#include <chrono>
#include <optional>
#include <vector>

class CGatewayDlg : public CDialog, private CCommandObserver {
public:
    explicit CGatewayDlg(CWnd* pParent = nullptr);

    BOOL OnInitDialog() override;
    void OnSysCommand(UINT nId, LPARAM lParam) override;
    void OnSize(UINT nType, int cx, int cy) override;

protected:
    // Each press reaches the control point through one of these; tests override
    // them to see exactly what a press passes on.
    virtual void MapPort(const CString& address, unsigned nPort, bool bTcp, const CString& description);
    virtual void UnmapPort(unsigned nPort, bool bTcp);
    virtual void ListMappings();
    // A row of the table removed: with bForce, even when the router says another PC holds it.
    // An IPv6 address names the pinhole (or IPv6 PCP mapping) this PC made for it; empty:
    // the forwarding at the router, for the address in the box.
    virtual void RemoveForwarding(unsigned nPort, bool bTcp, bool bForce, const CString& ipv6Address = CString());
    // Before removing a forwarding that is another PC's or another program's; true: go on.
    // The platform's Yes-or-No question unless a test answers.
    virtual bool ConfirmRemoval(const CString& question);

    HICON m_hIcon;
    CControlPoint m_controlPoint;
    // How long a command waits for a router or gateway to answer before it ends.
    int m_nRouterWaitMs = 10000;

private:
    void OnMapPort();
    void OnUnmapPort();
    void OnGetAllMappings();
    void OnRemoveSelected();
    // Which command the table waits to hear the end of.
    enum class TableCommand { None, List, Map, Unmap };
    void OnLogLine(const CString&, bool) override {}
    void OnCommandEnded(const CommandOutcome& outcome) override;
    // Asked once the control point is off the stack, as a question runs a loop of its own.
    void AskToRemoveHoldersForwarding();
    void FillTable(const std::vector<PortMappingEntry>& entries);
    void ShowTable();
    bool IsThisPcsAddress(const CString& address) const;
    void OnRouterFound() override;
    // A command starts: the strip says so, and the wait for its router begins.
    void CommandStarting();
    void OnNoRouter();
    // The status strip; bBusy while a command runs.
    void ShowStatus(bool bBusy);
    // The forwardings the window keeps, each with its next renewal, as the strip says them.
    CString KeptWords() const;
    void OnKeptWorkEnded() override;
    void FillAddressBox();
    bool ReadPort(unsigned& nPort) const;
    void RefuseInput(bool bPortValid, bool bAddressValid);
    bool ReadTcp() const;
    CString ChosenAddress() const;

    static const CCommandEntry s_commandMap[];

    // The router's forwardings as the table shows them, in the router's order; each row
    // of the control carries its place here.
    std::vector<PortMappingEntry> m_entries;
    TableCommand m_nTableCommand = TableCommand::None;
    // What the map or unmap in flight is for; bIpv6: a pinhole's or IPv6 mapping's row.
    unsigned m_nCommandPort = 0;
    bool m_bCommandTcp = true;
    bool m_bCommandIpv6 = false;
    CString m_strCommandDescription;
    // An unmap the router refused for another PC holding the port, and where it was.
    CommandOutcome m_refusedUnmap;
    COneShotTimer m_questionTimer{[this] { AskToRemoveHoldersForwarding(); }};
    // The forwardings this window made, by public port and protocol: removing them asks nothing.
    std::vector<std::pair<unsigned, bool>> m_madeHere;
    // The window's size as the template made it, and the growing controls' places then.
    CSize m_baseClient{};
    CRect m_baseLog{}, m_baseTable{}, m_baseRemove{}, m_baseStatus{};
    // What the last command that reached a router or gateway said of it.
    COneShotTimer m_routerWait{[this] { OnNoRouter(); }};
    CommandOutcome m_lastRouter;
    UpnpRouterFacts m_lastUpnp;
};
