#!/usr/bin/env python3
"""Fault runs: the real program against each hostile scenario of the local test service.

Every scenario runs twice, in console mode and in "--json" mode, each time against a
fresh `quorvex-test-service --<scenario>`. A run passes when it ends by itself within
the bound, exits with status 0, writes nothing on standard error and ends with the
outcome that the scenario must have: the red error line with the error's message and
code (console) or exactly one JSON document holding that error (JSON mode), or, where
the program must cope, the summary or the stored result.

Scenarios whose failure takes a client time limit (60 s) to show run the program with
shortened limits (tests/faults/quorvex-cli-short-limits) unless --real-time-outs is
given; those runs take the full minute and stay out of CI.

  scripts/fault-run.py [--build DIR] [--service-build DIR] [--jobs N] [--only NAME[,...]]
                       [--skip NAME[,NAME...]] [--real-time-outs] [--short-limit-ms MS]
                       [--report FILE]
"""
import argparse
import concurrent.futures
import json
import os
import re
import signal
import subprocess
import sys
import time

ESC = "\x1b"
RESULT_LINE = "Result URL: https://www.quorvex.net/result/local-test-1\n"
TIME_OUT = r"Request timeout has expired \[url=.*, request_timeout={limit} ms\]"

NETWORK = (2100, "Network request error")
STATUS = (2200, "Http status code incorrect")
PING = (3200, "Ping failed")


def error(code_message, details, selected=True, slow=False):
    """The run ends with this error; `details` is a regular expression for the JSON
    state's details (None: absent). `selected`: a server was chosen (else the console
    shows "Server not selected" first). `slow`: the failure takes a client time limit."""
    code, message = code_message
    return {"code": code, "message": message, "details": details, "selected": selected,
            "slow": slow}


DONE = {"code": None}

# What each scenario must end with.
HOST = r"127\.0\.0\.1:\d+"
TOO_LARGE = r"Response body from " + HOST + r" is larger than the limit of 67108864 bytes"
REDIRECTS = r"Too many redirects from " + HOST + r": Maximum \(10\) redirects followed"
HANDSHAKE = r"TLS handshake with " + HOST + r" failed: "
SERVERS_RESULT = "'com\\.quorvex\\.qvxsdk\\.ServersResult'"
EXPECTED = {
    "api-empty": error(NETWORK, r"Illegal input: Expected an object of type " + SERVERS_RESULT +
                       r" but found end of input at offset 0 at path: \$", selected=False),
    "api-not-json": error(NETWORK, r"Illegal input: Expected an object of type " +
                          SERVERS_RESULT + r" but found '<' at offset 0 at path: \$",
                          selected=False),
    "api-truncated": error(NETWORK, r"Illegal input: Unterminated text at offset \d+ at path: "
                           r"\$\.data\.servers\[0\]\.name", selected=False),
    "api-deep-nesting": error(NETWORK, r"Illegal input: Nesting deeper than 200 levels at "
                              r"offset \d+ at path: \$\.data\.extra", selected=False),
    "api-huge": error(NETWORK, TOO_LARGE, selected=False),
    "api-endless": error(NETWORK, TOO_LARGE, selected=False),
    "api-wrong-types": error(NETWORK, r"Illegal input: Expected a text but found '\[' at "
                             r"offset \d+ at path: \$\.success", selected=False),
    "api-10000-servers": DONE,
    "api-bad-text": DONE,
    "api-redirect-loop": error(NETWORK, REDIRECTS, selected=False),
    "api-slow": DONE,
    "api-silent": error(NETWORK, TIME_OUT, selected=False, slow=True),
    "result-huge": error(NETWORK, TOO_LARGE),
    "tls-wrong-host": error(NETWORK, HANDSHAKE + r"SSL: no alternative certificate subject "
                            r"name matches target host name '127\.0\.0\.1'", selected=False),
    "tls-expired": error(NETWORK, HANDSHAKE + r"SSL certificate problem: certificate has "
                         r"expired", selected=False),
    "tls-self-signed": error(NETWORK, HANDSHAKE + r"SSL certificate problem: self-signed "
                             r"certificate", selected=False),
    "download-reset": error(NETWORK, r"Connection to " + HOST + r" broke off: Recv failure: "
                            r"Connection reset by peer"),
    "download-stall": error(NETWORK, TIME_OUT, slow=True),
    "download-overrun": DONE,
    "download-endless": DONE,
    "download-informational": DONE,
    "download-not-http": error(NETWORK, r"Request to " + HOST + r" failed: Received HTTP/0\.9 "
                               r"when not allowed"),
    "download-redirect-loop": error(NETWORK, REDIRECTS),
    "download-5xx": error(STATUS, r"503 Service Unavailable"),
    "upload-3xx": error(STATUS, r"307 Temporary Redirect"),
    "ping-close": error(PING, None),
}


def red(text):
    return ESC + "[31m" + text + ESC + "[0m" + ESC + "[0m\n"


class Service:
    """One quorvex-test-service process; it stops when its standard input closes."""

    def __init__(self, build, scenario):
        self.process = subprocess.Popen(
            [os.path.join(build, "tests", "quorvex-test-service"), "--" + scenario],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
        line = self.process.stdout.readline()
        if not line:
            raise RuntimeError("the test service did not start for " + scenario)
        self.info = json.loads(line)

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def run_program(command, env, bound):
    """Runs the program; returns (stdout bytes, stderr bytes, status, seconds, timed out)."""
    started = time.monotonic()
    process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, env=env, start_new_session=True)
    try:
        out, err = process.communicate(timeout=bound)
        timed_out = False
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        out, err = process.communicate()
        timed_out = True
    return out, err, process.returncode, time.monotonic() - started, timed_out


def check(expected, mode, out_bytes, limit_ms):
    """The problems of a run's standard output, and what it printed (for the report)."""
    problems = []
    out = out_bytes.decode("utf-8", errors="replace")
    if mode == "console":
        if expected["code"] is None:
            printed = "summary, " + (out.splitlines()[-1] if out else "")
            if not out.endswith(RESULT_LINE):
                problems.append("does not end with the summary")
        else:
            line = "\n%s (%d)" % (expected["message"], expected["code"])
            printed = repr(line.strip())
            if not out.endswith(red(line)):
                problems.append("does not end with the red line %r" % line.strip())
            not_selected = red("Server not selected") in out
            if not_selected == expected["selected"]:
                problems.append("'Server not selected' %s" %
                                ("is missing" if not not_selected else "is unexpected"))
            if not_selected:
                printed = "'Server not selected', " + printed
        return problems, printed
    try:
        document = json.loads(out)
    except ValueError as failure:
        return ["standard output is not one JSON document (%s)" % failure], out[-200:]
    if expected["code"] is None:
        printed = json.dumps({k: document.get(k) for k in ("TestID", "ClientIP")})
        if not isinstance(document, dict) or document.get("TestID") != "local-test-1":
            problems.append("not the stored result: %s" % out[:400])
        return problems, printed
    state_error = document.get("error") if isinstance(document, dict) else None
    printed = json.dumps({"stage": document.get("stage") if isinstance(document, dict) else None,
                          "error": state_error}, ensure_ascii=False)
    if not isinstance(state_error, dict) or document.get("stage") != -1:
        return ["not an error state"], printed
    if state_error.get("code") != expected["code"]:
        problems.append("code %r" % state_error.get("code"))
    if state_error.get("message") != expected["message"]:
        problems.append("message %r" % state_error.get("message"))
    details = state_error.get("details")
    pattern = expected["details"]
    if pattern is None:
        if details is not None:
            problems.append("details %r, expected none" % details)
    elif not isinstance(details, str) or not re.fullmatch(
            pattern.replace("{limit}", str(limit_ms)), details, re.S):
        problems.append("details %r do not match %r" % (details, pattern))
    return problems, printed


def one_run(args, scenario, mode):
    expected = EXPECTED[scenario]
    short = expected.get("slow") and not args.real_time_outs
    limit_ms = args.short_limit_ms if short else 60000
    if short:
        program = [os.path.join(args.build, "tests", "faults", "quorvex-cli-short-limits"),
                   str(limit_ms)]
    else:
        program = [os.path.join(args.build, "quorvex-cli")]
    service = Service(args.service_build or args.build, scenario)
    try:
        env = dict(os.environ, SSL_CERT_FILE=service.info["caFile"])
        command = program + ["--api-host", service.info["apiHost"]]
        if mode == "json":
            command.append("--json")
        out, err, status, seconds, timed_out = run_program(command, env, args.bound)
    finally:
        service.stop()
    problems = []
    if timed_out:
        problems.append("did not end within %d s" % args.bound)
    if status != 0:
        problems.append("exit status %s" % status)
    if err:
        problems.append("standard error: %r" % err[:500])
    found, printed = check(expected, mode, out, limit_ms)
    problems += found
    return {"scenario": scenario, "mode": mode, "seconds": seconds, "problems": problems,
            "printed": printed, "limits": "short %d ms" % limit_ms if short else "real"}


def listed_scenarios(build):
    listing = subprocess.run(
        [os.path.join(build, "tests", "quorvex-test-service"), "--list-scenarios"],
        check=True, capture_output=True, text=True).stdout
    return [line.split("\t", 1) for line in listing.splitlines() if line]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--service-build",
                        help="take the test service from this build (default: --build)")
    parser.add_argument("--jobs", type=int, default=max(2, (os.cpu_count() or 2) // 2))
    parser.add_argument("--only", default="")
    parser.add_argument("--skip", default="", help="scenarios to leave out, comma-separated")
    parser.add_argument("--real-time-outs", action="store_true",
                        help="run the scenarios that end in a time-out with the real limits")
    parser.add_argument("--short-limit-ms", type=int, default=5000)
    parser.add_argument("--bound", type=int, default=240, help="seconds per run")
    parser.add_argument("--report", help="write what each run printed to this file")
    args = parser.parse_args()

    listed = listed_scenarios(args.service_build or args.build)
    names = [name for name, _ in listed]
    what = dict(listed)
    if sorted(names) != sorted(EXPECTED):
        print("the service's scenarios and this script's differ: %s" %
              sorted(set(names) ^ set(EXPECTED)))
        return 1
    if args.only:
        names = [n for n in names if n in args.only.split(",")]
    elif args.real_time_outs:
        names = [n for n in names if EXPECTED[n].get("slow")]
    names = [n for n in names if n not in args.skip.split(",")]

    runs = [(name, mode) for name in names for mode in ("console", "json")]
    results = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = [pool.submit(one_run, args, name, mode) for name, mode in runs]
        for future in concurrent.futures.as_completed(futures):
            result = future.result()
            results.append(result)
            verdict = "ok  " if not result["problems"] else "FAIL"
            print("%s %-24s %-7s %6.1f s  %s%s" % (
                verdict, result["scenario"], result["mode"], result["seconds"],
                result["printed"],
                "" if not result["problems"] else "\n     " + "; ".join(result["problems"])),
                flush=True)

    order = {run: i for i, run in enumerate(runs)}
    results.sort(key=lambda r: order[(r["scenario"], r["mode"])])
    if args.report:
        with open(args.report, "w", encoding="utf-8") as report:
            for r in results:
                report.write("- %s (%s; %s limits; %.1f s, %s): %s%s\n" % (
                    r["scenario"], what[r["scenario"]], r["limits"], r["seconds"], r["mode"],
                    r["printed"], "" if not r["problems"] else " -- FAILED: " +
                    "; ".join(r["problems"])))
    failed = [r for r in results if r["problems"]]
    print("%d runs, %d failed" % (len(results), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
