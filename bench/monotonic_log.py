#!/usr/bin/env python3
"""Logs with CLOCK_MONOTONIC time stamps, for bench/shaped_link_vs_iperf3.sh. The clock is
the same in every network namespace, so logs taken on both ends of a link line up.

    PROGRAM | monotonic_log.py lines >OUT
        each line of standard input as "<seconds> <line>", stamped when it arrives.
    ip netns exec NS monotonic_log.py counters [--interval-ms 20] >OUT
        until SIGTERM/SIGINT, every interval: the counters of the filter table's INPUT and
        OUTPUT rules that match a TCP port, as one line
        "<seconds> INPUT:dpt:<port>=<packets>/<bytes> OUTPUT:spt:<port>=<packets>/<bytes> ..."
        (the time stamp is the middle of the read).
"""

import argparse
import os
import re
import signal
import subprocess
import sys
import time

RULE_PORT = re.compile(r"\btcp\b.*\b(dpt|spt):(\d+)")


def stamp_lines():
    """Stamps each line at the read that brought its end: lines that came together share
    one stamp, which is as close as the pipe lets us know."""
    stdin = sys.stdin.fileno()
    out = sys.stdout.buffer
    pending = b""
    while True:
        data = os.read(stdin, 65536)
        now = time.monotonic()
        if not data:
            break
        pending += data
        *lines, pending = pending.split(b"\n")
        for line in lines:
            out.write(b"%.6f " % now + line + b"\n")
        out.flush()
    if pending:
        out.write(b"%.6f " % time.monotonic() + pending + b"\n")
    out.flush()


def counter_fields(listing):
    """The "CHAIN:dpt|spt:PORT=packets/bytes" fields of an "iptables -L -v -x -n" listing."""
    fields = []
    chain = None
    for line in listing.splitlines():
        if line.startswith("Chain "):
            chain = line.split()[1]
            continue
        if chain not in ("INPUT", "OUTPUT"):
            continue
        found = RULE_PORT.search(line)
        parts = line.split()
        if found and len(parts) >= 2 and parts[0].isdigit() and parts[1].isdigit():
            fields.append(f"{chain}:{found.group(1)}:{found.group(2)}={parts[0]}/{parts[1]}")
    return fields


def poll_counters(interval):
    stopping = []
    signal.signal(signal.SIGTERM, lambda *_: stopping.append(1))
    signal.signal(signal.SIGINT, lambda *_: stopping.append(1))
    out = sys.stdout
    due = time.monotonic()
    while not stopping:
        before = time.monotonic()
        try:
            listing = subprocess.run(
                ["iptables", "-w", "-L", "-v", "-x", "-n"], capture_output=True, text=True, check=False
            ).stdout
        except OSError as error:
            print(f"# iptables: {error}", file=out, flush=True)
            return
        after = time.monotonic()
        out.write(f"{(before + after) / 2:.6f} " + " ".join(counter_fields(listing)) + "\n")
        out.flush()
        due = max(due + interval, after)
        pause = due - time.monotonic()
        if pause > 0 and not stopping:
            time.sleep(pause)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    sub = parser.add_subparsers(dest="mode", required=True)
    sub.add_parser("lines")
    counters = sub.add_parser("counters")
    counters.add_argument("--interval-ms", type=float, default=20.0)
    options = parser.parse_args()
    if options.mode == "lines":
        stamp_lines()
    else:
        poll_counters(options.interval_ms / 1000.0)


if __name__ == "__main__":
    try:
        main()
    except (KeyboardInterrupt, BrokenPipeError):
        pass
