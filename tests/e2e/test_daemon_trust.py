"""kavroctl talks only to a daemon that root runs: a listener on the daemon's
port that belongs to another user is refused (code 9, naming the user) before
anything is sent to it, the one connection a command checks is the only one
it makes (no reconnection to whoever holds the port later), and the daemon
check finds root's daemon, or proves that none runs, among many other
processes.

Only the no-reconnection case runs on Windows too: under Wine every process
has the same token and no socket names its owner, so other users, PID
namespaces and pseudo-terminals have no counterpart there."""

import json
import os
import pathlib
import shutil
import signal
import subprocess
import tempfile
import time

import pexpect
import pytest

from kvenv import (KAVRO_SERVER, KAVROCTL, WINDOWS, Simulator, free_port, linux_only, program,
                   run, without_daemon)

NOBODY = 65534
PASSWD = "root:x:0:0:root:/root:/bin/bash\nnobody:x:65534:65534:nobody:/nonexistent:/bin/false\n"
TRUST = ", not root: kavroctl talks only to a daemon that root runs"
OTHER_USERS = "other users by setpriv and private namespaces"

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="runs a daemon as another user")


class ForeignSimulator:
    """A copy of the simulator, still called kavro_server, run by nobody on a
    free port and recording every call it receives."""

    def __init__(self):
        self.dir = pathlib.Path(tempfile.mkdtemp(prefix="kavro-foreign-"))
        self.dir.chmod(0o755)  # nobody reaches its own files through it
        exe = self.dir / "kavro_server"
        shutil.copy(KAVRO_SERVER, exe)
        exe.chmod(0o755)
        own = self.dir / "nobody"
        own.mkdir()
        os.chown(own, NOBODY, NOBODY)
        self.record = own / "calls.jsonl"
        self.port = free_port()
        self.log = open(self.dir / "server.log", "w")
        self.proc = subprocess.Popen(
            ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
             str(exe), "--port", str(self.port), "--record", str(self.record),
             "--state-dir", str(own / "state")],
            stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 10
        while f"listening on 127.0.0.1:{self.port}" not in (self.dir / "server.log").read_text():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the foreign simulator did not start: " +
                                   (self.dir / "server.log").read_text())
            time.sleep(0.02)

    def calls(self):
        if not self.record.exists():
            return []
        return [json.loads(l)["method"] for l in self.record.read_text().splitlines() if l]

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)


@pytest.fixture
def foreign():
    s = ForeignSimulator()
    yield s
    s.stop()


@linux_only(OTHER_USERS)
@pytest.mark.parametrize("args,status", [
    (["edit", "config", "sed", "file", "KEYS"], "Edit config failed: "),
    (["list", "pd"], "List physical drive failed: "),
    (["version"], "Kavroctl version failed: "),  # not the executable's -v either
])
def test_listener_of_another_user_is_refused_before_any_call(foreign, host_root, tmp_path,
                                                             args, status):
    (host_root / "etc").mkdir()
    (host_root / "etc/passwd").write_text(PASSWD)
    keys = tmp_path / "keys.txt"
    keys.write_text("nqn.2023-04.com.x:a,s3cretA\n")
    args = [str(keys) if a == "KEYS" else a for a in args]
    r = run(args, host_root, port=foreign.port, no_daemon=False)
    assert (r.code, r.out) == (9, "")
    assert r.err == (f"{status}port {foreign.port} on the loopback is held by user nobody "
                     f"(uid {NOBODY}){TRUST}\n")
    assert foreign.calls() == []


@linux_only(OTHER_USERS)
def test_owner_without_a_name_is_shown_by_uid_and_json_says_the_same(foreign, host_root):
    r = run(["list", "nd", "--format", "json"], host_root, port=foreign.port, no_daemon=False)
    message = f"port {foreign.port} on the loopback is held by uid {NOBODY}{TRUST}"
    assert r.code == 9
    assert r.json() == {"ErrorCode": 9, "ErrorMessage": message, "Result": None}
    assert foreign.calls() == []


@linux_only(OTHER_USERS)
def test_completion_asks_a_foreign_listener_nothing(foreign, host_root):
    r = run(["__completeNoDesc", "describe", "pd", "--daemon-port", str(foreign.port), ""],
            host_root, no_daemon=False)
    assert r.code == 0
    assert len(r.out.splitlines()) == 1 and r.out.startswith(":")  # no ID, only the directive
    assert foreign.calls() == []


@linux_only(OTHER_USERS)
def test_foreign_listener_without_any_daemon_process_is_not_running(foreign, host_root):
    # No kavro_server process in sight (a PID namespace of its own): the
    # specified text, and still nothing sent.
    r = run(["list", "nd"], host_root, port=foreign.port, no_daemon=True)
    assert (r.code, r.err) == (9, "List nvme drive failed: KAVRO service is not running\n")
    assert foreign.calls() == []


def _start_sleepers(n):
    """n sleeping processes, started after whatever runs already."""
    return [subprocess.Popen(["sleep", "120"]) for _ in range(n)]


@linux_only("many processes in a PID namespace")
def test_daemon_older_than_many_processes_is_found(sim, host_root):
    sleepers = _start_sleepers(500)
    try:
        r = run(["version"], host_root, port=sim.port)
        assert (r.code, r.err) == (0, "Kavroctl version successfully.\n")
        assert [c["method"] for c in sim.calls()] == ["Ping", "Version"]
    finally:
        for p in sleepers:
            p.kill()
        for p in sleepers:
            p.wait()


@linux_only("many processes in a PID namespace")
def test_no_daemon_among_many_processes_fails_at_once(host_root):
    # A PID namespace of its own, with 500 sleeping processes and no daemon:
    # the check proves the absence without waiting for a connection.
    argv = without_daemon([str(KAVROCTL), "list", "pd"])
    if argv[0] == str(KAVROCTL):
        pytest.skip("no PID namespace here")
    at = argv.index(str(KAVROCTL))
    script = ('for i in $(seq 500); do sleep 120 & done; '
              'start=$(date +%s%N); "$@"; status=$?; '
              'echo "ms=$((($(date +%s%N) - start) / 1000000))"; exit $status')
    argv = argv[:at] + ["sh", "-c", script, "sh"] + argv[at:]
    env = dict(os.environ, KAVRO_HOST_ROOT=str(host_root))
    r = subprocess.run(argv, capture_output=True, text=True, env=env, timeout=120,
                       stdin=subprocess.DEVNULL)
    assert (r.returncode, r.stderr) == (9, "List physical drive failed: KAVRO service is not running\n")
    assert int(r.stdout.strip().removeprefix("ms=")) < 2500  # not the 3-second connect wait


# A listener of nobody's on 127.0.0.1: it answers every connection with an
# empty HTTP/2 SETTINGS frame (all a gRPC client waits for before it sends a
# call), then reports each connection and every byte received on it.
RECORDER = r"""
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
s.bind(("127.0.0.1", int(sys.argv[1])))
s.listen()
print("listening", flush=True)
while True:
    c, _ = s.accept()
    c.sendall(b"\0\0\0\x04\0\0\0\0\0")
    c.settimeout(1)
    data = b""
    try:
        while chunk := c.recv(65536):
            data += chunk
    except OSError:
        pass
    print("connection " + data.hex(), flush=True)
    c.close()
"""


class ForeignRecorder:
    def __init__(self, port):
        self.proc = subprocess.Popen(
            ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
             "/usr/bin/python3", "-c", RECORDER, str(port)],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline()
        if line != "listening\n":
            self.proc.kill()
            raise RuntimeError("the recorder did not start: " + line + self.proc.stderr.read())

    def connections(self):
        """What each connection it accepted carried, once it is stopped."""
        self.proc.terminate()
        out, _ = self.proc.communicate(timeout=10)
        return [bytes.fromhex(l.split(" ", 1)[1]) for l in out.splitlines()
                if l.startswith("connection")]


# What gRPC reports for a call on a connection its daemon has closed (a
# graceful stop says GOAWAY; a crash leaves the write to fail).
CONNECTION_GONE = {"GOAWAY received", "Socket closed", "Broken pipe", "Connection reset by peer"}


@linux_only("pseudo-terminals, and another user by setpriv")
def test_key_typed_after_the_daemon_stopped_never_reaches_the_next_listener(sim, host_root):
    # The connection checked before the prompt is the only one the command
    # makes: when root's daemon stops while the key is being typed and
    # another user takes its port, the key goes nowhere, and the command
    # fails as with a daemon that does not answer.
    (host_root / "etc").mkdir()
    (host_root / "etc/passwd").write_text(PASSWD)
    key = "s3cret-typed-key"
    child = pexpect.spawn(str(KAVROCTL),
                          ["edit", "config", "sed", "nqn.2023-04.com.x:a", "--daemon-port",
                           str(sim.port)],
                          encoding="utf-8", timeout=20, dimensions=(24, 80),
                          env={**os.environ, "KAVRO_HOST_ROOT": str(host_root), "TERM": "xterm"})
    child.expect_exact("Enter Key: ")
    sim.stop()
    recorder = ForeignRecorder(sim.port)
    try:
        child.send(key + "\r")
        child.expect(pexpect.EOF)
        child.close()
    finally:
        received = recorder.connections()
    assert received == []  # not a connection, let alone a byte of the request
    lines = child.before.replace("\r\n", "\n").strip("\n").split("\n")
    assert len(lines) == 1 and lines[0].startswith("Edit config failed: "), child.before
    assert lines[0].removeprefix("Edit config failed: ") in CONNECTION_GONE
    assert child.exitstatus == 14
    assert [c["method"] for c in sim.calls()] == ["Ping"]


# How long the first daemon holds the command's first call (Ping): long
# enough for the restarted daemon to start listening meanwhile, short enough
# for the client's 1 s Ping deadline (and the simulator's shutdown grace).
PING_HELD_S = 0.7

# What the later call says: on Linux the channel's only transport is closed;
# on Windows the connection gate refused gRPC's reconnect.
LATER_CALL_GONE = CONNECTION_GONE | {"Transport closed"}
NO_RECONNECT = ("failed to connect to all addresses; last error: UNKNOWN: ipv4:127.0.0.1:{port}: "
                "no new connection: kavroctl calls the daemon only on the connection it checked")


def _restart_while_the_first_call_waits(old, tmp_path, attempt):
    """Runs `list pd` against old, whose Ping is held: once the Ping arrives,
    old is stopped (it still answers the Ping) and a new simulator starts on
    its port. Returns the command's outcome, the new simulator, and whether it
    was listening before the Ping was answered (the case this test is for)."""
    argv, env = program(KAVROCTL)
    env["KAVRO_HOST_ROOT"] = str(tmp_path / "host")
    client = subprocess.Popen(argv + ["list", "pd", "--daemon-port", str(old.port)],
                              stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True, env=env)
    deadline = time.monotonic() + 20
    while not old.calls("Ping"):
        assert client.poll() is None and time.monotonic() < deadline, client.communicate()
        time.sleep(0.01)
    ping_seen = time.monotonic()
    # Its listener closes at once; the Ping is still answered. (Under Wine a
    # SIGTERM ends the process outright, and SIGINT arrives as Ctrl-C, on
    # which the simulator stops as gracefully as on SIGTERM.)
    old.proc.send_signal(signal.SIGINT)
    new = None
    while new is None and time.monotonic() < deadline:
        try:
            new = Simulator(tmp_path / f"restarted{attempt}", ["--port", str(old.port)])
        except RuntimeError:  # the port not yet free
            time.sleep(0.02)
    listening = time.monotonic()
    out, err = client.communicate(timeout=30)
    assert new is not None, "the restarted simulator did not start"
    return (client.returncode, out, err), new, listening < ping_seen + PING_HELD_S - 0.05


def test_call_after_the_daemon_restarted_is_not_sent_to_the_new_one(sim_factory, tmp_path):
    # The first call (Ping) reaches the first daemon on the connection the
    # command checked; that daemon then stops and another takes its port. The
    # command's next call must not go to it over a connection of gRPC's own:
    # it fails as with a daemon that does not answer.
    (tmp_path / "host").mkdir()
    for attempt in range(3):  # a loaded host may start the new one too late
        old = sim_factory("--fault", f"Ping=delay:{int(PING_HELD_S * 1000)}")
        (code, out, err), new, in_time = _restart_while_the_first_call_waits(old, tmp_path,
                                                                              attempt)
        try:
            assert old.stop() is not None
            assert [c["method"] for c in old.calls()] == ["Ping"]
            assert new.calls() == []  # not a call, not a Ping
            assert (code, out) == (14, ""), err
            assert err.startswith("List physical drive failed: ") and err.count("\n") == 1, err
            assert err.removeprefix("List physical drive failed: ").rstrip("\n") in (
                {NO_RECONNECT.format(port=old.port)} if WINDOWS else LATER_CALL_GONE), err
            # The restarted daemon answers a command of its own.
            r = run(["list", "pd", "--format", "json"], tmp_path / "host", port=new.port)
            assert r.code == 0, r
        finally:
            new.stop()
        if in_time:
            return
    pytest.fail("the restarted simulator never listened before the first one answered")
