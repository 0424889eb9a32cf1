#!/usr/bin/env python3
"""Measures Quorvex's figures against their references and prints them as one table.

Called by bench/run with the build directory; everything runs on loopback: the simulator listens on
its own 127.x.y.z address and every outside host Quorvex knows is pointed at it or at a closed port.
"""
import json
import os
import pty
import select
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(SOURCE, "build", "release"))
# The reference is Debian's interpreter with Debian's packages, whatever python3 comes first in PATH.
SYSTEM_PYTHON = "/usr/bin/python3"
QUORVEX = os.path.join(BUILD, "bin", "quorvex")
SIM = os.path.join(BUILD, "bin", "konnektor-sim")
BENCH = os.path.join(BUILD, "bin", "qvx_bench")
SCENARIOS = os.path.join(SOURCE, "sim", "scenarios")
USER, PASSWORD = "admin", "Konnektor-Demo-1"
CLOSED = "127.0.0.1:9"  # the discard port: nothing answers there

STARTUP_RUNS = int(os.environ.get("QVX_BENCH_STARTUP_RUNS", "40"))
CAPTURE_RUNS = int(os.environ.get("QVX_BENCH_CAPTURE_RUNS", "5"))
BENCH_ROUNDS = int(os.environ.get("QVX_BENCH_ROUNDS", "3"))
DELAY_MS = 20


def loopback_address():
    # Tests use 127.(pid>>16).(pid>>8).pid with pids below 2^22; the high bit keeps this one apart.
    pid = os.getpid()
    return "127.%d.%d.%d" % (((pid >> 16) & 63) | 128, (pid >> 8) & 255, pid & 255)


def loopback_env():
    """The environment for Quorvex: no pauses, no protocol opened, every outside host on loopback."""
    env = {k: v for k, v in os.environ.items()
           if k not in ("ANSI_COLORS_DISABLED", "http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY")}
    env.update({"QUORVEX_PAUSE_SCALE": "0", "QUORVEX_OPEN": ""})
    for var in ("QUORVEX_HOST_TSL", "QUORVEX_HOST_TSL_REF", "QUORVEX_HOST_TSL_TESTREF", "QUORVEX_HOST_CRL",
                "QUORVEX_HOST_CRL_TESTREF", "QUORVEX_HOST_BNETZA", "QUORVEX_HOST_ROUTING", "QUORVEX_HOST_ROUTING_REF"):
        env[var] = CLOSED
    return env


class Sim:
    """A konnektor-sim with its own journal, started for one scenario."""

    def __init__(self, workdir, scenario, addr, delay_ms=0, servers=False):
        self.addr = addr
        self.journal = os.path.join(workdir, "journal-%d.jsonl" % time.monotonic_ns())
        self.ca = os.path.join(workdir, "ca.pem")
        args = [SIM, "--scenario", os.path.join(SCENARIOS, scenario), "--addr", addr, "--port", "9443",
                "--journal", self.journal, "--delay-ms", str(delay_ms)]
        if servers:
            args += ["--download-port", "4443", "--ca-out", self.ca, "--http-port", "8080", "--soap-port", "8443"]
        self.servers = servers
        self.proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
        line = self.proc.stdout.readline()
        if not line.startswith("READY"):
            raise RuntimeError("konnektor-sim did not start: " + line)

    def entries(self):
        with open(self.journal, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]

    def stop(self):
        self.proc.send_signal(signal.SIGTERM)
        self.proc.wait(timeout=10)

    def quorvex_env(self):
        env = loopback_env()
        env["TERM"] = "xterm"
        env["QUORVEX_HOST_ROUTING"] = env["QUORVEX_HOST_ROUTING_REF"] = self.addr + ":9443"
        if self.servers:
            for var in ("QUORVEX_HOST_TSL", "QUORVEX_HOST_TSL_REF", "QUORVEX_HOST_TSL_TESTREF", "QUORVEX_HOST_BNETZA"):
                env[var] = self.addr + ":4443"
            env["QUORVEX_HOST_CRL"] = env["QUORVEX_HOST_CRL_TESTREF"] = self.addr + ":8080"
            env["QUORVEX_SOAP_PORT"] = "8443"
            env["CURL_CA_BUNDLE"] = self.ca
        return env


class Session:
    """Quorvex under a pseudo-terminal; `rusage` holds its resource use once it has ended."""

    def __init__(self, cwd, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.chdir(cwd)
            os.execve(QUORVEX, [QUORVEX], env)
        self.seen = ""
        self.rusage = None

    def expect(self, text, timeout=60):
        deadline = time.monotonic() + timeout
        while text not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise RuntimeError("waited in vain for %r; last output: %r" % (text, self.seen[-500:]))
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                chunk = b""
            if not chunk:
                raise RuntimeError("quorvex ended before %r; last output: %r" % (text, self.seen[-500:]))
            self.seen += chunk.decode("utf-8", "replace")
        self.seen = self.seen[self.seen.index(text) + len(text):]

    def send(self, line):
        os.write(self.fd, (line + "\r").encode())

    def log_in(self, addr):
        self.expect("Konnektor IP-Adresse: ")
        self.send(addr)
        self.expect("Konnektor Benutzername: ")
        self.send(USER)
        self.expect("Konnektor Passwort: ")
        self.send(PASSWORD)

    def finish(self, at_menu=False):
        if not at_menu:
            self.expect("Auswahl: ")
        self.send("9")
        while True:  # drain until the program closes the terminal
            try:
                if not os.read(self.fd, 65536):
                    break
            except OSError:
                break
        _, status, self.rusage = os.wait4(self.pid, 0)
        os.close(self.fd)
        if status != 0:
            raise RuntimeError("quorvex ended with status %d" % status)


def startup(workdir):
    """Process start to the first menu prompt, input from a pipe answering 9; median wall and CPU seconds
    (the CPU time of the whole run, which ends right after the prompt) of Quorvex and of the reference."""
    env = loopback_env()

    def cpu(rusage):
        return rusage.ru_utime + rusage.ru_stime

    def once():
        t0 = time.perf_counter()
        p = subprocess.Popen([QUORVEX], cwd=workdir, env=env, stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL)
        p.stdin.write(b"9\n")
        p.stdin.flush()
        seen = b""
        while b"Auswahl: " not in seen:
            chunk = os.read(p.stdout.fileno(), 65536)
            if not chunk:
                raise RuntimeError("no menu prompt: %r" % seen[-300:])
            seen += chunk
        elapsed = time.perf_counter() - t0
        p.stdout.read()
        _, _, rusage = os.wait4(p.pid, 0)
        p.returncode = 0
        return elapsed, cpu(rusage)

    def reference():
        t0 = time.perf_counter()
        p = subprocess.Popen([SYSTEM_PYTHON, "-c", "import requests, cryptography, psycopg2"])
        _, status, rusage = os.wait4(p.pid, 0)
        p.returncode = 0
        if status != 0:
            raise RuntimeError("the reference imports failed")
        return time.perf_counter() - t0, cpu(rusage)

    once(), reference()  # warm the page cache for both
    own = [once() for _ in range(STARTUP_RUNS)]
    ref = [reference() for _ in range(STARTUP_RUNS)]
    median = lambda runs, i: statistics.median(r[i] for r in runs)
    return (median(own, 0), median(own, 1)), (median(ref, 0), median(ref, 1))


def capture(workdir, addr, delay_ms, trace=None):
    """Menu entry 1a: seconds from the password to the next menu, requests, TLS handshakes of the session.
    With `trace`, Quorvex writes its trace (QUORVEX_TRACE) to that file, begun afresh."""
    sim = Sim(workdir, "old-konnektor.json", addr, delay_ms)
    try:
        env = sim.quorvex_env()
        if trace:
            if os.path.exists(trace):
                os.remove(trace)
            env["QUORVEX_TRACE"] = trace
        q = Session(workdir, env)
        q.expect("Auswahl: ")
        q.send("1a")
        q.log_in(addr)
        t0 = time.perf_counter()
        q.expect("Auswahl: ")
        elapsed = time.perf_counter() - t0
        q.finish(at_menu=True)
        entries = [e for e in sim.entries() if e["server"] == "admin"]
        session = {e.get("connection") for e in entries
                   if e["path"] == "/j_security_check" or e["path"].startswith("/administration/")}
        return elapsed, len(entries), len(session)
    finally:
        sim.stop()


def capture_figures(workdir, addr):
    runs = {}
    for delay in (0, DELAY_MS):
        results = [capture(workdir, addr, delay) for _ in range(CAPTURE_RUNS)]
        runs[delay] = (statistics.median(r[0] for r in results), max(r[1] for r in results),
                       max(r[2] for r in results))
    return runs


def trace_figures(workdir, addr):
    """The capture with and without its trace, the two taking turns within one run (so that load from elsewhere
    falls on both alike): median seconds of each, by delay per request."""
    trace = os.path.join(workdir, "trace.jsonl")
    runs = {}
    for delay in (0, DELAY_MS):
        plain, traced = [], []
        for _ in range(CAPTURE_RUNS):
            plain.append(capture(workdir, addr, delay)[0])
            traced.append(capture(workdir, addr, delay, trace)[0])
        runs[delay] = (statistics.median(plain), statistics.median(traced))
    return runs


def phases(workdir, addr):
    """A full phase 1 and phase 2; the larger peak resident set of the two runs, in bytes."""
    sim = Sim(workdir, "old-konnektor.json", addr)
    try:
        q = Session(workdir, sim.quorvex_env())
        q.expect("Auswahl: ")
        q.send("1")
        q.log_in(addr)
        q.expect("(j/n)?")
        q.send("j")
        q.expect("=> Protokoll wurde erstellt -> 'Quorvex-Protokoll.html'")
        q.finish()
        peak1 = q.rusage.ru_maxrss * 1024
    finally:
        sim.stop()
    sim = Sim(workdir, "new-konnektor.json", addr, servers=True)
    try:
        q = Session(workdir, sim.quorvex_env())
        q.expect("Auswahl: ")
        q.send("2")
        q.log_in(addr)
        for _ in range(2):
            q.expect(" > Bestätigen Sie mit [ENTER], sobald Sie bereit sind ...")
            q.send("")
        q.expect("die für die Registrierung des Konnektors genutzt werden soll:")
        q.expect(" => ")
        q.send("1")
        q.expect("Soll dies jetzt ausgeführt werden (j/n)?")
        q.send("n")
        q.finish()
        peak2 = q.rusage.ru_maxrss * 1024
    finally:
        sim.stop()
    with open(os.path.join(SCENARIOS, "old-konnektor.json"), encoding="utf-8") as f:
        model = json.load(f)["endpoints"]["infomodell"]
    model_bytes = len(json.dumps(model, separators=(",", ":"), ensure_ascii=False).encode())
    return max(peak1, peak2), model_bytes


def benchmarks():
    """Google Benchmark's CPU time per run in seconds, by benchmark name: the least of all its
    repetitions, as other work on the machine only ever adds to it. The benchmarks take turns over
    several rounds: a burst of load from elsewhere then costs a benchmark the repetitions of one round,
    not all of them, and a ratio of two figures does not hang on when each of them happened to run.
    Each run is a process of its own, so that no benchmark inherits a heap that its predecessors left
    scattered."""
    names = subprocess.run([BENCH, "--benchmark_list_tests"], check=True, capture_output=True,
                           text=True).stdout.split()
    times = {}
    for _ in range(BENCH_ROUNDS):
        for name in names:
            out = subprocess.run([BENCH, "--benchmark_format=json", "--benchmark_min_time=0.5",
                                  "--benchmark_repetitions=2", "--benchmark_filter=^%s$" % name],
                                 check=True, capture_output=True, text=True).stdout
            for b in json.loads(out)["benchmarks"]:
                if b.get("run_type", "iteration") != "iteration":
                    continue
                scale = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3, "s": 1.0}[b["time_unit"]]
                times[name] = min(times.get(name, float("inf")), b["cpu_time"] * scale)
    return times


def ms(seconds):
    return "%.1f ms" % (seconds * 1000)


def main():
    rows = []

    def row(figure, measured, reference="", ratio=None, goal="", met=None):
        rows.append((figure, measured, reference, "" if ratio is None else "%.3f" % ratio, goal,
                     "" if met is None else ("yes" if met else "NO")))

    workdir = tempfile.mkdtemp(prefix="qvx-bench-")
    addr = loopback_address()

    only = os.environ.get("QVX_BENCH_ONLY", "")  # e.g. "capture,memory": just these groups

    def measure(name, group):
        if only and name.split()[0] not in only.split(","):
            return
        try:
            group()
        except Exception as e:  # a failed measurement is shown, the others still run
            row(name + ": FAILED", str(e)[:200])

    def start_up():
        (own, own_cpu), (ref, ref_cpu) = startup(workdir)
        row("start-up to menu (median)", ms(own), ms(ref) + " python3 imports", own / ref, "<= 0.1", own / ref <= 0.1)
        row("start-up, CPU time (median)", ms(own_cpu), ms(ref_cpu) + " python3 imports", own_cpu / ref_cpu)

    def captures():
        cap = capture_figures(workdir, addr)
        t0, n0, hs0 = cap[0]
        row("capture 1a, no delay", ms(t0), "%d requests" % n0)
        t20, n20, hs20 = cap[DELAY_MS]
        expected = n20 * DELAY_MS / 1000
        row("capture 1a, %d ms per request" % DELAY_MS, ms(t20), "%d x %d ms = %s" % (n20, DELAY_MS, ms(expected)),
            t20 / expected, "<= 1.05", t20 / expected <= 1.05)
        hs = max(hs0, hs20)
        row("TLS handshakes per capture", str(hs), "1", hs, "= 1", hs == 1)

    def traced_captures():
        runs = trace_figures(workdir, addr)
        plain0, traced0 = runs[0]
        row("capture 1a traced, no delay", ms(traced0), ms(plain0) + " untraced", traced0 / plain0)
        plain20, traced20 = runs[DELAY_MS]
        row("capture 1a traced, %d ms per request" % DELAY_MS, ms(traced20), ms(plain20) + " untraced", traced20 / plain20,
            "<= 1.02", traced20 / plain20 <= 1.02)

    def transforms():
        times = benchmarks()
        remap = {(b, t): times["Remapping/bytes:%d/terminals:%d" % (b, t)]
                 for b in (100_000, 1_000_000, 10_000_000) for t in (5, 50, 200)}
        for b, label in ((100_000, "100 KB"), (1_000_000, "1 MB"), (10_000_000, "10 MB")):
            row("remapping %s, 5 / 50 / 200 terminals (CPU)" % label,
                " / ".join(ms(remap[(b, t)]) for t in (5, 50, 200)))
        worst10 = max(remap[(10_000_000, t)] for t in (5, 50, 200))
        row("remapping 10 MB (slowest, CPU)", ms(worst10), "500.0 ms", worst10 / 0.5, "<= 1", worst10 <= 0.5)
        linear = max(remap[(10_000_000, t)] / (10 * remap[(1_000_000, t)]) for t in (5, 50, 200))
        row("remapping 10 MB / 10 x 1 MB", "%.3f" % linear, "1 (linear)", linear, "<= 1.2", linear <= 1.2)
        growth = max(remap[(b, 200)] / remap[(b, 5)] for b in (1_000_000, 10_000_000))
        row("remapping 200 / 5 terminals", "%.3f" % growth, "1 (flat)", growth, "<= 1.2", growth <= 1.2)
        wide = times["RemappingWideObject/members:100000"] / (10 * times["RemappingWideObject/members:10000"])
        # a wide object's hash set outgrows the cache, hence the margin; rebuilt by search it would be 10
        row("remapping one object, 100 000 / 10 x 10 000 members", "%.3f" % wide, "1 (linear)", wide, "<= 2",
            wide <= 2)

        small = times["Protocol/model:1000000/log:500000"]
        large = times["Protocol/model:10000000/log:5000000"]
        row("protocol 1 MB model + 0.5 MB log (CPU)", ms(small))
        row("protocol 10 MB model + 5 MB log (CPU)", ms(large), "500.0 ms", large / 0.5, "<= 1", large <= 0.5)
        linear = large / (10 * small)
        row("protocol 10 MB / 10 x 1 MB", "%.3f" % linear, "1 (linear)", linear, "<= 1.2", linear <= 1.2)

    def memory():
        peak, model = phases(workdir, addr)
        beyond = peak - model
        row("peak memory, phase 1 and phase 2", "%.1f MB" % (peak / 1e6), "model %.1f KB + 20 MB" % (model / 1e3),
            beyond / 20e6, "<= 1", beyond <= 20e6)

    try:
        measure("start-up", start_up)
        measure("capture", captures)
        measure("trace (capture with QUORVEX_TRACE)", traced_captures)
        measure("benchmarks (remapping, protocol)", transforms)
        measure("memory", memory)
    finally:
        shutil.rmtree(workdir, ignore_errors=True)

    header = ("figure", "measured", "reference", "ratio", "goal", "met?")
    widths = [max(len(r[i]) for r in rows + [header]) for i in range(len(header))]
    line = lambda r: "  ".join(c.ljust(w) for c, w in zip(r, widths)).rstrip()
    print(line(header))
    print("  ".join("-" * w for w in widths))
    for r in rows:
        print(line(r))


if __name__ == "__main__":
    main()
