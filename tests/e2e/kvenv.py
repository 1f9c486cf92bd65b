"""Shared pieces of the end-to-end suite: where the binaries are, running
kavroctl, and a simulator on a loopback port it chose itself."""

import functools
import json
import os
import pathlib
import re
import shutil
import signal
import socket
import stat
import subprocess
import time

import pytest

import json_schema

REPO = pathlib.Path(__file__).resolve().parents[2]
BUILD = pathlib.Path(os.environ.get("KAVRO_BUILD_DIR", REPO / "build"))
# KAVRO_PLATFORM=windows runs the suite against kavroctl.exe and
# kavro_server.exe of a Windows build, both under Wine (scripts/windows.sh).
WINDOWS = os.environ.get("KAVRO_PLATFORM", "linux") == "windows"
EXE = ".exe" if WINDOWS else ""
KAVROCTL = BUILD / f"kavroctl{EXE}"
KAVRO_SERVER = BUILD / f"kavro_server{EXE}"
# A sanitizer build (scripts/check-sanitizers.sh: build-san, or build-fuzz in
# CI) links otherwise than a release build: dynamically, with the sanitizer
# runtimes.
_CACHE = (BUILD / "CMakeCache.txt").read_text() if (BUILD / "CMakeCache.txt").exists() else ""
SANITIZED = "KAVRO_SANITIZE:BOOL=ON" in _CACHE or "KAVRO_FUZZ:BOOL=ON" in _CACHE
WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
# Debian's wine64 comes without Wine's preloader, which would keep the
# addresses Windows fixes (the shared user data at 0x7ffe0000) free before
# anything else is mapped. Linked at 0x7d000000, the loader gets its heap
# anywhere in the gigabyte above it, and once in some thousand starts the heap
# lies over 0x7ffe0000: the program ends with status 1 before its first line
# ("failed to map the shared user data", shown only with Wine's err channel).
# Without address randomisation the heap starts right after the loader.
WINE_RUN = [shutil.which("setarch") or "/usr/bin/setarch", "-R", WINE]
# Under Wine a process sees only the processes of its own prefix's server:
# simulators and the clients that talk to them share one prefix, and a run
# that must find no daemon uses another, where no simulator ever runs.
WINE_PREFIXES = pathlib.Path(os.environ.get("KAVRO_WINE_PREFIXES", BUILD / "wine"))
DAEMON_PREFIX = WINE_PREFIXES / "daemon"
EMPTY_PREFIX = WINE_PREFIXES / "empty"


def linux_only(reason):
    """Marks what has no Windows counterpart (skipped under KAVRO_PLATFORM=windows)."""
    return pytest.mark.skipif(WINDOWS, reason=f"Linux only: {reason}")


def owner_only(path):
    """Whether only path's owner may read and write it. Windows files have no
    mode bits (access comes from the directory's ACL): nothing to check there."""
    return WINDOWS or stat.S_IMODE(pathlib.Path(path).stat().st_mode) == 0o600


@functools.cache
def _wine_prefix_ready(prefix):
    """The prefix made if need be, its server kept up (until a minute after its
    last program) and its system processes started on nothing: they live as
    long as the server and hold the output of the program that started them
    open, which would keep a test waiting for that program's end."""
    env = dict(os.environ, WINEPREFIX=str(prefix), WINEDEBUG="-all")
    pathlib.Path(prefix).mkdir(parents=True, exist_ok=True)
    wineserver = pathlib.Path(WINE).with_name("wineserver")
    started = subprocess.run([str(wineserver), "-p60"], env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0
    # Only with a server of its own: wineboot in a prefix where programs run
    # (another test file's) would disturb them.
    if started:
        subprocess.run(WINE_RUN + ["wineboot"], env=env, stdin=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=300)
    return True


def program(path, prefix=DAEMON_PREFIX, env=None):
    """The command line and environment that run one of the built programs:
    as it is on Linux, under Wine in prefix for a Windows build."""
    env = dict(os.environ if env is None else env)
    if not WINDOWS:
        return [str(path)], env
    _wine_prefix_ready(str(prefix))
    env["WINEPREFIX"] = str(prefix)
    env["WINEDEBUG"] = "-all"  # Wine's own notes would mix with the program's stderr
    # The zone a Linux host without TZ has here, in the Windows runtime's
    # own TZ form (it reads no zone names like Europe/Berlin).
    env.setdefault("TZ", "UTC0")
    return WINE_RUN + [str(path)], env


def free_port():
    """A port nothing listens on now (for a client to find no daemon there).
    A simulator is started with --port 0 instead: see Simulator."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Result:
    def __init__(self, proc, elapsed):
        self.code = proc.returncode
        self.out = proc.stdout
        self.err = proc.stderr
        self.elapsed = elapsed

    def json(self):
        return json.loads(self.out)

    def __repr__(self):
        return f"<exit {self.code}\nstdout:\n{self.out}\nstderr:\n{self.err}>"


def run(args, host_root, port=None, env=None, stdin=None, timeout=30, no_daemon=None):
    """Runs kavroctl with args under the fixture host root.

    A run not pointed at a test simulator (no port, no --daemon-port among
    args) must not find whatever daemon this host may be running, so it runs
    where no daemon process is visible (see without_daemon). no_daemon=True
    or False overrides that choice."""
    if no_daemon is None:
        no_daemon = port is None and not any(
            isinstance(a, str) and a.startswith("--daemon-port") for a in args)
    argv, full_env = program(KAVROCTL, EMPTY_PREFIX if no_daemon else DAEMON_PREFIX)
    full_env["KAVRO_HOST_ROOT"] = str(host_root)
    full_env.update(env or {})
    argv += list(args)
    if port is not None:
        argv += ["--daemon-port", str(port)]
    if no_daemon and not WINDOWS:
        argv = without_daemon(argv)
    start = time.monotonic()
    proc = subprocess.run(argv, capture_output=True, text=True, env=full_env,
                          input=stdin, timeout=timeout,
                          stdin=None if stdin is not None else subprocess.DEVNULL)
    # Every JSON record is checked against its command's schema (docs/json).
    json_schema.validate_output([str(a) for a in args], proc.stdout)
    return Result(proc, time.monotonic() - start)


@functools.cache
def _pid_namespace_prefix():
    """The command prefix that runs a program in a PID namespace of its own
    (with its own /proc), or None where user namespaces are not allowed."""
    unshare = shutil.which("unshare")
    if unshare is None:
        return None
    prefix = [unshare, "--user", "--map-root-user", "--pid", "--fork", "--mount-proc",
              "--kill-child"]
    try:
        probe = subprocess.run(prefix + ["true"], capture_output=True, timeout=10)
    except (OSError, subprocess.TimeoutExpired):
        return None
    return prefix if probe.returncode == 0 else None


def without_daemon(argv):
    """argv made to run where no kavro_server process is visible.

    The client finds the daemon by process name before it connects, so a
    simulator someone runs on this host (the README's, on the default port)
    would answer tests that expect no daemon. A private PID namespace hides
    every process of the host and needs no seam in the client; where user
    namespaces are not allowed, the run goes ahead as is when no kavro_server
    runs, and the test is skipped otherwise."""
    prefix = _pid_namespace_prefix()
    if prefix is not None:
        return prefix + list(argv)
    if daemon_processes():
        pytest.skip("a kavro_server runs on this host and user namespaces are not allowed")
    return list(argv)


LISTENING = re.compile(r"^kavro_server: listening on 127\.0\.0\.1:(\d+),", re.M)


def listening_port(proc, log_path, timeout=10):
    """The port a kavro_server started with --port 0 names on its "listening
    on" line (its output going to log_path): the kernel chose it, so no other
    test can have taken it in between."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = LISTENING.search(pathlib.Path(log_path).read_text(errors="replace"))
        if found:
            return int(found.group(1))
        if proc.poll() is not None:
            raise RuntimeError(f"kavro_server exited: {proc.returncode}\n"
                               + pathlib.Path(log_path).read_text(errors="replace"))
        time.sleep(0.02)
    raise RuntimeError("kavro_server did not start listening")


class Simulator:
    """A kavro_server on a port of its own choosing, recording every call it
    receives."""

    def __init__(self, workdir, extra_args=()):
        self.workdir = pathlib.Path(workdir)
        self.workdir.mkdir(parents=True, exist_ok=True)
        self.record_path = self.workdir / "calls.jsonl"
        self.state_dir = self.workdir / "state"
        log_path = self.workdir / "server.log"
        self.log = open(log_path, "w")
        argv, env = program(KAVRO_SERVER)
        self.proc = subprocess.Popen(
            argv + ["--port", "0", "--record", str(self.record_path),
                    "--state-dir", str(self.state_dir), *extra_args],
            stdout=self.log, stderr=subprocess.STDOUT, env=env)
        try:
            self.port = listening_port(self.proc, log_path)
        except RuntimeError:
            self.stop()
            raise

    def calls(self, method=None):
        """The recorded calls, optionally of one method only."""
        if not self.record_path.exists():
            return []
        lines = [json.loads(l) for l in self.record_path.read_text().splitlines() if l]
        return [l for l in lines if method is None or l["method"] == method]

    def clear_calls(self):
        if self.record_path.exists():
            self.record_path.unlink()

    def stop(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        self.log.close()
        return self.proc.returncode


def daemon_processes():
    """PIDs of running processes whose executable is called kavro_server."""
    pids = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            exe = os.readlink(entry / "exe")
        except OSError:
            continue
        if os.path.basename(exe.replace(" (deleted)", "")) == "kavro_server":
            pids.append(int(entry.name))
    return pids


def _protoc(mode, message_type, data):
    return subprocess.run(
        ["protoc", f"--{mode}=kvapi.{message_type}", "-I", str(REPO / "proto"), "kavroapi.proto"],
        input=data, capture_output=True, check=True).stdout


def decode(reply_type, data):
    """An encoded message of reply_type in protobuf text form."""
    return _protoc("decode", reply_type, data).decode()


def grpc_call(sim, method, request_type, text="", reply_type=None):
    """One unary call straight to the simulator, for setup the commands under
    test cannot make: the request in protobuf text form, encoded by protoc
    and posted over HTTP/2 by curl. Returns the reply decoded to text when
    reply_type is given, else its encoded bytes, or None when the call
    answered no message (a failure)."""
    body = _protoc("encode", request_type, text.encode())
    frame = b"\0" + len(body).to_bytes(4, "big") + body
    out = subprocess.run(
        ["curl", "-sS", "--http2-prior-knowledge", "-H", "content-type: application/grpc",
         "-H", "te: trailers", "--data-binary", "@-",
         f"http://127.0.0.1:{sim.port}/kvapi.KavroAPI/{method}"],
        input=frame, capture_output=True, check=True).stdout
    reply = out[5:] if len(out) >= 5 else None
    if reply_type is None or reply is None:
        return reply
    return decode(reply_type, reply)


def ok(result):
    """result, after insisting that the command succeeded."""
    assert result.code == 0, result
    return result


def requests(sim, method):
    """The requests of the recorded calls of one method."""
    return [c["request"] for c in sim.calls(method)]


PD_NQN = "nqn.2023-04.com.vantrel:nvm-subsys-sn-KSIM{:06d}"


def raw_add_pds(sim, count):
    """PD0 .. PD<count-1> on the first simulated drives, created by a direct
    call rather than through kavroctl."""
    devs = " ".join(f'nvme_devs: "/dev/nvme{i}n1" pd_ids: -1' for i in range(count))
    reply = grpc_call(sim, "PhysicalDriveCreate", "PhysicalDriveCreateRequest", devs)
    assert reply is not None and "code:" not in decode("PhysicalDriveCreateReply", reply)


def raw_add_raid1(sim, a, b):
    """A RAID1 drive group of PDs a and b, by a direct call."""
    reply = grpc_call(sim, "DriveGroupCreate", "DriveGroupCreateRequest",
                      f"pd_ids: {a} pd_ids: {b} mode: DGM_RAID1")
    assert reply is not None


def pd_ids(sim):
    """The PD IDs the simulator holds, asked directly."""
    reply = grpc_call(sim, "PhysicalDriveListID", "PhysicalDriveListIDRequest")
    return [int(l.split(":")[1]) for l in decode("PhysicalDriveListIDReply", reply).splitlines()]
