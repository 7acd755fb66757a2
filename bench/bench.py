#!/usr/bin/env python3
# Times whole commands of velmora-cli, upnpc and the raw-request floor against the
# sandbox router; run inside the sandbox's client namespace (bench/run.sh does).
import argparse
import datetime
import os
import re
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

CASE_PORT = 9000
FILL_FIRST_PORT = 20000
SERVICE = "urn:schemas-upnp-org:service:WANIPConnection:1"
SERVICE_V2 = "urn:schemas-upnp-org:service:WANIPConnection:2"
MARK_BEGIN = "<!-- bench:begin -->"
MARK_END = "<!-- bench:end -->"
GATEWAY_MARK_BEGIN = "<!-- bench-gateway:begin -->"
GATEWAY_MARK_END = "<!-- bench-gateway:end -->"
TABLE_MARK_BEGIN = "<!-- bench-table:begin -->"
TABLE_MARK_END = "<!-- bench-table:end -->"


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--warmups", type=int, default=2)
    parser.add_argument("--rss-runs", type=int, default=3)
    parser.add_argument("--cli", required=True)
    parser.add_argument("--app", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--url", required=True, help="the router's description URL")
    parser.add_argument("--control-url", required=True, help="the WANIPConnection:1 control URL")
    parser.add_argument("--client", required=True, help="this namespace's LAN address")
    parser.add_argument("--gateway", required=True, help="the router's LAN address")
    parser.add_argument("--doc", required=True, help="markdown file whose table is replaced")
    parser.add_argument("--build-note", default="")
    parser.add_argument("--state", required=True, help="a folder for velmora-cli's state folders")
    parser.add_argument("--gateway-only", action="store_true",
                        help="the router serves PCP and NAT-PMP alone: time the gateway's rows")
    parser.add_argument("--table-only", action="store_true",
                        help="the router's description is IGD v2: time the whole-table listings")
    return parser.parse_args()


def state_env(args, name):
    """velmora-cli's state folder for one row: what it remembers stays between its runs."""
    return dict(os.environ, XDG_STATE_HOME=os.path.join(args.state, name))


def forget_networks(env):
    """Every run of a searching row is a first run on the network."""
    path = os.path.join(env["XDG_STATE_HOME"], "velmora", "routers")
    if os.path.exists(path):
        os.remove(path)


def tool_commands(args):
    """Per tool, the argv of each case: map, unmap and list."""
    port = str(CASE_PORT)
    url = ["-u", args.url]
    searching = state_env(args, "searching")
    # The front end's --timeout bounds the whole command, and this router needs far
    # more than the default 5 s for a 100-entry listing.
    velmora = {
        "map": [args.cli, "map", "--timeout", "300", port],
        "unmap": [args.cli, "unmap", "--timeout", "300", port],
        "list": [args.cli, "list", "--timeout", "300"],
    }
    return {
        "velmora-cli": dict(velmora, env=searching, prepare=lambda: forget_networks(searching)),
        "velmora-cli, network known": dict(velmora, env=state_env(args, "known")),
        "velmora-cli --router": {
            "map": [args.cli, "map", "--timeout", "300", "--router", args.url, port],
            "unmap": [args.cli, "unmap", "--timeout", "300", "--router", args.url, port],
            "list": [args.cli, "list", "--timeout", "300", "--router", args.url],
        },
        "upnpc": {
            "map": ["upnpc", "-a", args.client, port, port, "TCP"],
            "unmap": ["upnpc", "-d", port, "TCP"],
            "list": ["upnpc", "-l"],
        },
        "upnpc -u": {
            "map": ["upnpc", *url, "-a", args.client, port, port, "TCP"],
            "unmap": ["upnpc", *url, "-d", port, "TCP"],
            "list": ["upnpc", *url, "-l"],
        },
        "floor": {
            "map": [args.floor, "-v", "map", port, args.client],
            "unmap": [args.floor, "-v", "unmap", port],
            "list": [args.floor, "-v", "list"],
        },
    }


def table_commands(args):
    """The rows at an IGD v2 router: velmora-cli's listing beside upnpc's GetListOfPortMappings."""
    url = ["-u", args.url]
    searching = state_env(args, "table searching")
    velmora = {"list": [args.cli, "list", "--timeout", "300"]}
    return {
        "velmora-cli": dict(velmora, env=searching, prepare=lambda: forget_networks(searching)),
        "velmora-cli, network known": dict(velmora, env=state_env(args, "table known")),
        "velmora-cli --router": {"list": [args.cli, "list", "--timeout", "300", "--router", args.url]},
        "upnpc -L": {"list": ["upnpc", "-L"]},
        "upnpc -u -L": {"list": ["upnpc", *url, "-L"]},
        "upnpc -u -l": {"list": ["upnpc", *url, "-l"]},
    }


def gateway_commands(args):
    """The rows at a gateway with UPnP off and PCP on: a lease asked for, as natpmpc must."""
    port = str(CASE_PORT)
    searching = state_env(args, "gateway searching")
    velmora = {
        "map": [args.cli, "map", "--timeout", "300", "--lease", "3600", port],
        "unmap": [args.cli, "unmap", "--timeout", "300", port],
    }
    return {
        "velmora-cli": dict(velmora, env=searching, prepare=lambda: forget_networks(searching)),
        "velmora-cli, gateway known": dict(velmora, env=state_env(args, "gateway known")),
        "natpmpc": {
            "map": ["natpmpc", "-g", args.gateway, "-a", port, port, "tcp", "3600"],
            "unmap": ["natpmpc", "-g", args.gateway, "-a", port, port, "tcp", "0"],
        },
    }


def count_entries(tool, output):
    if tool.startswith("velmora-cli"):
        return output.count("Device Response For Mapping At Index[")
    if tool == "floor":
        match = re.search(r"^(\d+) entries$", output, re.M)
        return int(match.group(1)) if match else -1
    return len(re.findall(r"^\s*\d+ (?:TCP|UDP) ", output, re.M))


def run_timed(argv, with_rss=False, env=None):
    """Wall time in seconds of one whole process, its output, its phase marks (stderr)
    and, when asked, its peak resident set in KiB from GNU time; fails loudly."""
    report = tempfile.NamedTemporaryFile("r", suffix=".rss") if with_rss else None
    wrapped = ["/usr/bin/time", "-f", "%M", "-o", report.name, *argv] if report else argv
    start = time.monotonic_ns()
    completed = subprocess.run(wrapped, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=600, check=False,
                               env=env)
    elapsed = (time.monotonic_ns() - start) / 1e9
    output = completed.stdout.decode("latin-1")
    if completed.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)} exited {completed.returncode}:\n{output}"
                           f"{completed.stderr.decode('latin-1')}")
    peak = None
    if report:
        with report:
            peak = int(report.read().split()[-1])
    return elapsed, output, completed.stderr.decode("latin-1"), peak


def soap(args, action, arguments, service=SERVICE):
    """One raw SOAP exchange with the router, for setting up its table."""
    host, port, path = re.match(r"http://([^:/]+):(\d+)(/.*)", args.control_url).groups()
    body = (f'<?xml version="1.0"?><s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" '
            f's:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/"><s:Body>'
            f'<u:{action} xmlns:u="{service}">{arguments}</u:{action}></s:Body></s:Envelope>')
    request = (f"POST {path} HTTP/1.1\r\nHost: {host}:{port}\r\nContent-Type: text/xml; charset=\"utf-8\"\r\n"
               f"SOAPAction: \"{service}#{action}\"\r\nContent-Length: {len(body)}\r\nConnection: close\r\n\r\n{body}")
    with socket.create_connection((host, int(port)), timeout=10) as connection:
        connection.sendall(request.encode())
        reply = b""
        while chunk := connection.recv(4096):
            reply += chunk
    return int(reply.split(b" ", 2)[1])


def fill_router(args, first, count, protocols=("TCP",), service=SERVICE):
    """Adds mappings number first..count-1, on ports the cases never use; with two
    protocols, number n is port n // 2 over each in turn."""
    for index in range(first, count):
        port = FILL_FIRST_PORT + index // len(protocols)
        protocol = protocols[index % len(protocols)]
        status = soap(args, "AddPortMapping",
                      f"<NewRemoteHost></NewRemoteHost><NewExternalPort>{port}</NewExternalPort>"
                      f"<NewProtocol>{protocol}</NewProtocol><NewInternalPort>{port}</NewInternalPort>"
                      f"<NewInternalClient>{args.client}</NewInternalClient><NewEnabled>1</NewEnabled>"
                      f"<NewPortMappingDescription>bench fill {index}</NewPortMappingDescription>"
                      f"<NewLeaseDuration>0</NewLeaseDuration>", service)
        if status != 200:
            raise RuntimeError(f"filling the router: AddPortMapping {port} answered {status}")


def run_case(commands, tool, case, with_rss=False):
    """One run of a tool's case, after what its row does before each run, untimed."""
    command = commands[tool]
    if "prepare" in command:
        command["prepare"]()
    return run_timed(command[case], with_rss, command.get("env"))


def warm_up(commands, tool):
    """An untimed listing by the tool just before its timed run: a tool that follows one
    which waited 2 s for discovery would otherwise start with both processes' cores
    asleep, and pay for it in the figures. A listing changes nothing the cases use. The
    gateway's rows have no listing, and none of their tools waits that long."""
    command = commands[tool]
    if "list" not in command:
        return
    if "prepare" in command:
        command["prepare"]()
    subprocess.run(command["list"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=600,
                   check=False, env=command.get("env"))


def rotated(names, run):
    shift = run % len(names)
    return names[shift:] + names[:shift]


def bench_map_unmap(commands, args, times, marks):
    """Each tool maps the case port and unmaps it again, so every map finds it free
    and every unmap finds it taken; the order of the tools turns run by run."""
    names = list(commands)
    for run in range(args.warmups + args.runs):
        for tool in rotated(names, run):
            warm_up(commands, tool)
            for case in ("map", "unmap"):
                elapsed, _, errors, _ = run_case(commands, tool, case)
                if run >= args.warmups:
                    times[(case, tool)].append(elapsed)
                    if tool == "floor":
                        marks[case].append(parse_marks(errors))


def bench_list(commands, args, times, marks, entries, case=None):
    """Every tool lists the whole table, checked against what the router holds."""
    case = case or f"list {entries}"
    names = list(commands)
    for run in range(args.warmups + args.runs):
        for tool in rotated(names, run):
            warm_up(commands, tool)
            elapsed, output, errors, _ = run_case(commands, tool, "list")
            found = count_entries(tool, output)
            if found != entries:
                raise RuntimeError(f"{tool} listed {found} entries, the router holds {entries}:\n{output}")
            if run >= args.warmups:
                times[(case, tool)].append(elapsed)
                if tool == "floor":
                    marks[case].append(parse_marks(errors))


def parse_marks(errors):
    """The floor's -v lines: milliseconds since its start, and what had just happened."""
    marks = []
    for line in errors.splitlines():
        match = re.match(r"\s*([\d.]+) ms  (.+)", line)
        if match:
            marks.append((float(match.group(1)), match.group(2)))
    return marks


def measure_rss(commands, args, rss, case):
    """Peak memory from runs of their own, so that GNU time's start is not in the times."""
    for tool in commands:
        peaks = []
        for _ in range(args.rss_runs):
            if case == "map":
                peaks.append(run_case(commands, tool, "map", with_rss=True)[3])
                run_case(commands, tool, "unmap")
            elif case == "unmap":
                run_case(commands, tool, "map")
                peaks.append(run_case(commands, tool, "unmap", with_rss=True)[3])
            else:
                peaks.append(run_case(commands, tool, "list", with_rss=True)[3])
        rss[(case, tool)] = max(peaks)


def window_rss(app):
    """Peak resident set of the window shown offscreen for about a second, or why not."""
    if not os.access(app, os.X_OK):
        return None, "not built"
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    process = subprocess.Popen([app], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    try:
        process.wait(timeout=1.0)
    except subprocess.TimeoutExpired:
        pass
    if process.returncode is not None:
        return None, f"exited {process.returncode} before a second: {process.stderr.read().decode(errors='replace')}"
    peak = None
    with open(f"/proc/{process.pid}/status", encoding="ascii") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                peak = int(line.split()[1])
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=5)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
    return peak, "shown offscreen for 1 s (VmHWM)"


def format_ms(seconds):
    return f"{seconds * 1000:.1f}"


def format_mib(kib):
    return f"{kib / 1024:.1f}"


def results_markdown(args, commands, times, rss, extra_rss, marks, cases):
    names = list(commands)
    lines = [
        f"Measured {datetime.datetime.now().astimezone().strftime('%Y-%m-%d %H:%M %Z')} on "
        f"{os.cpu_count()} cores ({platform_line()}) by `bash bench/run.sh`; {load_line()}.",
        "",
        f"{args.runs} timed runs per tool and case after {args.warmups} warm-ups, peak memory the largest "
        f"of {args.rss_runs} further runs under GNU time. The tools take turns, in an order that turns "
        f"run by run. {args.build_note}".rstrip(),
        "",
        "| Case | Tool | Median ms | Min ms | Max ms | velmora-cli ÷ tool (medians) | Peak RSS MiB |",
        "| --- | --- | ---: | ---: | ---: | ---: | ---: |",
    ]
    for case in cases:
        ours = statistics.median(times[(case, "velmora-cli")])
        for tool in names:
            samples = times[(case, tool)]
            median = statistics.median(samples)
            ratio = "" if tool.startswith("velmora-cli") else f"{ours / median:.2f}"
            lines.append(f"| {case} | {tool} | {format_ms(median)} | {format_ms(min(samples))} | "
                         f"{format_ms(max(samples))} | {ratio} | {format_mib(rss[(case, tool)])} |")
    lines += ["", "| Process | Peak RSS MiB | How |", "| --- | ---: | --- |"]
    for name, (kib, how) in extra_rss.items():
        lines.append(f"| {name} | {format_mib(kib) if kib is not None else '—'} | {how} |")
    lines += ["", "Where the floor's time goes (medians of its timed runs, ms): the router's share is "
              "the search answer and the HTTP exchanges.", "",
              "| Case | Start to search sent | Search answer | Description GET | SOAP exchange (each) "
              "| SOAP exchanges | Whole process |",
              "| --- | ---: | ---: | ---: | ---: | ---: | ---: |"]
    for case in cases:
        runs = marks[case]
        if not runs:
            continue
        sent = [run[0][0] for run in runs]
        answer = [run[1][0] - run[0][0] for run in runs]
        description = [run[2][0] - run[1][0] for run in runs]
        exchanges = [later[0] - earlier[0] for run in runs for earlier, later in zip(run[2:], run[3:])]
        lines.append(f"| {case} | {statistics.median(sent):.1f} | {statistics.median(answer):.1f} | "
                     f"{statistics.median(description):.1f} | {statistics.median(exchanges):.1f} | "
                     f"{len(runs[0]) - 3} | {format_ms(statistics.median(times[(case, 'floor')]))} |")
    lines += goal_lines(times, [("map", "velmora-cli", "upnpc", 0.1),
                                ("map", "velmora-cli, network known", "upnpc -u", 1.2),
                                ("unmap", "velmora-cli, network known", "upnpc -u", 1.2),
                                ("map", "velmora-cli --router", "upnpc -u", None),
                                ("unmap", "velmora-cli --router", "upnpc -u", None),
                                ("list 200", "velmora-cli", "upnpc", 1.0),
                                ("list 200", "velmora-cli, network known", "upnpc -u", 1.0),
                                ("list 200", "velmora-cli --router", "upnpc -u", 1.0)])
    return "\n".join(lines + command_lines(commands, ("map", "unmap", "list"))) + "\n"


def goal_lines(times, goals):
    """Each pairing of a velmora-cli row with its peer, as the ratio of their medians."""
    lines = ["", "| Case | Row | Peer | Row ÷ peer (medians) | Goal |", "| --- | --- | --- | ---: | ---: |"]
    for case, ours, peer, goal in goals:
        ratio = statistics.median(times[(case, ours)]) / statistics.median(times[(case, peer)])
        lines.append(f"| {case} | {ours} | {peer} | {ratio:.2f} | {f'at most {goal}' if goal else ''} |")
    return lines


def command_lines(commands, cases):
    """A row whose state folder is kept remembers the network from its warm-ups on; the
    searching rows forget it before each run."""
    lines = ["", "Commands (run in the sandbox's client namespace):", ""]
    for tool in commands:
        for case in cases:
            argv = [os.path.basename(part) if part.startswith("/") else part for part in commands[tool][case]]
            lines.append(f"- {tool}, {case}: `{' '.join(argv)}`")
    return lines


def gateway_markdown(args, commands, times):
    names = list(commands)
    lines = [
        f"Measured {datetime.datetime.now().astimezone().strftime('%Y-%m-%d %H:%M %Z')} at the same router "
        "with UPnP off and PCP and NAT-PMP on, by `bash bench/run.sh`; "
        f"{args.runs} timed runs per tool and case after {args.warmups} warm-ups.",
        "",
        "| Case | Tool | Median ms | Min ms | Max ms |",
        "| --- | --- | ---: | ---: | ---: |",
    ]
    for case in ("map", "unmap"):
        for tool in names:
            samples = times[(case, tool)]
            lines.append(f"| {case} | {tool} | {format_ms(statistics.median(samples))} | "
                         f"{format_ms(min(samples))} | {format_ms(max(samples))} |")
    lines += goal_lines(times, [("map", "velmora-cli, gateway known", "natpmpc", 2.0),
                                ("unmap", "velmora-cli, gateway known", "natpmpc", 2.0),
                                ("map", "velmora-cli", "natpmpc", None)])
    return "\n".join(lines + command_lines(commands, ("map", "unmap"))) + "\n"


def table_markdown(args, commands, times, cases):
    names = list(commands)
    lines = [
        f"Measured {datetime.datetime.now().astimezone().strftime('%Y-%m-%d %H:%M %Z')} at the same router "
        "with its IGD v2 description (WANIPConnection:2), by `bash bench/run.sh`; "
        f"{args.runs} timed runs per tool and case after {args.warmups} warm-ups; {load_line()}.",
        "",
        "| Case | Tool | Median ms | Min ms | Max ms |",
        "| --- | --- | ---: | ---: | ---: |",
    ]
    for case in cases:
        for tool in names:
            samples = times[(case, tool)]
            lines.append(f"| {case} | {tool} | {format_ms(statistics.median(samples))} | "
                         f"{format_ms(min(samples))} | {format_ms(max(samples))} |")
    goals = []
    for case in cases:
        goals += [(case, "velmora-cli", "upnpc -L", 1.2), (case, "velmora-cli, network known", "upnpc -u -L", 1.2),
                  (case, "velmora-cli --router", "upnpc -u -L", None),
                  (case, "velmora-cli, network known", "upnpc -u -l", None)]
    lines += goal_lines(times, goals)
    return "\n".join(lines + command_lines(commands, ("list",))) + "\n"


def load_line():
    with open("/proc/loadavg", encoding="ascii") as loadavg:
        one, five, fifteen = loadavg.read().split()[:3]
    return f"load average at the end {one}, {five}, {fifteen}"


def platform_line():
    model = ""
    try:
        with open("/proc/cpuinfo", encoding="ascii", errors="replace") as info:
            for line in info:
                if line.startswith("model name"):
                    model = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    return ", ".join(part for part in (model, f"Linux {os.uname().release}") if part)


def write_doc(path, table, marks=(MARK_BEGIN, MARK_END)):
    """Replaces the generated part of the document, keeping what was written around it."""
    begin, end = marks
    block = f"{begin}\n{table}{end}"
    if os.path.exists(path):
        with open(path, encoding="utf-8") as existing:
            text = existing.read()
        if begin in text and end in text:
            head, rest = text.split(begin, 1)
            text = head + block + rest.split(end, 1)[1]
        else:
            text = text.rstrip("\n") + "\n\n" + block + "\n"
    else:
        text = f"# Benchmarks\n\nRerun with `bash bench/run.sh [--runs N]`.\n\n{block}\n"
    with open(path, "w", encoding="utf-8") as document:
        document.write(text)


def router_listening(url):
    host, port = re.match(r"http://([^:/]+):(\d+)", url).groups()
    try:
        with socket.create_connection((host, int(port)), timeout=5):
            return True
    except OSError:
        return False


def main():
    args = parse_arguments()
    try:
        return run_bench(args)
    except RuntimeError as error:
        print(f"bench: {error}", file=sys.stderr)
        if not router_listening(args.url):
            # A namespace does not hide processes: a pkill elsewhere on the host reaches ours.
            print("bench: the sandbox's router daemon is gone; was it stopped from outside? "
                  "Rerun when nothing else uses miniupnpd.", file=sys.stderr)
        return 1


def run_gateway_bench(args):
    commands = gateway_commands(args)
    times = {(case, tool): [] for case in ("map", "unmap") for tool in commands}
    print("map and unmap at a gateway without UPnP...", flush=True)
    bench_map_unmap(commands, args, times, {"map": [], "unmap": []})
    table = gateway_markdown(args, commands, times)
    print(table)
    write_doc(args.doc, table, (GATEWAY_MARK_BEGIN, GATEWAY_MARK_END))
    return 0


def run_table_bench(args):
    """Each table holds both protocols alike: this daemon (2.3.1, nftables) overruns its heap
    on a listing whose range holds more than 128 mappings of one protocol, which upnpc -L
    asks for; half of 200 keeps it up for upnpc, and velmora-cli asks for no such range."""
    commands = table_commands(args)
    cases = ["list 120, IGD v2", "list 200, IGD v2"]
    times = {(case, tool): [] for case in cases for tool in commands}
    marks = {case: [] for case in cases}
    fill_router(args, 0, 120, ("TCP", "UDP"), SERVICE_V2)
    print("list with 120 entries at IGD v2...", flush=True)
    bench_list(commands, args, times, marks, 120, cases[0])
    fill_router(args, 120, 200, ("TCP", "UDP"), SERVICE_V2)
    print("list with 200 entries at IGD v2...", flush=True)
    bench_list(commands, args, times, marks, 200, cases[1])
    table = table_markdown(args, commands, times, cases)
    print(table)
    write_doc(args.doc, table, (TABLE_MARK_BEGIN, TABLE_MARK_END))
    return 0


def run_bench(args):
    if args.gateway_only:
        return run_gateway_bench(args)
    if args.table_only:
        return run_table_bench(args)
    commands = tool_commands(args)
    cases = ["map", "unmap", "list 10", "list 100", "list 200"]
    times = {(case, tool): [] for case in cases for tool in commands}
    marks = {case: [] for case in cases}
    rss = {}

    print("map and unmap...", flush=True)
    bench_map_unmap(commands, args, times, marks)
    measure_rss(commands, args, rss, "map")
    measure_rss(commands, args, rss, "unmap")
    fill_router(args, 0, 10)
    print("list with 10 entries...", flush=True)
    bench_list(commands, args, times, marks, 10)
    measure_rss(commands, args, rss, "list 10")
    fill_router(args, 10, 100)
    print("list with 100 entries...", flush=True)
    bench_list(commands, args, times, marks, 100)
    measure_rss(commands, args, rss, "list 100")
    fill_router(args, 100, 200)
    print("list with 200 entries...", flush=True)
    bench_list(commands, args, times, marks, 200)
    measure_rss(commands, args, rss, "list 200")

    extra_rss = {
        "velmora, the window": window_rss(args.app),
        "velmora-cli, list 100": (rss[("list 100", "velmora-cli")], "GNU time, as in the table"),
        "`true`, for scale": (run_timed(["true"], with_rss=True)[3], "GNU time"),
    }
    table = results_markdown(args, commands, times, rss, extra_rss, marks, cases)
    print(table)
    write_doc(args.doc, table)
    return 0


if __name__ == "__main__":
    sys.exit(main())
