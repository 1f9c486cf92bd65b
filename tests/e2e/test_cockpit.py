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


def deb_field(deb, name):
    return subprocess.run(["dpkg-deb", "-f", str(deb), name], capture_output=True, text=True,
                          check=True).stdout.strip()


@pytest.fixture(scope="module")
def package(tmp_path_factory):
    """cockpit-kavro as scripts/package.sh builds it, beside a kavroctl
    package whose version and maintainer it takes (a stub here: the real one
    is test_package.py's)."""
    work = tmp_path_factory.mktemp("cockpit-deb")
    stub = work / "stub"
    (stub / "DEBIAN").mkdir(parents=True)
    (stub / "DEBIAN" / "control").write_text(
        "Package: kavroctl\nVersion: 1.2.3+4+gabc-1\nArchitecture: amd64\n"
        "Maintainer: Storage team <storage@example.invalid>\nDescription: stub\n stub\n")
    client = work / "kavroctl_1.2.3+4+gabc-1_amd64.deb"
    subprocess.run(["dpkg-deb", "--build", str(stub), str(client)], check=True, capture_output=True)
    proc = subprocess.run(["bash", str(REPO / "scripts" / "cockpit.sh"), "deb", str(client),
                           str(work / "out")], capture_output=True, text=True, timeout=900)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    [deb] = (work / "out").iterdir()
    return deb


@pytest.fixture(scope="module")
def share(package, tmp_path_factory):
    """The package unpacked: its usr/share is where cockpit-ws finds it."""
    root = tmp_path_factory.mktemp("root")
    subprocess.run(["dpkg", "-x", str(package), str(root)], check=True)
    return root / "usr" / "share"


def test_package(package, share):
    assert package.name == "cockpit-kavro_1.2.3+4+gabc-1_all.deb"
    fields = {f: deb_field(package, f) for f in ("Package", "Version", "Architecture", "Depends",
                                                 "Maintainer")}
    assert fields == {"Package": "cockpit-kavro", "Version": "1.2.3+4+gabc-1",
                      "Architecture": "all", "Depends": "cockpit-bridge, kavroctl",
                      "Maintainer": "Storage team <storage@example.invalid>"}
    page = share / "cockpit" / "kavro"
    assert {p.name for p in page.iterdir()} >= {"manifest.json", "index.html", "index.js",
                                                 "index.css", "assets"}
    assert json.loads((page / "manifest.json").read_text())["config"] == {
        "daemon_port": 50056, "refresh_seconds": 3}
    html = (page / "index.html").read_text()
    # Cockpit's content security policy refuses inline scripts and anything
    # from another origin.
    assert '<script src="index.js"' in html and "<script>" not in html and "http" not in html
    assert (share / "doc" / "cockpit-kavro" / "copyright").is_file()
    listing = subprocess.run(["dpkg-deb", "-c", str(package)], capture_output=True, text=True,
                             check=True).stdout
    assert all(" root/root " in line for line in listing.splitlines()), listing
    if shutil.which("lintian"):
        proc = subprocess.run(["lintian", "--fail-on", "warning", str(package)],
                              capture_output=True, text=True, timeout=300)
        assert proc.returncode == 0, proc.stdout + proc.stderr


def test_page_unit_tests():
    """The JavaScript that shapes records (cockpit/test/unit, node's runner)."""
    proc = subprocess.run(["npm", "test"], cwd=REPO / "cockpit", capture_output=True, text=True,
                          timeout=300, stdin=subprocess.DEVNULL)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    assert "# fail 0" in proc.stdout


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


def test_full_host_and_100000_events(console, tmp_path):
    # Frozen time: four initialising DGs, their bars at 0%.
    sim, ws = console("--drives", "32", "--seed-events", "100000", "--time-scale", "0")
    root = sim.state_dir
    devices = [f"/dev/nvme{i}n1" for i in range(32)]
    assert run(["create", "pd", "-q", *devices], root, port=sim.port).code == 0
    for dg in range(4):
        ids = ",".join(str(8 * dg + i) for i in range(8))
        assert run(["create", "dg", "-q", "RAID6", ids], root, port=sim.port).code == 0
        assert run(["create", "vd", str(dg), "1T"], root, port=sim.port).code == 0
    results = tmp_path / "results.json"
    browser_test("scale.test.mjs", sim, ws, KAVRO_COCKPIT_RESULTS=results)
    figures = json.loads(results.read_text())
    print("cockpit page at 32 PDs, 4 DGs, 100,000 events:", json.dumps(figures))
    # Paging is the page's: one EventList per filter, none per page.
    assert len(sim.calls("EventList")) == 3
