#!/usr/bin/env python3
"""Launch benchmark: how long after its start q7vc's first frame reaches the
GUI service, next to a minimal C client that sends the same frame.

Run from the repository root, on a Release build without sanitizers:

    cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQ7VC_BENCH=ON
    ninja -C build/release q7vc q7v_standin q7d_standin q7vc_ref_client
    python3 bench/launch_bench.py --bin build/release/bin --runs 30

The script starts the stand-in service (q7v.exe -faceless -stamp FILE) on
127.0.0.1:7999 and stops it at the end; port 7999 must be free. Each run
records time.monotonic_ns() just before starting the client; the stand-in
stamps the arrival of the frame with CLOCK_MONOTONIC. The figure per run is
stamp - start. Clients run alternately so that drift hits both alike. q7vc
lingers briefly after the reply; that is not part of the figure.

Every run of q7vc first opens its settings connection to the version-control
server: the script starts the stand-in server (q7d-standin) on a free port,
gives both clients Q7PORT (the reference client then opens and closes one
connection there too) and a scratch HOME and registry, and lets an untimed
first run of q7vc store the server's character set, so that each timed run
opens and closes one connection and sends nothing on it.
"""

import argparse
import os
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import time

PORT = 7999
SHUTDOWN = b'{"shutdown":{},"messageversion":{"msgversion":"1"}}'
CLIENT_TIMEOUT_S = 30
START_TIMEOUT_S = 10


class BenchError(Exception):
    pass


def port_accepts(timeout=0.5):
    try:
        with socket.create_connection(("127.0.0.1", PORT), timeout=timeout):
            return True
    except OSError:
        return False


def read_stamps(path):
    with open(path, "rb") as f:
        return [int(line) for line in f.read().split()]


class StandIn:
    """The stand-in service, started and stopped by the benchmark."""

    def __init__(self, exe, workdir):
        self.stamp_file = os.path.join(workdir, "stamps.txt")
        self.log_file = os.path.join(workdir, "standin.log")
        self.exe = exe
        self.proc = None

    def __enter__(self):
        if port_accepts():
            raise BenchError(f"port {PORT} is busy: stop the service listening there first")
        with open(self.log_file, "wb") as log:
            self.proc = subprocess.Popen(
                [self.exe, "-faceless", "-stamp", self.stamp_file],
                stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
        try:
            self._wait_listening()
        except BaseException:
            self._stop()
            raise
        return self

    def __exit__(self, *exc):
        self._stop()
        return False

    def _wait_listening(self):
        deadline = time.monotonic() + START_TIMEOUT_S
        while not port_accepts():
            if self.proc.poll() is not None:
                with open(self.log_file, "r", errors="replace") as log:
                    raise BenchError(f"the stand-in ended at start: {log.read().strip()}")
            if time.monotonic() > deadline:
                raise BenchError("the stand-in did not start listening")
            time.sleep(0.02)

    def _stop(self):
        if self.proc is None or self.proc.poll() is not None:
            return
        try:
            with socket.create_connection(("127.0.0.1", PORT), timeout=2) as s:
                s.sendall(struct.pack(">i", len(SHUTDOWN)) + SHUTDOWN)
                s.recv(4096)
            self.proc.wait(timeout=5)
        except (OSError, subprocess.TimeoutExpired):
            self.proc.terminate()
            try:
                self.proc.wait(timeout=5)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()

    def stamps(self):
        return read_stamps(self.stamp_file) if os.path.exists(self.stamp_file) else []


class Server:
    """The stand-in version-control server, on a free port."""

    def __init__(self, exe, workdir):
        self.exe = exe
        self.log_file = os.path.join(workdir, "server.log")
        self.proc = None
        self.port = None

    def __enter__(self):
        with open(self.log_file, "wb") as log:
            self.proc = subprocess.Popen([self.exe, "0"], stdin=subprocess.DEVNULL,
                                         stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + START_TIMEOUT_S
        while self.port is None:
            with open(self.log_file, "r", errors="replace") as log:
                first = log.readline().split()
            if len(first) == 2 and first[0] == "port":
                self.port = int(first[1])
            elif self.proc.poll() is not None or time.monotonic() > deadline:
                self.__exit__()
                raise BenchError("the stand-in server did not start")
            else:
                time.sleep(0.02)
        return self

    def __exit__(self, *exc):
        if self.proc is not None and self.proc.poll() is None:
            self.proc.terminate()
            self.proc.wait()
        return False


def client_env(workdir, port):
    env = dict(os.environ)
    for name in ("Q7CHARSET", "Q7CONFIG", "Q7ENVIRO", "Q7CLIENT", "XDG_CONFIG_HOME"):
        env.pop(name, None)
    for folder in ("home", "registry"):
        os.makedirs(os.path.join(workdir, folder), exist_ok=True)
    env["HOME"] = os.path.join(workdir, "home")
    env["KESTOVA_REGISTRY_ROOT"] = os.path.join(workdir, "registry")
    env["Q7PORT"] = f"127.0.0.1:{port}"
    return env


def run_once(name, argv, standin, env):
    """Runs one client; returns stamp - start in nanoseconds."""
    before = len(standin.stamps())
    start = time.monotonic_ns()
    try:
        done = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=CLIENT_TIMEOUT_S, env=env)
    except subprocess.TimeoutExpired:
        raise BenchError(f"{name} did not finish within {CLIENT_TIMEOUT_S} s")
    if done.returncode != 0:
        err = done.stderr.decode(errors="replace").strip()
        raise BenchError(f"{name} exited with {done.returncode}: {err}")
    stamps = standin.stamps()
    if len(stamps) != before + 1:
        raise BenchError(f"{name}: expected one frame at the stand-in, got {len(stamps) - before}")
    return stamps[-1] - start


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bin", required=True,
                        help="folder with q7vc, q7v.exe and q7vc_ref_client")
    parser.add_argument("--runs", type=int, default=30, help="timed runs per client (default 30)")
    parser.add_argument("--only", choices=["q7vc", "ref"],
                        help="time one client only (no ratio)")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")

    bin_dir = os.path.abspath(args.bin)
    clients = {
        "q7vc": [os.path.join(bin_dir, "q7vc"), "-V"],
        "ref": [os.path.join(bin_dir, "q7vc_ref_client")],
    }
    if args.only:
        clients = {args.only: clients[args.only]}
    for path in [os.path.join(bin_dir, "q7v.exe"), os.path.join(bin_dir, "q7d-standin")] + \
            [argv[0] for argv in clients.values()]:
        if not os.access(path, os.X_OK):
            raise BenchError(f"not found or not executable: {path}")

    figures = {name: [] for name in clients}
    with tempfile.TemporaryDirectory(prefix="q7vc-bench-") as workdir, \
            Server(os.path.join(bin_dir, "q7d-standin"), workdir) as server, \
            StandIn(os.path.join(bin_dir, "q7v.exe"), workdir) as standin:
        env = client_env(workdir, server.port)
        # Warm-up, not timed; q7vc's first run stores the server's answer.
        run_once("q7vc", [os.path.join(bin_dir, "q7vc"), "-V"], standin, env)
        for name, argv in clients.items():
            run_once(name, argv, standin, env)
        for _ in range(args.runs):
            for name, argv in clients.items():
                figures[name].append(run_once(name, argv, standin, env))

    for name, values in figures.items():
        ms = [v / 1e6 for v in values]
        print(f"{name:5} median {statistics.median(ms):8.3f} ms  "
              f"(min {min(ms):.3f}, max {max(ms):.3f}, {len(ms)} runs)")
    if len(figures) == 2:
        ratio = statistics.median(figures["q7vc"]) / statistics.median(figures["ref"])
        print(f"ratio q7vc/ref {ratio:.2f}")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except BenchError as e:
        print(f"launch_bench: {e}", file=sys.stderr)
        sys.exit(1)
    except KeyboardInterrupt:
        sys.exit(130)
