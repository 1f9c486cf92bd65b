"""Proxy variables in the environment (common in /etc/environment) change
nothing: every command reaches the local daemon directly, and the proxy they
name is never contacted."""

import socket
import threading

import pytest

from kvenv import ok, raw_add_pds, run

PROXY_VARIABLES = ["http_proxy", "https_proxy", "grpc_proxy", "HTTP_PROXY", "HTTPS_PROXY",
                   "all_proxy", "ALL_PROXY"]


class FakeProxy:
    """A listener on the loopback that counts the connections it accepts."""

    def __init__(self):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen()
        self.url = "http://127.0.0.1:%d" % self.sock.getsockname()[1]
        self.contacted = 0
        threading.Thread(target=self._accept, daemon=True).start()

    def _accept(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.contacted += 1
            conn.close()

    def close(self):
        self.sock.close()


@pytest.fixture
def proxy(monkeypatch):
    for name in ("no_proxy", "NO_PROXY", *PROXY_VARIABLES):
        monkeypatch.delenv(name, raising=False)
    p = FakeProxy()
    yield p
    p.close()


# Each variable alone, then all of them at once.
@pytest.mark.parametrize("names", [[n] for n in PROXY_VARIABLES] + [PROXY_VARIABLES],
                         ids=PROXY_VARIABLES + ["all"])
def test_commands_reach_the_daemon_directly(proxy, sim, host_root, names):
    raw_add_pds(sim, 2)
    sim.clear_calls()
    env = {n: proxy.url for n in names}
    r = ok(run(["list", "pd", "--format", "json"], host_root, port=sim.port, env=env))
    assert [pd["PdId"] for pd in r.json()["Result"]] == [0, 1]
    r = ok(run(["version"], host_root, port=sim.port, env=env))
    assert r.err == "Kavroctl version successfully.\n"
    # Completion asks the daemon for IDs without the daemon check's Ping.
    r = ok(run(["__completeNoDesc", "delete", "pd", "--daemon-port", str(sim.port), ""],
               host_root, env=env))
    assert r.out == "0\n1\n:4\n"
    assert [c["method"] for c in sim.calls()] == [
        "Ping", "PhysicalDriveList", "Ping", "Version", "PhysicalDriveListID"]
    assert proxy.contacted == 0
