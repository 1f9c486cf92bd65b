"""The Cockpit page (cockpit/) in a real browser: the bundle built by
scripts/cockpit.sh, served by Debian's cockpit-ws with a local cockpit-bridge
(no login on loopback; the package found through XDG_DATA_DIRS, its port
setting through XDG_CONFIG_DIRS), talking to the real simulator through the
real kavroctl and check_kavro, driven in Debian's chromium by the node
scripts in cockpit/test/browser. Here: the components, and what the daemon
received."""

import json
import os
import pathlib
import shutil
import signal
import subprocess
import time
import urllib.error
import urllib.request

import pytest

from kvenv import BUILD, REPO, Simulator, free_port, run

COCKPIT_WS = "/usr/lib/cockpit/cockpit-ws"
BROWSER_TESTS = REPO / "cockpit" / "test" / "browser"
pytestmark = pytest.mark.skipif(
    not (os.access(COCKPIT_WS, os.X_OK) and shutil.which("cockpit-bridge") and shutil.which("chromium")
         and shutil.which("npm")),
    reason="cockpit-ws, cockpit-bridge, chromium and npm come with scripts/setup.sh test")


@pytest.fixture(scope="module")
def share(tmp_path_factory):
    """A data directory holding the built package as share/cockpit/kavro."""
    share = tmp_path_factory.mktemp("xdg") / "share"
    proc = subprocess.run(["bash", str(REPO / "scripts" / "cockpit.sh"), "build",
                           str(share / "cockpit" / "kavro")],
                          capture_output=True, text=True, timeout=900)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    return share


class CockpitWs:
    """cockpit-ws on a free loopback port, its bridge running kavroctl with
    this build on PATH and the simulator's state as host root."""

    def __init__(self, workdir, share, sim, refresh_seconds=1):
        conf = workdir / "conf" / "cockpit"
        conf.mkdir(parents=True)
        # The documented setting, as an administrator writes it to
        # /etc/cockpit/kavro.override.json.
        (conf / "kavro.override.json").write_text(json.dumps(
            {"config": {"daemon_port": sim.port, "refresh_seconds": refresh_seconds}}))
        self.env = dict(os.environ, PATH=f"{BUILD}:{os.environ['PATH']}",
                        KAVRO_HOST_ROOT=str(sim.state_dir),
                        XDG_DATA_DIRS=f"{share}:/usr/share", XDG_CONFIG_DIRS=str(workdir / "conf"))
        self.log = open(workdir / "cockpit-ws.log", "w")
        for _ in range(5):  # another process may take the free port first
            self.port = free_port()
            self.proc = subprocess.Popen(
                [COCKPIT_WS, "--local-session=cockpit-bridge", "--address", "127.0.0.1",
                 "--port", str(self.port)],
                env=self.env, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
            if self._serving():
                break
            self.stop()
        else:
            raise RuntimeError("cockpit-ws did not start: " + (workdir / "cockpit-ws.log").read_text())
        self.url = f"http://127.0.0.1:{self.port}/cockpit/@localhost/kavro/index.html"

    def _serving(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.proc.poll() is None:
            try:
                urllib.request.urlopen(f"http://127.0.0.1:{self.port}/cockpit/static/login.html", timeout=2)
                return True
            except (urllib.error.URLError, ConnectionError):
                time.sleep(0.1)
        return False

    def stop(self):
        if self.proc.poll() is None:
            os.killpg(self.proc.pid, signal.SIGTERM)
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.proc.pid, signal.SIGKILL)
                self.proc.wait()


@pytest.fixture
def console(tmp_path, share):
    """Starts a simulator with the given options and cockpit-ws for it."""
    started = []

    def make(*sim_args):
        sim = Simulator(tmp_path / "sim", sim_args)
        started.append(sim)
        ws = CockpitWs(tmp_path, share, sim)
        started.append(ws)
        return sim, ws

    yield make
    for s in reversed(started):
        s.stop()


def browser_test(name, sim, ws, **extra):
    """Runs one node test file against the page; its output on failure."""
    env = dict(ws.env, KAVRO_COCKPIT_URL=ws.url, KAVRO_SIM_PORT=str(sim.port),
               **{k: str(v) for k, v in extra.items()})
    proc = subprocess.run(["node", "--test", "--test-reporter=spec", str(BROWSER_TESTS / name)],
                          env=env, capture_output=True, text=True, timeout=600,
                          stdin=subprocess.DEVNULL)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    return proc.stdout


def requests(sim, method):
    return [c["request"] for c in sim.calls(method)]


def test_person_path(console, tmp_path):
    # Initialisation and rebuilds take five seconds each: slow enough to see
    # a bar move, fast enough to wait for.
    sim, ws = console("--time-scale", "8")
    screenshot = pathlib.Path(os.environ.get("KAVRO_COCKPIT_SCREENSHOT",
                                             tmp_path / "overview-degraded.png"))
    browser_test("walk.test.mjs", sim, ws, KAVRO_COCKPIT_SCREENSHOT=screenshot)
    assert screenshot.stat().st_size > 10000

    # Cancelled dialogs sent nothing: each change reached the daemon once.
    assert [r["nvme_devs"] for r in requests(sim, "PhysicalDriveCreate")] == [
        [f"/dev/nvme{i}n1" for i in range(4)]]
    assert requests(sim, "DriveGroupCreate") == [{
        "name": "", "pd_ids": [0, 1, 2], "is_nqn": False, "mode": "DGM_RAID5", "description": "",
        "init_type": "DGIT_DEFAULT"}]
    assert [(r["dg_id"], r["size"], r["all_size"]) for r in requests(sim, "VirtualDriveCreate")] == [
        (0, str(100 * 10**9), False)]
    assert [(r["old_pd"], r["new_dev_id"]) for r in requests(sim, "PhysicalDriveReplace")] == [
        (1, "/dev/nvme4n1")]
    edits = [(r["pd_id"], r["attr"], r["val"]) for r in requests(sim, "PhysicalDriveEdit")]
    # PD1's offline mark came from kavroctl at the shell, not from the page.
    assert edits == [(1, "marker", "offline"), (2, "marker", "offline"), (2, "marker", "online"), (2, "marker", "bad"),
                     (2, "marker", "good"), (0, "locating", "start"), (0, "locating", "stop"),
                     (3, "hotspare", "global")], edits
    assert len(requests(sim, "CCStartManualTask")) == 1
    assert len(requests(sim, "CCStopCurrentTask")) == 1
    # DG0 deleted twice: refused while it had a VD, then after the VD went.
    assert len(requests(sim, "DriveGroupDelete")) == 2
    assert len(requests(sim, "VirtualDriveDelete")) == 1
    assert len(requests(sim, "PhysicalDriveDelete")) == 1
    final = run(["list", "pd", "--format", "json"], sim.state_dir, port=sim.port).json()["Result"]
    assert [(p["PdId"], p["Devpath"], p["State"]) for p in final] == [
        (0, "/dev/nvme0n1", "UNCONFIGURED_GOOD"), (1, "/dev/nvme4n1", "UNCONFIGURED_GOOD"),
        (2, "/dev/nvme2n1", "UNCONFIGURED_GOOD")]
