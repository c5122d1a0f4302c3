#!/usr/bin/env python3
"""Runs quorvex-cli through many whole tests in a row against the local test service and
shows that it neither keeps descriptors open nor grows in memory from run to run.

    python3 scripts/soak-process.py [--build DIR] [--runs N]

Per run it prints the exit status, the highest number of open descriptors seen
while it ran (sampled about every 20 ms), its peak resident memory and its duration;
beside that, the test service's own open descriptors after the run. Every run does the
same work, so these peaks must stay level from run to run. Exits 1 when a run failed or a
series is not flat. Takes about 20 s per run.
"""

import argparse
import json
import os
import signal
import subprocess
import sys
import tempfile
import time

RUN_BOUND_S = 120.0
POLL_S = 0.02
FLAT_FDS = 4
FLAT_RSS_MIB = 8.0
SUMMARY_PREFIX = "Result URL: "


def open_descriptors(pid):
    """The number of open descriptors of a process, or None once it has gone."""
    try:
        return len(os.listdir(f"/proc/{pid}/fd"))
    except OSError:
        return None


class TestService:
    """The local test service as a child process; it stops when its stdin closes."""

    def __init__(self, build):
        binary = os.path.join(build, "tests", "quorvex-test-service")
        self.process = subprocess.Popen(
            [binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True
        )
        line = self.process.stdout.readline()
        if not line:
            self.stop()
            raise RuntimeError("the test service did not report its address")
        info = json.loads(line)
        self.api_host = info["apiHost"]
        self.ca_file = info["caFile"]

    def open_descriptors(self):
        return open_descriptors(self.process.pid)

    def stop(self):
        try:
            self.process.stdin.close()
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


class RunResult:
    def __init__(self):
        self.exit_code = None
        self.peak_fds = 0
        self.peak_rss_mib = 0.0
        self.seconds = 0.0
        self.problems = []


def wait_with_sampling(pid, started):
    """Samples the descriptors until the process ends (or the bound passes, then kills
    it). Returns (wait status, rusage, peak descriptors, timed out)."""
    peak = 0
    timed_out = False
    while True:
        reaped, status, usage = os.wait4(pid, os.WNOHANG)
        if reaped == pid:
            return status, usage, peak, timed_out
        count = open_descriptors(pid)
        if count is not None:
            peak = max(peak, count)
        if not timed_out and time.monotonic() - started > RUN_BOUND_S:
            timed_out = True
            os.kill(pid, signal.SIGKILL)
        time.sleep(POLL_S)


def check_output(result, stdout, stderr):
    if result.exit_code != 0:
        result.problems.append(f"exit status {result.exit_code}")
    if stderr:
        result.problems.append("standard error: " + stderr.strip()[-400:])
    lines = stdout.rstrip("\n").split("\n")
    if not lines[-1].startswith(SUMMARY_PREFIX):
        result.problems.append("no summary at the end: " + repr(stdout[-300:]))


def run_once(build, service):
    binary = os.path.join(build, "quorvex-cli")
    env = dict(os.environ, SSL_CERT_FILE=service.ca_file)
    result = RunResult()
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        started = time.monotonic()
        process = subprocess.Popen(
            [binary, "--api-host", service.api_host],
            stdin=subprocess.DEVNULL, stdout=out, stderr=err, env=env,
        )
        status, usage, result.peak_fds, timed_out = wait_with_sampling(process.pid, started)
        process.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
        result.seconds = time.monotonic() - started
        result.exit_code = process.returncode
        # KiB on Linux. The kernel carries the peak across exec, so this is never below
        # the resident size of this script at the fork (about 14 MiB).
        result.peak_rss_mib = usage.ru_maxrss / 1024.0
        out.seek(0)
        err.seek(0)
        stdout = out.read().decode("utf-8", "replace")
        stderr = err.read().decode("utf-8", "replace")
    if timed_out:
        result.problems.append(f"still running after {RUN_BOUND_S:.0f} s, killed")
    check_output(result, stdout, stderr)
    return result


def spread(name, values, unit, limit):
    low, high = min(values), max(values)
    flat = high - low <= limit
    verdict = "flat" if flat else "NOT flat"
    print(f"{name:<16} min {low:>8.1f}  max {high:>8.1f}  spread {high - low:>6.1f}{unit}"
          f"  (limit {limit}{unit}) -> {verdict}")
    return flat


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build", help="build directory (default: build)")
    parser.add_argument("--runs", type=int, default=50, help="number of runs (default: 50)")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")

    service = TestService(args.build)
    results = []
    service_fds = []
    try:
        print(f"test service at {service.api_host}, {service.open_descriptors()} descriptors")
        print(f"{'run':>4} {'exit':>5} {'peak-fds':>9} {'peak-rss-MiB':>13} {'seconds':>8}"
              f" {'service-fds':>12}")
        for i in range(1, args.runs + 1):
            result = run_once(args.build, service)
            results.append(result)
            service_fds.append(service.open_descriptors() or 0)
            print(f"{i:>4} {result.exit_code:>5} {result.peak_fds:>9} "
                  f"{result.peak_rss_mib:>13.1f} {result.seconds:>8.1f} {service_fds[-1]:>12}",
                  flush=True)
            for problem in result.problems:
                print(f"     run {i} failed: {problem}", flush=True)
    finally:
        service.stop()

    failed = sum(1 for r in results if r.problems)
    print()
    print(f"runs: {len(results)}, failed: {failed}")
    fds_flat = spread("peak fds", [r.peak_fds for r in results], "", FLAT_FDS)
    rss_flat = spread("peak RSS", [r.peak_rss_mib for r in results], " MiB", FLAT_RSS_MIB)
    times = [r.seconds for r in results]
    print(f"{'seconds':<16} min {min(times):>8.1f}  max {max(times):>8.1f}")
    print(f"{'service fds':<16} min {min(service_fds):>8}  max {max(service_fds):>8}"
          "  (after each run; not judged)")
    ok = failed == 0 and fds_flat and rss_flat
    print("verdict: " + ("flat, every run passed" if ok else "FAILED"))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
