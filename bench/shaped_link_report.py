#!/usr/bin/env python3
"""The tables of bench/shaped_link_vs_iperf3.sh, read from the raw files a run leaves in
its output folder (the script's work directory, or a folder kept with KEEP_OUTPUT):

    python3 bench/shaped_link_report.py OUTPUT_DIR

Standard library only. Reads, per run: "settings" and "links" (written by the script),
ping's output, iperf3's JSON, the receiving side's "ss -ti" of curl's connections, and
per program run its time-stamped --debug output, the record it posted and the server's
counters. A file that is missing (an interrupted run) gives "n/a" where it counts.

The targets are TARGETS below, and only there.
"""

import json
import os
import re
import sys
from dataclasses import dataclass

# What TCP can carry through tbf: 1448 payload bytes of every 1514 bytes it counts (TCP
# timestamps on, Ethernet header counted).
CEILING_SHARE = 1448 / 1514
# The program reports bytes/s x 8 x 1.06 / 1e6: its figure / 1.06 is its goodput.
OVERHEAD_FACTOR = 1.06
# IP and TCP headers (with timestamps) of each packet an iptables rule counts.
HEADER_BYTES = 52
# TLS 1.3 adds 22 bytes to each record of 16 KiB.
TLS_RECORD = 16384
TLS_RECORD_EXTRA = 22

PHASES = ("download", "upload")
SERVER_KINDS = ("read-first", "answer-first")


@dataclass(frozen=True)
class Link:
    spec: str
    key: str
    rate: int  # Mbit/s, 0: no rate
    rtt: int  # ms
    loss: float  # percent each way
    jitter: int  # ms the round trip varies by

    @property
    def clean(self):
        return self.loss == 0 and self.jitter == 0

    @property
    def ceiling(self):
        return self.rate * CEILING_SHARE if self.rate > 0 else None


@dataclass(frozen=True)
class Row:
    """One figure of the program: a phase of one run over one link and scheme."""

    link: Link
    phase: str
    scheme: str
    server: str  # the upload server's kind; downloads come from the read-first run


@dataclass(frozen=True)
class Target:
    rows: str  # which rows, in words
    applies: object  # Row -> bool
    figure: str  # "ceiling" (goodput / ceiling), "iperf3" (goodput / iperf3 -P 6), "ping" (ms)
    low: object = None  # a number, or Link -> number; None: no bound
    high: object = None


def lossy_jittery(link):
    return link.loss > 0 and link.jitter > 0


# Every target of the table's check columns. A row without any for a figure shows "-":
# compare such rows between two runs' tables by hand.
TARGETS = (
    Target("every row", lambda r: r.link.ceiling is not None, "ceiling", high=1.01),
    Target(
        "upload at 100 Mbit/s, 100 ms",
        lambda r: (r.link.rate, r.link.rtt) == (100, 100) and r.link.clean and r.phase == "upload",
        "ceiling",
        low=0.95,
    ),
    Target("1000 Mbit/s at 40 ms", lambda r: (r.link.rate, r.link.rtt) == (1000, 40) and r.link.clean, "ceiling", low=0.97),
    Target("1 Mbit/s at 40 ms", lambda r: (r.link.rate, r.link.rtt) == (1, 40) and r.link.clean, "ceiling", low=0.93),
    Target(
        "1% loss at 40 ms",
        lambda r: r.link.rtt == 40 and r.link.loss == 1 and r.link.jitter == 0,
        "ceiling",
        low=0.95,
    ),
    Target("round trip of 100 ms and more, no loss or jitter", lambda r: r.link.rtt >= 100 and r.link.clean, "iperf3", low=0.95),
    Target("loss and jitter (the long lossy jittery row)", lambda r: lossy_jittery(r.link), "iperf3", low=0.90),
    Target(
        "every row: best ping from RTT to RTT + 6 ms (+ the jitter)",
        lambda r: True,
        "ping",
        low=lambda link: link.rtt,
        high=lambda link: link.rtt + 6 + link.jitter,
    ),
)

FIGURE_NAMES = {"ceiling": "goodput / ceiling", "iperf3": "goodput / iperf3 -P 6", "ping": "best ping, ms"}


def bounds(row, figure):
    """The tightest bounds the targets set on FIGURE of ROW; None when none applies."""
    low = high = None
    found = False
    for target in TARGETS:
        if target.figure != figure or not target.applies(row):
            continue
        found = True
        lo = target.low(row.link) if callable(target.low) else target.low
        hi = target.high(row.link) if callable(target.high) else target.high
        if lo is not None:
            low = lo if low is None else max(low, lo)
        if hi is not None:
            high = hi if high is None else min(high, hi)
    return (low, high) if found else None


def verdict(row, figure, value):
    limits = bounds(row, figure)
    if limits is None:
        return "-"
    if value is None:
        return "n/a"
    low, high = limits
    return "ok" if (low is None or value >= low) and (high is None or value <= high) else "MISS"


def bound_text(low, high):
    if low is not None and high is not None:
        return f"{low:g}..{high:g}"
    return f">= {low:g}" if low is not None else f"<= {high:g}"


def targets_text():
    lines = []
    for target in TARGETS:
        if callable(target.low) or callable(target.high):
            limits = "within the row's bounds"
        else:
            limits = bound_text(target.low, target.high)
        lines.append(f"  {target.rows}: {FIGURE_NAMES[target.figure]} {limits}")
    return lines


# ---------------------------------------------------------------------------
# Reading the raw files.


class Folder:
    def __init__(self, path):
        self.path = path

    def text(self, name):
        try:
            with open(os.path.join(self.path, name), errors="replace") as f:
                return f.read()
        except OSError:
            return None

    def words(self, name):
        text = self.text(name)
        return text.split() if text else None

    def key_values(self, name):
        values = {}
        for line in (self.text(name) or "").splitlines():
            key, sep, value = line.partition("=")
            if sep:
                values[key.strip()] = value.strip()
        return values


def number(text):
    try:
        return float(text)
    except (TypeError, ValueError):
        return None


def ratio(a, b):
    return a / b if a is not None and b else None


def parse_link(spec, key):
    fields = spec.split("/")
    loss = float(fields[2].rstrip("%")) if len(fields) > 2 else 0.0
    jitter = int(fields[3]) if len(fields) > 3 else 0
    return Link(spec, key, int(fields[0]), int(fields[1]), loss, jitter)


def ping_figures(folder, key):
    """ping -U's "min avg max" ms."""
    found = re.search(r"= ([0-9.]+)/([0-9.]+)/([0-9.]+)/", folder.text(f"ping-{key}.txt") or "")
    return tuple(float(v) for v in found.groups()) if found else None


def iperf3_figures(folder, label):
    """iperf3's receiver figure in Mbit/s, and the sender's retransmitted segments as a
    share of the segments it sent (payload / 1448)."""
    text = folder.text(f"{label}.json")
    try:
        end = json.loads(text)["end"]
        mbit = end["sum_received"]["bits_per_second"] / 1e6
    except (TypeError, ValueError, KeyError):
        return None, None
    sent = end.get("sum_sent", {})
    segments = sent.get("bytes", 0) / 1448
    retransmits = sent.get("retransmits")
    return mbit, (retransmits / segments if retransmits is not None and segments else None)


def received_bytes(ss_text):
    """The sum of bytes_received of the connections in an "ss -ti" listing."""
    return sum(int(v) for v in re.findall(r"bytes_received:(\d+)", ss_text or ""))


def curl_overhead(folder, scheme):
    """What one curl connection receives besides the payload: (download, upload) bytes."""
    heads = folder.key_values(f"overhead-{scheme}")
    try:
        hold_head = int(heads["hold_head"])
        response_head = int(heads["response_head"])
        upload_head = int(heads["upload_head"])
        digits = int(heads["body_length_digits"])
    except (KeyError, ValueError):
        return None
    record = TLS_RECORD_EXTRA if scheme == "https" else 0
    handshake_down = received_bytes(folder.text(f"overhead-{scheme}-client.ss"))
    handshake_up = received_bytes(folder.text(f"overhead-{scheme}-server.ss"))
    # The head of the upload was measured with an empty body: its Content-Length has one
    # digit, the real one's has DIGITS.
    down = handshake_down + response_head + record
    up = handshake_up - hold_head - record + upload_head + digits - 1 + record
    return down, up


def curl_goodput(folder, key, scheme, phase, overhead):
    """curl's goodput in Mbit/s: the receiver's bytes, less each connection's overhead and,
    over HTTPS, TLS's bytes per record, over the time from the start to the reading."""
    words = folder.words(f"curl-{key}-{scheme}-{phase}")
    ss_text = folder.text(f"curl-{key}-{scheme}-{phase}.ss")
    if not words or len(words) < 3 or ss_text is None or overhead is None:
        return None
    start, stop, streams = float(words[0]), float(words[1]), int(words[2])
    payload = max(received_bytes(ss_text) - streams * overhead[0 if phase == "download" else 1], 0)
    if scheme == "https":
        payload *= TLS_RECORD / (TLS_RECORD + TLS_RECORD_EXTRA)
    return payload * 8 / 1e6 / (stop - start) if stop > start else None


def find_key(node, key):
    """The first value under KEY (any case), depth first."""
    if isinstance(node, dict):
        for k, v in node.items():
            if k.lower() == key:
                return v
        children = node.values()
    elif isinstance(node, list):
        children = node
    else:
        return None
    for child in children:
        found = find_key(child, key)
        if found is not None:
            return found
    return None


def posted_record(folder, label):
    """The last JSON object of the record the program posted (nginx's log of the body)."""
    text = folder.text(f"{label}.posted") or ""
    decoder = json.JSONDecoder()
    record = None
    at = 0
    while True:
        at = text.find("{", at)
        if at < 0:
            return record
        try:
            record, at = decoder.raw_decode(text, at)
        except ValueError:
            at += 1


def best_ping(record):
    """The lowest of the posted ping samples, else the posted ping."""
    samples = find_key(record, "pingdetails")
    if isinstance(samples, str):
        samples = [float(x) for x in re.findall(r"-?[0-9.]+", samples)]
    samples = [s for s in (samples or []) if isinstance(s, (int, float)) and s > 0]
    return min(samples) if samples else number(find_key(record, "ping"))


DEBUG_LINE = re.compile(r"^([0-9.]+) -- (download|upload) \|\| (?:value: ([-0-9.eE+]+)|(end)\b)")


@dataclass
class Window:
    """A phase's measuring window from the program's --debug output: from the restart (handled
    right before the first "value:" line) to the "end" line, in monotonic seconds."""

    start: float = None
    end: float = None
    last_value: float = None  # the last running average, Mbit/s as reported


def windows(folder, label):
    found = {phase: Window() for phase in PHASES}
    for line in (folder.text(f"{label}.out") or "").splitlines():
        match = DEBUG_LINE.match(line)
        if not match:
            continue
        stamp, phase, value, end = float(match.group(1)), match.group(2), match.group(3), match.group(4)
        window = found[phase]
        if end:
            window.end = stamp
        elif window.end is None:
            if window.start is None:
                window.start = stamp
            window.last_value = number(value)
    return found


def counter_series(folder, label, field):
    """[(time, payload bytes)] of one counter (e.g. "INPUT:dpt:80") during a program run."""
    series = []
    prefix = field + "="
    for line in (folder.text(f"{label}.counters") or "").splitlines():
        parts = line.split()
        if not parts or parts[0].startswith("#"):
            continue
        for part in parts[1:]:
            if part.startswith(prefix):
                packets, _, size = part[len(prefix) :].partition("/")
                series.append((float(parts[0]), int(size) - HEADER_BYTES * int(packets)))
    return series


def at_time(series, t):
    """The counter at T, linear between the readings around it; None outside them."""
    for (t0, v0), (t1, v1) in zip(series, series[1:]):
        if t0 <= t <= t1:
            return v0 if t1 == t0 else v0 + (v1 - v0) * (t - t0) / (t1 - t0)
    return None


def server_rate(series, window):
    """The server's payload Mbit/s over WINDOW."""
    if window.start is None or window.end is None or window.end <= window.start:
        return None
    first, last = at_time(series, window.start), at_time(series, window.end)
    if first is None or last is None:
        return None
    return (last - first) * 8 / 1e6 / (window.end - window.start)


# ---------------------------------------------------------------------------
# The tables.


def mbit(v):
    if v is None:
        return "n/a"
    return f"{v:.3f}" if v < 10 else f"{v:.1f}"


def fixed(v, digits=3):
    return "n/a" if v is None else f"{v:.{digits}f}"


def program_label(row):
    return f"program-{row.link.key}-{row.scheme}-{row.server}"


def rows_of(links, schemes):
    for link in links:
        for phase in PHASES:
            for scheme in schemes:
                for server in SERVER_KINDS if phase == "upload" else SERVER_KINDS[:1]:
                    yield Row(link, phase, scheme, server)


def print_tables(folder, settings, links, schemes):
    overheads = {scheme: curl_overhead(folder, scheme) for scheme in schemes}
    records = {}
    table = []
    window_table = []
    for row in rows_of(links, schemes):
        label = program_label(row)
        if label not in records:
            records[label] = (posted_record(folder, label), windows(folder, label))
        record, phase_windows = records[label]
        reported = number(find_key(record, row.phase))
        goodput = ratio(reported, OVERHEAD_FACTOR)
        iperf, _ = iperf3_figures(folder, f"iperf3-{row.link.key}-{row.phase}")
        curl = curl_goodput(folder, row.link.key, row.scheme, row.phase, overheads[row.scheme])
        to_iperf = ratio(goodput, iperf)
        to_ceiling = ratio(goodput, row.link.ceiling)
        ping = best_ping(record)
        link_ping = ping_figures(folder, row.link.key)
        server = "-" if row.phase == "download" else row.server
        table.append(
            (
                row.link.spec, row.phase, row.scheme, server, mbit(reported), mbit(goodput), mbit(iperf),
                mbit(curl), fixed(to_iperf), verdict(row, "iperf3", to_iperf), fixed(to_ceiling),
                verdict(row, "ceiling", to_ceiling), fixed(ping, 1), verdict(row, "ping", ping),
                fixed(link_ping[0], 1) if link_ping else "n/a",
            )
        )
        window = phase_windows[row.phase]
        field = ("OUTPUT:spt:" if row.phase == "download" else "INPUT:dpt:") + settings.get(
            f"port_{row.scheme}_{row.server}", "?"
        )
        received = server_rate(counter_series(folder, label, field), window)
        last = ratio(window.last_value, OVERHEAD_FACTOR)
        length = window.end - window.start if window.start is not None and window.end is not None else None
        window_table.append(
            (
                row.link.spec, row.phase, row.scheme, server, fixed(length, 2), mbit(received),
                fixed(ratio(received, row.link.ceiling)), mbit(last), fixed(ratio(last, received)),
                mbit(goodput), fixed(ratio(goodput, received)), fixed(to_ceiling),
            )
        )

    print()
    print_columns(
        ("link", "dir", "sch", "upload srv", "reported", "goodput", "iperf3", "curl", "gp/ip3", "", "gp/ceil", "",
         "ping", "", "ping-U"),
        table,
        left=(0, 1, 2, 3, 9, 11, 13),
    )
    print()
    print("the server's own count over the program's measuring window (from its restart to the phase's end, by the")
    print("  --debug lines' time stamps): server = payload Mbit/s its kernel counted on the test port (IP bytes - 52 per")
    print("  packet; retransmissions count); last = the last running average / 1.06; goodput = reported / 1.06")
    print_columns(
        ("link", "dir", "sch", "upload srv", "window s", "server", "srv/ceil", "last", "last/srv", "goodput",
         "gp/srv", "gp/ceil"),
        window_table,
        left=(0, 1, 2, 3),
    )


def print_columns(header, rows, left):
    widths = [max(len(str(r[i])) for r in (header, *rows)) for i in range(len(header))]
    for r in (header, *rows):
        cells = [str(c).ljust(w) if i in left else str(c).rjust(w) for i, (c, w) in enumerate(zip(r, widths))]
        print(" ".join(cells).rstrip())


def delay_cpu(folder, name):
    """The delay lines' CPU during an iperf3 run, % of one core."""
    words = folder.words(f"delaycpu-{name}")
    if not words or len(words) < 5:
        return None
    before, after, hz, wall_before, wall_after = (float(w) for w in words[:5])
    return (after - before) / hz / (wall_after - wall_before) * 100 if wall_after > wall_before else None


def print_link(folder, settings, links, schemes):
    few = settings.get("iperf_few_streams", "3")
    many = settings.get("iperf_streams", "6")
    print()
    print(f"the link alone (ping -U -c 5 min/avg/max ms; iperf3 -P {many} goodput as % of R, its retransmitted segments")
    print(f"  as % of those sent, the delay lines' CPU in % of one core, both namespaces; iperf3 -P {few} / -P {many} where run):")
    for link in links:
        ping = ping_figures(folder, link.key)
        parts = [f"ping {'/'.join(f'{v:g}' for v in ping) if ping else 'n/a'} ms"]
        for phase in PHASES:
            label = f"iperf3-{link.key}-{phase}"
            mbit_many, retransmits = iperf3_figures(folder, label)
            share = 100 * mbit_many / link.rate if mbit_many is not None and link.rate else None
            retransmitted = 100 * retransmits if retransmits is not None else None
            cpu = delay_cpu(folder, label[len("iperf3-") :])
            text = f"{phase} {fixed(share, 1)}% (retr {fixed(retransmitted, 2)}%, cpu {fixed(cpu, 0)}%)"
            mbit_few, _ = iperf3_figures(folder, f"{label}-P{few}")
            if mbit_few is not None:
                text += f" P{few}/P{many} {fixed(ratio(mbit_few, mbit_many))}"
            parts.append(text)
        print(f"{link.spec:>16}: " + "; ".join(parts))
    if settings.get("link_only") == "1":
        return
    print()
    print("program runs (wall time, s):")
    for link in links:
        texts = []
        for scheme in schemes:
            for server in SERVER_KINDS:
                words = folder.words(f"program-{link.key}-{scheme}-{server}.wall")
                wall = float(words[1]) - float(words[0]) if words and len(words) >= 2 else None
                run = "full test" if server == "read-first" else "upload only"
                texts.append(f"{scheme} {run} ({server}) {fixed(wall, 1)}")
        print(f"{link.spec:>16}: " + ", ".join(texts))


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    folder = Folder(sys.argv[1])
    settings = folder.key_values("settings")
    if not settings:
        sys.exit(f"no settings in {sys.argv[1]}: not an output folder of shaped_link_vs_iperf3.sh")
    links = [parse_link(*line.split()[:2]) for line in (folder.text("links") or "").splitlines() if line.strip()]
    schemes = settings.get("schemes", "http https").split()
    seconds = settings.get("seconds", "?")

    print()
    print("quorvex-cli on shaped links: veth, tbf rate R each way with a queue of one round trip, RTT/2 delay each way")
    print("  (NFQUEUE delay line; RATE/RTT/LOSS%/JITTER: LOSS% random loss each way, a round trip varying by up to JITTER ms)")
    print(f"program: {settings.get('program', '?')}")
    print("goodput in Mbit/s of payload; program goodput = reported / 1.06; ceiling = 1448/1514 of R (95.6%);")
    print(
        f"iperf3 -P {settings.get('iperf_streams', '6')}, receiver's figure, {seconds}s; curl: "
        f"{settings.get('download_streams', '6')} GETs / {settings.get('upload_streams', '3')} POSTs at once for {seconds}s"
    )
    print("upload srv: read-first (the full test; the server answers once it has read the whole body),")
    print("  answer-first (an upload-only run; the server answers at once and reads the body afterwards)")
    if settings.get("link_only") != "1":
        overheads = []
        for scheme in schemes:
            overhead = curl_overhead(folder, scheme)
            overheads.append(f"{scheme} {overhead[0]} down, {overhead[1]} up" if overhead else f"{scheme} n/a")
        print(f"  curl's goodput is less its overhead per connection (TLS handshake, HTTP head), in bytes: {'; '.join(overheads)}")
    print("targets (ok / MISS; '-': no target, compare two runs by hand):")
    for line in targets_text():
        print(line)
    print(f"load average: before {settings.get('load_before', '?')}, after {settings.get('load_after', '?')}")
    if settings.get("link_only") != "1":
        print_tables(folder, settings, links, schemes)
    print_link(folder, settings, links, schemes)
    began, ended = number(settings.get("began")), number(settings.get("ended"))
    print()
    print(f"whole run: {fixed(ended - began, 0) + ' s' if began and ended else 'n/a (interrupted)'}")


if __name__ == "__main__":
    try:
        main()
    except BrokenPipeError:  # a pager or head that stopped reading
        sys.stderr.close()
