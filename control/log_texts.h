// Every line the control point logs. The lines the original design gives are kept
// exactly as it writes them, misspellings included ("Deleteing", "Exising", "UPNP"):
// users and their scripts know them by these words.
#pragma once

namespace LogText {
inline constexpr char kSocketInitFailed[] = "AfxSocketInit failed.";
inline constexpr char kSearchStarted[] = "Starting UPNP Device Search...";
inline constexpr char kSocketCreateFailed[] = "Creating UPNP Socket Failed.\r\nUDP port 1900 is already in use.";
inline constexpr char kSearchFailed[] = "UPNP Device Search failed.";
inline constexpr char kNoRouterInAnswer[] = "No Router Devices found in UPNP Response.";
inline constexpr char kNoUrlInAnswer[] = "Device URL not found.";
inline constexpr char kForeignUrlHost[] = "UPNP Response Ignored: URL host is not the responding address.";
inline constexpr char kRouterResponded[] = "A Router Device Responded with UPNP URL...\r\nhttp://";
inline constexpr char kUrlNotValid[] = "Device URL response was not valid.";
inline constexpr char kDescriptionRequested[] = "Requested Device Info (Waiting on Response)...";
inline constexpr char kDeviceModel[] = "Device Model: ";
inline constexpr char kDeleteRequested[] = "Deleteing Any Exising Mapped Port (Waiting for Response)...";
inline constexpr char kNoOldMapping[] = "No Existing Port Mappings Found.";
inline constexpr char kOldMappingDeleted[] = "Deleted the old port mapping.";
inline constexpr char kAddRequested[] = "Sent New Port Mapping (Waiting for Response)...";
inline constexpr char kMappingAdded[] = "Device Port Mapping Complete!";
inline constexpr char kMappingFailed[] = "Device Port Mapping Failed!";
inline constexpr char kLookUpRequested[] = "Requested Port Mapping Info (Waiting for Response)...";
inline constexpr char kListRequested[] = "Requested All Port Mapping Entries (Waiting for Response)...\r\n";
inline constexpr char kNextEntryRequested[] = "Sending Request for Next Port Map Entry...";
inline constexpr char kEndOfList[] = "End of List";
inline constexpr char kDeviceClosed[] = "Device Closed Port.";
inline constexpr char kConnectFailed[] = "Failed Connecting to Device!";
inline constexpr char kReplyTooLarge[] = "Device Reply Too Large, Connection Closed.";
inline constexpr char kMPostRefused[] = "Device Refused the Request (HTTP 405).";
inline constexpr char kLookUpFailed[] = "Device Port Mapping Info Failed!";
inline constexpr char kExternalAddressRequested[] = "Requested External Address (Waiting for Response)...";
inline constexpr char kExternalAddress[] = "External Address: ";
inline constexpr char kExternalAddressNotGiven[] = "External Address: not given by the router.";
inline constexpr char kExternalAddressNotPublic[] =
    "Warning: the router's own internet address is not public (double NAT or carrier-grade NAT): "
    "this mapping alone does not make the port reachable from the internet.";
inline constexpr char kPortNotValid[] = "Port must be a number from 1 to 65535.";
inline constexpr char kAddressNotValid[] = "IP must be an address like 192.168.1.10 or 2001:db8::10.";
// The window's command when no router or gateway answered it in time, in the terminal's words.
inline constexpr char kNoRouterAnsweredWindow[] = "No router answered within 10 seconds.";
// The window's map with the address box empty because this PC has no address at all.
inline constexpr char kNoNetwork[] = "No Network Found: connect this PC to the router's network.";
inline constexpr char kNoRouterYet[] = "No Router Has Answered Yet: check that UPnP is turned on in the router and "
                                       "that this PC is on its network.";
inline constexpr char kDeviceService[] = "Device Service: ";
inline constexpr char kNoMappingService[] = "Device Offers No Port Mapping Service.";
inline constexpr char kControlUrlElsewhere[] = "Device Control URL Points to Another Host.";
inline constexpr char kReplyMalformed[] = "Device Reply Malformed, Connection Closed.";
inline constexpr char kFurtherAnswersIgnored[] = "Further Answers Ignored.";
inline constexpr char kMappingLost[] = "The Router Lost the Port Mapping; Mapping It Again.";
// The watch of the kept mappings: a change of state each, never a line per check.
inline constexpr char kKeptUnanswered[] = "Keeping the Port Mapping Failed; Trying Again at Least Once a Minute.";
inline constexpr char kKeptAnsweredAgain[] = "The Router Answers Again; the Port Mapping Is Kept.";
inline constexpr char kSleepNoticed[] = "This PC Slept or Its Clock Jumped Ahead; Checking the Port Mapping.";
inline constexpr char kRouterRestarted[] = "The Router Says It Restarted; Checking the Port Mapping.";
inline constexpr char kGatewayAnnounced[] = "The Gateway Announced Itself; Renewing the Port Mapping.";
// The PC's new address goes between the two parts.
inline constexpr char kAddressMoved[] = "This PC's Address on the Router's Network Is Now ";
inline constexpr char kAddressMovedEnd[] = "; Mapping the Port There.";
// A success that grants nothing: a lifetime of 0 is the one that deletes (RFC 6887 section 7.2).
inline constexpr char kGrantedNoTime[] = "The Gateway Granted No Time, So No Mapping Was Made.";
inline constexpr char kGrantedNoPort[] = "The Gateway Granted No External Port, So No Mapping Was Made.";
inline constexpr char kRenewalFailed[] = "Port Mapping Renewal Failed.";
inline constexpr char kRetryPermanentLease[] = "Retrying With a Permanent Lease.";
inline constexpr char kRetryOneWeekLease[] = "Retrying With a One-Week Lease.";
inline constexpr char kRenewHintCli[] = "Run velmora-cli map --keep to renew it.";
inline constexpr char kRenewHintWindow[] = "Velmora renews it while this window stays open.";
inline constexpr char kRouterUrlGiven[] = "Reading the Router Description Given...\r\n";
inline constexpr char kOtherRoutersAnswered[] = "Other Routers Also Answered: ";
// Why the router that leads was chosen, when others answered too.
inline constexpr char kLeadsAtGateway[] = "This Router Leads: It Is This PC's Default Gateway.";
inline constexpr char kLeadsConnectedPublic[] =
    "This Router Leads: Its Internet Connection Is Up, with a Public Address.";
inline constexpr char kLeadsConnected[] =
    "This Router Leads: Its Internet Connection Is Up, Without a Public Address.";
inline constexpr char kLeadsUntold[] = "This Router Leads: No Router Said Its Internet Connection Is Up.";
// The map's add failed at a router that said its connection is down; another answered.
inline constexpr char kNextRouter[] =
    "This Router's Internet Connection Is Down; Trying the Next Router...";
// Between "IP A" and "B Is.": the address chosen is not on the network of the router that answered.
inline constexpr char kNotOnRoutersNetwork[] = " Is Not on the Router's Network; ";
inline constexpr char kConnectionFailed[] = "Device Connection Failed.";
inline constexpr char kNoAnswerInTime[] = "Device Did Not Answer Within 30 Seconds.";
// A request with no byte of reply is sent again on a fresh connection, twice at most.
inline constexpr char kAskingAgainAfter2[] = "No Answer in 2 Seconds; Asking Again...";
inline constexpr char kAskingAgainAfter4[] = "No Answer in 4 Seconds; Asking Again...";
// The router accepted the add, and what followed went unanswered: the forwarding stands.
inline constexpr char kMadeLeaseUnread[] = "The Port Mapping Is Made; Its Lease Could Not Be Read.";
inline constexpr char kMadeExternalAddressUnread[] = "The Port Mapping Is Made; Its External Address Could Not Be Read.";
// The gateway's address follows on the next line.
inline constexpr char kGatewayRespondedPcp[] = "The Gateway Responded with PCP...\r\n";
inline constexpr char kGatewayRespondedNatPmp[] = "The Gateway Responded with NAT-PMP...\r\n";
inline constexpr char kExternalPort[] = "External Port: ";
inline constexpr char kLeaseDuration[] = "Lease Duration: ";
// Between "port P" and "port Q was taken.": the gateway mapped another external port.
inline constexpr char kRouterChoseExternalPort[] = "The router chose external port ";
// The public port differs from the local one: "Public Port E Is Forwarded to Port P."
inline constexpr char kPublicPort[] = "Public Port ";
inline constexpr char kForwardedToPort[] = " Is Forwarded to Port ";
// Another PC holds the public port: "Port P Is Forwarded to 192.168.1.23 Already."
inline constexpr char kPort[] = "Port ";
inline constexpr char kForwardedTo[] = " Is Forwarded to ";
inline constexpr char kAlready[] = " Already.";
// Between "Port P" and "; Removing It as Asked.": unmap --force takes another PC's forwarding.
inline constexpr char kRemovingAsAsked[] = "; Removing It as Asked.";
// Another program's forwarding to this PC: "Port P Is Forwarded to This PC for "DESC"; Replacing It."
inline constexpr char kForwardedToThisPcFor[] = " Is Forwarded to This PC for \"";
inline constexpr char kReplacingIt[] = "\"; Replacing It.";
inline constexpr char kRemovingIt[] = "\"; Removing It.";
inline constexpr char kForceHintCli[] = "Use --force to Remove That PC's Forwarding All the Same.";
// The look-up right after an accepted add finds no such mapping, or another PC's.
inline constexpr char kAddNotHeld[] = "The Router Accepted the Port Mapping but Does Not Hold It.";
inline constexpr char kConnectionLooksDown[] = "The Router's Internet Connection Looks Down: It Has No External Address.";
inline constexpr char kAnyPortHintCli[] = "Use --any-port to Let the Router Choose Another Public Port.";
inline constexpr char kAnyPortHintWindow[] = "Choose Another Port, or Remove That PC's Forwarding at the Router.";
inline constexpr char kRouterChoosesPort[] = "Asking the Router to Choose Another Public Port...";
// Between "Trying Public Port P" and nothing: IGD v1 has no add that chooses, so the next ports are tried.
inline constexpr char kTryingPublicPort[] = "Trying Public Port ";
inline constexpr char kGotPublicPort[] = "Got Public Port ";
// Between "No Free Public Port From P to Q" and nothing.
inline constexpr char kNoFreePublicPort[] = "No Free Public Port From ";
inline constexpr char kNothingToRemove[] = "No Forwarding to This PC Was Found.";
inline constexpr char kPcpCannotList[] = "This Router Speaks PCP, Which Cannot List Its Port Mappings.";
inline constexpr char kNatPmpCannotList[] = "This Router Speaks NAT-PMP, Which Cannot List Its Port Mappings.";
// After the lines above at a listing: what the state file knows of that gateway.
inline constexpr char kMadeAtGateway[] = "Port Mappings This PC Made There (Others Cannot Be Listed):";
inline constexpr char kNoneMadeAtGateway[] = "This PC Has No Port Mapping There; Others Cannot Be Listed.";
// Between "Port P" and the rest: unmap over PCP knows no nonce for the port.
inline constexpr char kNoPcpMappingKnown[] = "No PCP Mapping Made From This PC Is Known for Port ";
inline constexpr char kNoPcpMappingKnownEnd[] = "; It Ends by Itself When Its Lease Ends.";
// "Port 8000 Is the Local Port of Public Port 8081; Unmap 8081 to Remove It."
inline constexpr char kLocalPortOf[] = " Is the Local Port of Public Port ";
inline constexpr char kUnmapPublicPort[] = "; Unmap ";
inline constexpr char kUnmapPublicPortEnd[] = " to Remove It.";
// In its place at a PCP gateway that speaks NAT-PMP too: the delete that needs no nonce.
inline constexpr char kRemovingOverNatPmpEnd[] = "; Removing Its NAT-PMP Mapping...";
// Between this and "...": TCP or UDP; unmap --all at a gateway that speaks NAT-PMP.
inline constexpr char kRemovingEveryNatPmp[] = "Removing Every NAT-PMP Mapping of This PC for ";
// A map at a PCP gateway that speaks NAT-PMP too, when the state file cannot keep a nonce.
inline constexpr char kRecordNotKeptOverNatPmp[] =
    "The State File Cannot Keep the Mapping's Record, So It Is Made Over NAT-PMP, Which Needs None.";
// The front end's unmap command and the port follow.
inline constexpr char kRemoveWithoutRecord[] = "Remove It Without a Record With: ";
// The gateway's address follows: an IPv6 unmap goes to the gateway that made the mapping.
inline constexpr char kPcpMappingAt[] = "Removing the PCP Mapping This PC Made at the Gateway...\r\n";
// The IPv6 firewall's pinholes.
inline constexpr char kFirewallStatusRequested[] = "Requested IPv6 Firewall Status (Waiting for Response)...";
inline constexpr char kFirewallStatusFailed[] = "Reading the IPv6 Firewall Status Failed!";
inline constexpr char kFirewallOff[] = "The Router's IPv6 Firewall Is Off: Port ";
inline constexpr char kFirewallOffEnd[] = " Is Already Reachable.";
inline constexpr char kNoPinholesAllowed[] = "The Router's IPv6 Firewall Allows No Inbound Pinholes.";
inline constexpr char kNoFirewallService[] = "Device Offers No IPv6 Firewall Control.";
inline constexpr char kPinholeRequested[] = "Sent New Pinhole (Waiting for Response)...";
inline constexpr char kPinholeOpened[] = "Pinhole Opened (ID ";
inline constexpr char kPinholeFailed[] = "Opening the Pinhole Failed!";
inline constexpr char kPinholeAt[] = "Closing the Pinhole This PC Opened at the Router...\r\nhttp://";
inline constexpr char kPinholeCloseRequested[] = "Closing the Pinhole (Waiting for Response)...";
inline constexpr char kPinholeClosed[] = "Pinhole Closed.";
inline constexpr char kPinholeCloseFailed[] = "Closing the Pinhole Failed!";
inline constexpr char kNoPinholeKnown[] = "No Pinhole Opened From This PC Is Known for Port ";
inline constexpr char kNoPinholeKnownEnd[] = "; It Closes by Itself When Its Lease Ends.";
inline constexpr char kPinholesOpened[] = "Pinholes This PC Opened:";
// The router answered the IPv4 search alone: its IPv6 side is the PC's IPv6 default gateway.
inline constexpr char kRouterOverIpv6[] = "The Router Answered Over IPv4 Alone: Asking It Over IPv6 at the Default Gateway...\r\nhttp://";
inline constexpr char kNoIpv6RouteToRouter[] =
    "The Router Answered Over IPv4 Alone, and This PC Has No IPv6 Default Gateway to Reach It By.";
inline constexpr char kPublicIpv6[] = "This PC Has the Public IPv6 Address ";
inline constexpr char kPublicIpv6End[] = ": Map It to Be Reachable Over IPv6.";
// The state file: what became of a file this run could not use, and a record it could not
// keep. The file's path goes between a line's two parts.
inline constexpr char kStateFileSetAside[] = "The State File Was Damaged or Not Velmora's Own; It Was Kept Aside as ";
inline constexpr char kStateFileSetAsideEnd[] = ", and the Mappings It Recorded Are No Longer Known.";
inline constexpr char kStateFile[] = "The State File ";
inline constexpr char kStateFileNewerEnd[] =
    " Is From a Newer Version of Velmora; It Is Left as It Is, and No Mapping Is Recorded in It.";
inline constexpr char kStateFileStuckEnd[] =
    " Is Damaged and Could Not Be Kept Aside; No Mapping Is Recorded Until It Is Moved Away.";
inline constexpr char kRecordNotSaved[] = "Could Not Save the Mapping's Record in ";
inline constexpr char kRecordNotSavedEnd[] = "; a Later Unmap Will Not Find It.";
inline constexpr char kRecordNotRemoved[] = "Could Not Remove the Mapping's Record From ";
inline constexpr char kRecordNotRemovedEnd[] = "; It Stays Recorded Until Its Lease Ends.";
inline constexpr char kNoStateFolder[] =
    "The Environment Names No State Folder, So the Mapping's Record Is Not Kept; a Later Unmap Will Not Find It.";
// A network known from an earlier run: its router or gateway is asked at once. The URL or
// the gateway's address follows, as the search's own lines give them.
inline constexpr char kRememberedRouter[] = "Asking the Router Found on This Network Before...\r\nhttp://";
inline constexpr char kRememberedGateway[] = "Asking the Gateway Found on This Network Before...\r\n";
inline constexpr char kRememberedRouterGone[] =
    "The Router Found on This Network Before Did Not Answer; Waiting for the Search's Answer...";
inline constexpr char kRememberedRouterChanged[] =
    "Another Device Answered Where the Router Found on This Network Before Was; Waiting for the Search's Answer...";
// The path of the file set aside goes between the two parts.
inline constexpr char kRouterMemorySetAside[] =
    "The Memory of Routers Found Before Was Damaged or Not Velmora's Own; It Was Kept Aside as ";
inline constexpr char kRouterMemorySetAsideEnd[] = ", and Each Network's Router Is Searched For Anew.";
} // namespace LogText
