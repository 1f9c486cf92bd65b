"""The daemon check of the verbs that need the daemon, and exit statuses."""

import shutil
import socket
import subprocess
import threading
from concurrent.futures import ThreadPoolExecutor

import pytest

from kvenv import WINDOWS, free_port, linux_only, run

# Runs without a port see no daemon process, whatever this host runs
# (kvenv.without_daemon).


@pytest.mark.parametrize("fmt", ["default", "json"])
def test_daemon_down_fails_at_once(host_root, fmt):
    r = run(["list", "nd", "--format", fmt], host_root)
    assert r.code == 9
    assert r.err == "List nvme drive failed: KAVRO service is not running\n"
    if fmt == "json":
        assert r.out == ('{\n    "ErrorCode": 9,\n    "ErrorMessage": "KAVRO service is not running",\n'
                         '    "Result": null\n}\n')
    else:
        assert r.out == ""
    # No connection attempt (3 s) without a daemon process; a program under
    # Wine starts slower on a busy machine.
    assert r.elapsed < (2.5 if WINDOWS else 1.5)


def test_daemon_down_reported_before_bad_format(host_root):
    r = run(["list", "nd", "--format", "yaml"], host_root)
    assert (r.code, r.err) == (9, "List nvme drive failed: KAVRO service is not running\n")


@linux_only("the stand-in daemon process is /bin/sleep")
def test_process_present_but_port_silent_waits_for_connect_timeout(host_root, tmp_path):
    fake = tmp_path / "kavro_server"
    shutil.copy("/bin/sleep", fake)
    proc = subprocess.Popen([str(fake), "30"])
    try:
        r = run(["list", "nd"], host_root, port=free_port())
        assert r.code == 9
        assert r.err == "List nvme drive failed: KAVRO service is not running\n"
        assert 2.5 < r.elapsed < 6
    finally:
        proc.kill()
        proc.wait()


def test_clients_at_once_each_find_the_daemon(host_root, sim):
    """Many clients at once, as a fleet's monitoring runs them: each finds the
    daemon and checks its own connection, however the others come and go."""
    args = ["list", "nd", "--format", "json"]
    alone = run(args, host_root, port=sim.port)
    assert alone.code == 0, alone
    sim.clear_calls()
    clients = 16
    with ThreadPoolExecutor(clients) as pool:
        results = list(pool.map(lambda _: run(args, host_root, port=sim.port), range(clients)))
    assert [(r.code, r.out, r.err) for r in results] == [(0, alone.out, alone.err)] * clients
    assert len(sim.calls("Ping")) == clients


def test_wrong_ping_answer_is_not_our_daemon(host_root, sim_factory):
    s = sim_factory("--ping-echo")
    r = run(["list", "nd"], host_root, port=s.port)
    assert (r.code, r.err) == (9, "List nvme drive failed: KAVRO service is not running\n")
    assert [c["method"] for c in s.calls()] == ["Ping"]


def test_ping_carries_a_seed(host_root, sim):
    run(["version"], host_root, port=sim.port)
    run(["version"], host_root, port=sim.port)
    seeds = [c["request"]["seed"] for c in sim.calls("Ping")]
    assert len(seeds) == 2 and seeds[0] != seeds[1]


@pytest.mark.parametrize("fmt", ["yaml", "JSON", ""])
def test_unsupported_format_with_daemon_up(host_root, sim, fmt):
    r = run(["list", "nd", "--format", fmt], host_root, port=sim.port)
    assert r.code == 9
    assert r.err == f"List nvme drive failed: output format '{fmt}' not supported\n"
    assert r.out == ""


def test_daemon_port_65535_is_accepted(host_root):
    r = run(["list", "nd", "--daemon-port", "65535"], host_root, no_daemon=True)
    assert r.code == 9  # got past the port check to the daemon check


# A failure never exits 0: codes whose low eight bits are zero exit 255.
@pytest.mark.parametrize("code,exit_status",
                         [(13, 13), (1001, 233), (5, 5), (256, 255), (512, 255), (65536, 255),
                          (257, 1)])
def test_daemon_status_code_is_the_exit_status(host_root, sim_factory, code, exit_status):
    s = sim_factory("--fault", f"Version={code}:daemon says no")
    r = run(["version"], host_root, port=s.port)
    assert r.code == exit_status
    assert r.err == "Kavroctl version failed: daemon says no\n"


class _Ipv6Relay:
    """Listens on [::1] only and relays each connection to a port on
    127.0.0.1: a daemon that the IPv4 loopback does not reach."""

    def __init__(self, target_port):
        self.sock = socket.socket(socket.AF_INET6)
        self.sock.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        self.sock.bind(("::1", 0))
        self.sock.listen()
        self.port = self.sock.getsockname()[1]
        self.target_port = target_port
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                client, _ = self.sock.accept()
            except OSError:
                return
            upstream = socket.create_connection(("127.0.0.1", self.target_port))
            for a, b in ((client, upstream), (upstream, client)):
                threading.Thread(target=self._pipe, args=(a, b), daemon=True).start()

    @staticmethod
    def _pipe(src, dst):
        try:
            while data := src.recv(65536):
                dst.sendall(data)
            dst.shutdown(socket.SHUT_WR)
        except OSError:
            pass

    def close(self):
        self.sock.close()


def test_daemon_listening_on_ipv6_loopback_only(host_root, sim):
    try:
        relay = _Ipv6Relay(sim.port)
    except OSError:
        pytest.skip("no IPv6 loopback on this host")
    try:
        r = run(["version"], host_root, port=relay.port)
        assert (r.code, r.err) == (0, "Kavroctl version successfully.\n")
        assert [c["method"] for c in sim.calls()] == ["Ping", "Version"]
    finally:
        relay.close()
