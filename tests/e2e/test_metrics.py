"""kavro-metrics and check_kavro against the real simulator: the exposition
text in every state (checked by promtool), the file for the node exporter's
textfile collector served by a real prometheus-node-exporter, the check's
status lines and exit statuses, the alert rules' own unit tests, and what
the tools do when kavroctl, the daemon or one of its calls fails."""

import collections
import functools
import os
import pathlib
import pwd
import re
import shutil
import stat
import subprocess
import tempfile
import time
import urllib.request

import pytest

from kvenv import BUILD, REPO, Simulator, free_port, requests, run, without_daemon

KAVRO_METRICS = BUILD / "kavro-metrics"
CHECK_KAVRO = BUILD / "check_kavro"
PROMTOOL = shutil.which("promtool")
NODE_EXPORTER = shutil.which("prometheus-node-exporter")
needs_promtool = pytest.mark.skipif(
    PROMTOOL is None, reason="promtool (Debian package prometheus) is not installed")

NQN = "nqn.2023-04.com.vantrel:nvm-subsys-sn-KSIM{:06d}"
FAST = ("--time-scale", "1000000")  # every initialisation or rebuild done by the next call
FROZEN = ("--time-scale", "0")      # nothing moves


@pytest.fixture
def root(host_root):
    """A host tree with the event catalogue, which `list event` needs."""
    catalogue = host_root / "opt/vantrel/l10n"
    catalogue.mkdir(parents=True)
    shutil.copy(REPO / "sim/l10n/en-us.json", catalogue / "en-us.json")
    return host_root


def tool(program, root, *args, port=None, env=None, no_daemon=False):
    argv = [str(program), *args]
    if port is not None:
        argv += ["--daemon-port", str(port)]
    if no_daemon:
        argv = without_daemon(argv)
    full_env = dict(os.environ, KAVRO_HOST_ROOT=str(root), **(env or {}))
    return subprocess.run(argv, capture_output=True, text=True, env=full_env, timeout=60,
                          stdin=subprocess.DEVNULL)


def kv(sim, root, *args):
    r = run(list(args), root, port=sim.port)
    assert r.code == 0, r


def series(text):
    """The samples of an exposition text: {'name{a="1",b="2"}': value}."""
    out = {}
    for line in text.splitlines():
        if line and not line.startswith("#"):
            key, value = line.rsplit(" ", 1)
            out[key] = float(value)
    return out


def promtool_check(text):
    proc = subprocess.run([PROMTOOL, "check", "metrics"], input=text, capture_output=True,
                          text=True, timeout=30)
    # promtool names any lint problem on its output, even when it exits 0.
    assert proc.returncode == 0 and proc.stdout + proc.stderr == "", proc.stdout + proc.stderr


def smart(root, sim, pd_id):
    """The SMART rows of a PD as kavroctl describes them: {label: value text}."""
    r = run(["describe", "pd", str(pd_id), "--format", "json"], root, port=sim.port)
    assert r.code == 0, r
    return {row["k"]: row["v"] for row in r.json()["Result"]["SMARTLog"]}


def smart_of(root, sim, n):
    """(percentage used, temperature) of PD0 .. PD<n-1>."""
    out = []
    for i in range(n):
        rows = smart(root, sim, i)
        out.append((int(rows["Percentage Used"].rstrip("%")),
                    int(rows["Composite Temperature"].split("\u00b0")[0])))
    return out


def pds(n):
    return ["create", "pd", "-q", *[NQN.format(i) for i in range(n)]]


# Each state: simulator options, the kavroctl commands that lead there, the
# series that must be 1, and check_kavro's exit status and text before the
# performance data.
STATES = {
    "empty": ((), [], {}, 0, "KAVRO OK - 0 DGs and 0 PDs healthy"),
    "optimal": (FAST, [pds(4), ["create", "dg", "-q", "RAID5", "0-2"], ["create", "vd", "0", "100G"]],
                {'kavro_drive_group_state{dg_id="0",state="OPTIMAL"}': 1,
                 'kavro_physical_drive_state{pd_id="3",state="UNCONFIGURED_GOOD"}': 1,
                 'kavro_virtual_drive_info{dg_id="0",vd_id="0",device="/dev/kvd0n0"}': 1,
                 'kavro_virtual_drive_size_bytes{dg_id="0",vd_id="0"}': 100000002048},
                0, "KAVRO OK - 1 DG and 4 PDs healthy"),
    "initialising": (FROZEN, [pds(3), ["create", "dg", "-q", "RAID5", "0-2"]],
                     {'kavro_drive_group_state{dg_id="0",state="INIT"}': 1,
                      'kavro_drive_group_sync_progress_ratio{dg_id="0"}': 0},
                     0, "KAVRO OK - 1 DG and 3 PDs healthy (DG0 INIT 0.00%)"),
    "check found errors": (FAST, [pds(3), ["create", "dg", "-q", "-f", "RAID5", "0-2"],
                                  ["start", "cc", "manual_task", "0"]],
                           {'kavro_drive_group_state{dg_id="0",state="OPTIMAL"}': 1,
                            'kavro_drive_group_consistency_check_found_errors{dg_id="0"}': 1},
                           1, "KAVRO WARNING - DG0 OPTIMAL (consistency check found errors)"),
    "partially degraded": (FAST, [pds(4), ["create", "dg", "-q", "RAID6", "0-3"],
                                  ["edit", "pd", "0", "marker", "offline"]],
                           {'kavro_drive_group_state{dg_id="0",state="PARTIALLY_DEGRADED"}': 1,
                            'kavro_physical_drive_state{pd_id="0",state="OFFLINE"}': 1},
                           1, "KAVRO WARNING - DG0 PARTIALLY_DEGRADED, PD0 OFFLINE"),
    "degraded": (FAST, [pds(4), ["create", "dg", "-q", "RAID5", "0-2"],
                        ["edit", "pd", "1", "marker", "offline"]],
                 {'kavro_drive_group_state{dg_id="0",state="DEGRADED"}': 1,
                  'kavro_physical_drive_state{pd_id="1",state="OFFLINE"}': 1},
                 2, "KAVRO CRITICAL - DG0 DEGRADED, PD1 OFFLINE"),
    "rebuilding": (FROZEN, [pds(3), ["create", "dg", "-q", "-f", "RAID5", "0-2"],
                            ["edit", "pd", "1", "marker", "offline"],
                            ["edit", "pd", "1", "marker", "online"]],
                   {'kavro_drive_group_state{dg_id="0",state="RECOVERY"}': 1,
                    'kavro_physical_drive_state{pd_id="1",state="REBUILD"}': 1,
                    'kavro_physical_drive_rebuild_status{pd_id="1",status="in-progress"}': 1,
                    'kavro_physical_drive_rebuild_progress_ratio{pd_id="1"}': 0},
                   1, "KAVRO WARNING - DG0 RECOVERY, PD1 REBUILD 0.00% in-progress"),
    "failed": (FAST, [pds(3), ["create", "dg", "-q", "RAID5", "0-2"],
                      ["edit", "pd", "0", "marker", "offline"],
                      ["edit", "pd", "1", "marker", "offline"]],
               {'kavro_drive_group_state{dg_id="0",state="FAILED"}': 1},
               2, "KAVRO CRITICAL - DG0 FAILED, PD0 OFFLINE, PD1 OFFLINE"),
    "bad free drive": (FAST, [pds(4), ["create", "dg", "-q", "RAID5", "0-2"],
                              ["edit", "pd", "3", "marker", "bad"]],
                       {'kavro_physical_drive_state{pd_id="3",state="UNCONFIGURED_BAD"}': 1},
                       1, "KAVRO WARNING - PD3 UNCONFIGURED_BAD, PD3 critical warning 0x04"),
}


@pytest.fixture(params=list(STATES), ids=lambda s: s.replace(" ", "_"))
def state(request, sim_factory, root):
    sim_args, commands, want_series, want_code, want_text = STATES[request.param]
    sim = sim_factory(*sim_args)
    for command in commands:
        kv(sim, root, *command)
    return sim, want_series, want_code, want_text


def state_sets(samples, family, id_label):
    """{id: [states whose series is 1]} of a state-set family."""
    ones = collections.defaultdict(list)
    for key, value in samples.items():
        m = re.fullmatch(family + r'\{' + id_label + r'="(\d+)",\w+="([^"]+)"\}', key)
        if m:
            ones[m[1]] += [m[2]] if value == 1 else []
    return ones


@needs_promtool
def test_metrics_in_each_state(state, root):
    sim, want_series, _, _ = state
    r = tool(KAVRO_METRICS, root, port=sim.port)
    assert r.returncode == 0 and r.stderr == "", r
    promtool_check(r.stdout)
    samples = series(r.stdout)
    assert samples["kavro_up"] == 1
    for key, value in want_series.items():
        assert samples.get(key) == value, key
    # Exactly one state of each PD and DG is in effect.
    for family, label in [("kavro_physical_drive_state", "pd_id"),
                          ("kavro_drive_group_state", "dg_id")]:
        for ident, ones in state_sets(samples, family, label).items():
            assert len(ones) == 1, (family, ident, ones)
    assert all(samples[f'kavro_collector_success{{collector="{c}"}}'] == 1
               for c in ["physical_drive", "drive_group", "virtual_drive", "consistency_check",
                         "event", "physical_drive_health"])
    assert 0 < samples["kavro_collector_duration_seconds"] < 60
    # The daemon was asked on the port given, and only asked.
    methods = {c["method"] for c in sim.calls()}
    assert {"PhysicalDriveList", "DriveGroupList", "VirtualDriveList", "CCDescribe",
            "EventList"} <= methods
    # One describe per PD, for its SMART log.
    pd_count = len({k for k in samples if k.startswith("kavro_physical_drive_info{")})
    assert sorted(int(r["pd_id"]) for r in requests(sim, "PhysicalDriveDescribe")) == \
        list(range(pd_count))


def test_check_in_each_state(state, root):
    sim, _, want_code, want_text = state
    r = tool(CHECK_KAVRO, root, port=sim.port)
    assert r.stderr == ""
    text, perfdata = r.stdout.rstrip("\n").split(" | ")
    assert (r.returncode, text) == (want_code, want_text), r
    assert r.stdout.count("\n") == 1
    assert re.fullmatch(r"(\S+=[\d.]+%?(;;;0(;100)?)? ?)+", perfdata), perfdata


def test_check_performance_data(sim_factory, root):
    sim = sim_factory(*FROZEN)
    for command in [pds(4), ["create", "dg", "-q", "-f", "RAID5", "0-2"],
                    ["edit", "pd", "1", "marker", "offline"], ["edit", "pd", "1", "marker", "online"],
                    ["edit", "pd", "3", "marker", "bad"]]:
        kv(sim, root, *command)
    r = tool(CHECK_KAVRO, root, port=sim.port)
    assert r.stdout == (
        "KAVRO WARNING - DG0 RECOVERY, PD1 REBUILD 0.00% in-progress, PD3 UNCONFIGURED_BAD,"
        " PD3 critical warning 0x04 | dgs=1;;;0 dgs_warning=1;;;0 dgs_critical=0;;;0 dgs_unknown=0;;;0 pds=4;;;0"
        " pds_warning=2;;;0 pds_unknown=0;;;0 pd1_rebuild=0.00%;;;0;100"
        + "".join(f" pd{i}_wear={w}%;;;0 pd{i}_temperature={t}"
                  for i, (w, t) in enumerate(smart_of(root, sim, 4))) + "\n")
    assert r.returncode == 1


@needs_promtool
def test_daemon_down_is_up_zero_and_critical(root, tmp_path):
    # Nothing listens on the port and no daemon process is visible.
    port = free_port()
    r = tool(KAVRO_METRICS, root, port=port, no_daemon=True)
    assert r.returncode == 0, r
    promtool_check(r.stdout)
    assert set(series(r.stdout)) == {"kavro_up", f'kavro_build_info{{version="{client_version()}"}}',
                                     "kavro_collector_duration_seconds"}
    assert series(r.stdout)["kavro_up"] == 0
    assert r.stderr == "kavro-metrics: KAVRO service is not running\n"

    out = tmp_path / "kavro.prom"
    r = tool(KAVRO_METRICS, root, "-o", str(out), port=port, no_daemon=True)
    assert r.returncode == 0 and series(out.read_text())["kavro_up"] == 0

    r = tool(CHECK_KAVRO, root, port=port, no_daemon=True)
    assert (r.returncode, r.stdout) == (2, "KAVRO CRITICAL - KAVRO service is not running\n")


def test_rebuild_progress_is_the_ratio_kavroctl_shows(sim_factory, root):
    # At the lowest speed a rebuild of the simulated drives takes two minutes.
    sim = sim_factory()
    for command in [pds(3), ["create", "dg", "-q", "-f", "RAID5", "0-2"],
                    ["edit", "dg", "0", "rebuild_speed", "low"],
                    ["edit", "pd", "1", "marker", "offline"], ["edit", "pd", "1", "marker", "online"]]:
        kv(sim, root, *command)
    time.sleep(0.5)

    def shown():
        r = run(["list", "pd", "--format", "json"], root, port=sim.port)
        return float(r.json()["Result"][1]["Progress"].rstrip("%")) / 100

    before = shown()
    ratio = series(tool(KAVRO_METRICS, root, port=sim.port).stdout)[
        'kavro_physical_drive_rebuild_progress_ratio{pd_id="1"}']
    after = shown()
    assert 0 < before <= ratio <= after < 1


def test_event_log_counted_by_severity(sim_factory, root):
    sim = sim_factory("--seed-events", "3000", *FAST)
    r = run(["list", "event", "--format", "json", "--start-time", "1970-01-01 00:00:00"], root,
            port=sim.port)
    want = collections.Counter(e["Severity"] for e in r.json()["Result"])
    assert len(want) == 5  # the seeded log holds every severity
    samples = series(tool(KAVRO_METRICS, root, port=sim.port).stdout)
    got = {s: samples[f'kavro_event_log_entries{{severity="{s}"}}']
           for s in ["INFO", "WARNING", "ERROR", "CRITICAL", "FATAL", "UNKNOWN"]}
    assert got == {**{s: 0 for s in got}, **want}
    # The whole log, not the client's default window of a year.
    assert [c["request"] for c in sim.calls("EventList")][-1].get("starttime", 0) in (0, "0")


def test_a_failing_call_leaves_its_part_out(sim_factory, root):
    sim = sim_factory("--fault", "DriveGroupList=14:backend-busy")
    kv(sim, root, *pds(2))
    r = tool(KAVRO_METRICS, root, port=sim.port)
    assert r.returncode == 0
    assert r.stderr == "kavro-metrics: list drive_group: backend-busy (code 14)\n"
    samples = series(r.stdout)
    assert samples["kavro_up"] == 1
    assert samples['kavro_collector_success{collector="drive_group"}'] == 0
    assert samples['kavro_collector_success{collector="physical_drive"}'] == 1
    assert not any(k.startswith("kavro_drive_group_") for k in samples)
    assert samples['kavro_physical_drive_state{pd_id="1",state="UNCONFIGURED_GOOD"}'] == 1

    r = tool(CHECK_KAVRO, root, port=sim.port)
    assert (r.returncode, r.stdout) == (3, "KAVRO UNKNOWN - list drive_group: backend-busy (code 14)\n")


def test_output_file_replaced_atomically_and_readable(sim_factory, root, tmp_path):
    sim = sim_factory()
    out = tmp_path / "textfile" / "kavro.prom"
    out.parent.mkdir()
    out.write_text("old\n")
    out.chmod(0o600)
    r = tool(KAVRO_METRICS, root, "-o", str(out), port=sim.port)
    assert (r.returncode, r.stdout, r.stderr) == (0, "", "")
    assert stat.S_IMODE(out.stat().st_mode) == 0o644
    assert series(out.read_text())["kavro_up"] == 1
    assert [p.name for p in out.parent.iterdir()] == ["kavro.prom"]  # no temporary left

    missing = tmp_path / "no-such-dir" / "kavro.prom"
    r = tool(KAVRO_METRICS, root, "-o", str(missing), port=sim.port)
    assert r.returncode == 1 and r.stderr.startswith("kavro-metrics: ") and str(missing) in r.stderr
    assert not missing.parent.exists()


@pytest.mark.parametrize("args,message", [
    (["--bogus"], 'unknown argument "--bogus"'),
    (["--daemon-port", "x"], 'invalid --daemon-port "x": a port from 1 to 65535'),
    (["-o"], "-o needs a value"),
])
def test_usage_errors(root, args, message):
    r = tool(KAVRO_METRICS, root, *args)
    assert r.returncode == 2 and r.stdout == ""
    assert r.stderr.startswith("Usage: kavro-metrics") and r.stderr.endswith(
        f"kavro-metrics: {message}\n")


@pytest.mark.parametrize("args,message", [
    (["-o", "f"], 'unknown argument "-o"'),
    (["--daemon-port=70000"], 'invalid --daemon-port "70000": a port from 1 to 65535'),
])
def test_check_usage_errors_are_unknown(root, args, message):
    r = tool(CHECK_KAVRO, root, *args)
    assert (r.returncode, r.stdout) == (3, f"KAVRO UNKNOWN - {message}; see --help\n")


def copy_tools(directory):
    directory.mkdir()
    for program in (KAVRO_METRICS, CHECK_KAVRO):
        shutil.copy(program, directory / program.name)
    return directory


def test_kavroctl_next_to_the_tools_comes_first(root, tmp_path, sim_factory):
    sim = sim_factory()
    tools = copy_tools(tmp_path / "bin")
    fake = tools / "kavroctl"
    fake.write_text("#!/bin/sh\n"
                    "echo '{\"ErrorCode\": 9, \"ErrorMessage\": \"KAVRO service is not running\","
                    " \"Result\": null}'\nexit 9\n")
    fake.chmod(0o755)
    # The real client on PATH would find the running simulator.
    env = {"PATH": f"{BUILD}:{os.environ['PATH']}"}
    r = tool(tools / "kavro-metrics", root, port=sim.port, env=env)
    assert series(r.stdout)["kavro_up"] == 0, r
    r = tool(tools / "check_kavro", root, port=sim.port, env=env)
    assert r.returncode == 2, r

    fake.write_text("#!/bin/sh\necho 'Unknown command'\n")
    r = tool(tools / "kavro-metrics", root, port=sim.port, env=env)
    assert (r.returncode, r.stdout) == (1, "")
    assert r.stderr == ("kavro-metrics: list physical_drive: kavroctl printed no JSON record"
                        " (exit status 0)\n")
    r = tool(tools / "check_kavro", root, port=sim.port, env=env)
    assert (r.returncode, r.stdout) == (3, "KAVRO UNKNOWN - list physical_drive: kavroctl printed"
                                           " no JSON record (exit status 0)\n")

    fake.unlink()
    r = tool(tools / "kavro-metrics", root, port=sim.port, env=env)
    assert series(r.stdout)["kavro_up"] == 1, r  # then the one on PATH

    r = tool(tools / "kavro-metrics", root, port=sim.port, env={"PATH": str(tmp_path)})
    assert (r.returncode, r.stderr) == (
        1, "kavro-metrics: kavroctl not found next to this program or on PATH\n")
    r = tool(tools / "check_kavro", root, port=sim.port, env={"PATH": str(tmp_path)})
    assert (r.returncode, r.stdout) == (
        3, "KAVRO UNKNOWN - kavroctl not found next to this program or on PATH\n")


@pytest.mark.skipif(NODE_EXPORTER is None,
                    reason="prometheus-node-exporter is not installed")
def test_node_exporter_serves_the_degraded_state(sim_factory, root, tmp_path):
    sim = sim_factory(*FAST)
    for command in [pds(3), ["create", "dg", "-q", "RAID5", "0-2"],
                    ["edit", "pd", "1", "marker", "offline"]]:
        kv(sim, root, *command)
    textfile = tmp_path / "textfile"
    textfile.mkdir()
    r = tool(KAVRO_METRICS, root, "-o", str(textfile / "kavro.prom"), port=sim.port)
    assert r.returncode == 0, r

    port = free_port()
    log = open(tmp_path / "node-exporter.log", "w")
    exporter = subprocess.Popen(
        [NODE_EXPORTER, f"--web.listen-address=127.0.0.1:{port}", "--collector.disable-defaults",
         "--collector.textfile", f"--collector.textfile.directory={textfile}"],
        stdout=log, stderr=subprocess.STDOUT)
    try:
        deadline = time.monotonic() + 15
        while True:
            try:
                with urllib.request.urlopen(f"http://127.0.0.1:{port}/metrics", timeout=5) as resp:
                    text = resp.read().decode()
                break
            except OSError:
                assert exporter.poll() is None and time.monotonic() < deadline, \
                    (tmp_path / "node-exporter.log").read_text()
                time.sleep(0.1)
    finally:
        exporter.terminate()
        exporter.wait(timeout=10)
        log.close()
    samples = series(text)
    assert samples["node_textfile_scrape_error"] == 0
    assert samples["kavro_up"] == 1
    assert samples['kavro_drive_group_state{dg_id="0",state="DEGRADED"}'] == 1
    assert samples['kavro_drive_group_state{dg_id="0",state="OPTIMAL"}'] == 0
    assert samples['kavro_physical_drive_state{pd_id="1",state="OFFLINE"}'] == 1
    assert "# HELP kavro_drive_group_state State of a drive group" in text
    assert any(k.startswith("node_textfile_mtime_seconds{") and "kavro.prom" in k
               for k in samples)


@needs_promtool
@pytest.mark.parametrize("rules", sorted((REPO / "monitoring").glob("*.rules.yml")),
                         ids=lambda p: p.name)
def test_alert_rules(rules):
    check = subprocess.run([PROMTOOL, "check", "rules", str(rules)], capture_output=True,
                           text=True, timeout=60)
    assert check.returncode == 0, check.stdout + check.stderr
    tests = rules.with_name(rules.name.replace(".rules.yml", ".rules.test.yml"))
    assert tests.is_file(), f"{rules.name} has no unit tests"
    proc = subprocess.run([PROMTOOL, "test", "rules", tests.name], cwd=rules.parent,
                          capture_output=True, text=True, timeout=60)
    assert proc.returncode == 0, proc.stdout + proc.stderr


# A daemon that answers the liveness check but lets a list call hang.
STALLED = ("--fault", "PhysicalDriveList=delay:120000")


def kavroctl_children(port):
    """kavroctl processes still running against the simulator on port."""
    found = []
    for entry in pathlib.Path("/proc").iterdir():
        try:
            argv = (entry / "cmdline").read_bytes().split(b"\0")
        except OSError:
            continue
        if argv and argv[0].endswith(b"kavroctl") and str(port).encode() in argv:
            found.append(int(entry.name))
    return found


@pytest.mark.parametrize("args,timeout,bound", [(["-t", "5"], 5, 8), ([], 10, 30)],
                         ids=["t5", "default"])
def test_check_times_out_on_a_stalled_daemon(sim_factory, root, args, timeout, bound):
    sim = sim_factory(*STALLED)
    start = time.monotonic()
    r = tool(CHECK_KAVRO, root, *args, port=sim.port)
    took = time.monotonic() - start
    assert (r.returncode, r.stdout) == (
        2, f"KAVRO CRITICAL - timed out after {timeout} s: kavroctl list physical_drive did not"
           " finish\n"), r
    assert timeout <= took < bound
    # The hung client went with the check.
    assert kavroctl_children(sim.port) == []


@needs_promtool
def test_metrics_write_up_zero_on_a_stalled_daemon(sim_factory, root, tmp_path):
    sim = sim_factory(*STALLED)
    out = tmp_path / "kavro.prom"
    start = time.monotonic()
    r = tool(KAVRO_METRICS, root, "-o", str(out), "--timeout=3", port=sim.port)
    assert time.monotonic() - start < 6
    assert (r.returncode, r.stderr) == (
        0, "kavro-metrics: timed out after 3 s: kavroctl list physical_drive did not finish\n")
    text = out.read_text()
    promtool_check(text)
    assert set(series(text)) == {"kavro_up", "kavro_build_info{version=\"%s\"}" % client_version(),
                                 "kavro_collector_duration_seconds"}
    assert series(text)["kavro_up"] == 0
    assert kavroctl_children(sim.port) == []
    # Its default stays below the unit's own time-out, which would kill it
    # before it wrote anything.
    unit = (REPO / "packaging/monitoring/kavro-metrics.service").read_text()
    unit_timeout = int(re.search(r"^TimeoutStartSec=(\d+)$", unit, re.M)[1])
    default = int(re.search(r"--timeout SECONDS.*\(default (\d+)\)",
                            tool(KAVRO_METRICS, root, "--help").stdout)[1])
    assert default + 5 < unit_timeout


@functools.cache
def client_version():
    """The version kavroctl reports, asked of a simulator of its own."""
    s = Simulator(pathlib.Path(tempfile.mkdtemp(prefix="kavro-version-")))
    try:
        r = run(["version", "--format", "json"], s.state_dir, port=s.port)
    finally:
        s.stop()
        shutil.rmtree(s.workdir, ignore_errors=True)
    return r.json()["Result"]["KavroCtlVersion"]


@pytest.mark.parametrize("flag", ["-V", "--version"])
def test_version(root, flag):
    version = client_version()
    r = tool(CHECK_KAVRO, root, flag)
    assert (r.returncode, r.stdout, r.stderr) == (3, f"check_kavro {version}\n", "")
    r = tool(KAVRO_METRICS, root, flag)
    assert (r.returncode, r.stdout, r.stderr) == (0, f"kavro-metrics {version}\n", "")


def test_check_thresholds_for_wear_and_temperature(sim_factory, root):
    sim = sim_factory(*FAST)
    kv(sim, root, *pds(3))
    (wear0, temp0), (wear1, temp1), (wear2, temp2) = smart_of(root, sim, 3)
    counts = ("dgs=0;;;0 dgs_warning=0;;;0 dgs_critical=0;;;0 dgs_unknown=0;;;0 pds=3;;;0"
              " pds_warning=0;;;0 pds_unknown=0;;;0")
    # Wear warns at PD0's own value less one; temperature is critical above the
    # coolest drive's.
    coolest = min(temp0, temp1, temp2)
    warn, crit = f"{wear0 - 1},", f",{coolest}"
    r = tool(CHECK_KAVRO, root, "-w", warn, "-c", crit, port=sim.port)
    problems = [(2, f"PD{i} temperature {t} C") for i, t in enumerate((temp0, temp1, temp2))
                if t > coolest]
    problems += [(1, f"PD{i} wear {w}%") for i, w in enumerate((wear0, wear1, wear2))
                 if w > wear0 - 1]
    problems.sort(key=lambda p: -p[0])
    perf = "".join(f" pd{i}_wear={w}%;{wear0 - 1};;0 pd{i}_temperature={t};;{coolest}"
                   for i, (w, t) in enumerate([(wear0, temp0), (wear1, temp1), (wear2, temp2)]))
    status = max(p[0] for p in problems)
    assert r.returncode == status
    assert r.stdout == (f"KAVRO {['OK', 'WARNING', 'CRITICAL'][status]} - "
                        + ", ".join(p[1] for p in problems) + f" | {counts}{perf}\n")

    r = tool(CHECK_KAVRO, root, "-w", "100,100", "-c", "101,101", port=sim.port)
    assert r.returncode == 0 and r.stdout.startswith("KAVRO OK - 0 DGs and 3 PDs healthy | "), r

    r = tool(CHECK_KAVRO, root, "-w", "80,x", port=sim.port)
    assert (r.returncode, r.stdout) == (
        3, 'KAVRO UNKNOWN - invalid threshold "x": a number or a range such as 10:, ~:10, 10:20'
           " or @10:20; see --help\n")


@needs_promtool
def test_smart_series_are_the_logs_in_base_units(sim_factory, root):
    sim = sim_factory(*FAST)
    for command in [pds(3), ["create", "dg", "-q", "RAID1", "0-1"],
                    ["edit", "pd", "1", "marker", "bad"]]:
        kv(sim, root, *command)
    r = tool(KAVRO_METRICS, root, port=sim.port)
    assert r.returncode == 0 and r.stderr == "", r
    promtool_check(r.stdout)
    samples = series(r.stdout)
    for pd in range(3):
        rows = smart(root, sim, pd)

        def number(label):
            return int(re.match(r"\d+", rows[label])[0])

        want = {
            "critical_warning": number("Critical Warning"),
            "temperature_celsius": number("Composite Temperature"),
            "available_spare_ratio": number("Available Spare") / 100,
            "available_spare_threshold_ratio": number("Available Spare Threshold") / 100,
            "percentage_used_ratio": number("Percentage Used") / 100,
            "media_errors_total": number("Media and Data Integrity Errors"),
            "error_log_entries_total": number("Number of Error Information Log Entries"),
            "power_cycles_total": number("Power Cycles"),
            "power_on_seconds_total": number("Power On Hours") * 3600,
            "controller_busy_seconds_total": number("Controller Busy Time") * 60,
            "read_bytes_total": number("Data Units Read") * 512000,
            "written_bytes_total": number("Data Units Written") * 512000,
            "host_read_commands_total": number("Host Read Commands"),
            "host_write_commands_total": number("Host Write Commands"),
        }
        for name, value in want.items():
            got = samples[f'kavro_physical_drive_{name}{{pd_id="{pd}"}}']
            assert got == pytest.approx(value, rel=1e-15), (pd, name)
    # The bad drive says so in its log; the first drive's counter passes 2^64.
    assert samples['kavro_physical_drive_critical_warning{pd_id="1"}'] == 4
    assert samples['kavro_physical_drive_media_errors_total{pd_id="1"}'] > 0
    assert samples['kavro_physical_drive_read_bytes_total{pd_id="0"}'] > 2**64 * 512000
    text = r.stdout
    assert "# TYPE kavro_physical_drive_media_errors_total counter" in text
    assert "# TYPE kavro_physical_drive_temperature_celsius gauge" in text


def test_a_failing_describe_leaves_health_out(sim_factory, root):
    sim = sim_factory("--fault", "PhysicalDriveDescribe=13:smart-read-failed")
    kv(sim, root, *pds(1))
    r = tool(KAVRO_METRICS, root, port=sim.port)
    assert r.stderr == "kavro-metrics: describe physical_drive 0: smart-read-failed (code 13)\n"
    samples = series(r.stdout)
    assert samples['kavro_collector_success{collector="physical_drive_health"}'] == 0
    assert samples['kavro_collector_success{collector="physical_drive"}'] == 1
    assert not any("temperature" in k for k in samples)
    r = tool(CHECK_KAVRO, root, port=sim.port)
    assert (r.returncode, r.stdout.split(" | ")[0]) == (
        3, "KAVRO UNKNOWN - describe physical_drive 0: smart-read-failed (code 13)")


def test_output_is_written_without_following_links(sim_factory, root, tmp_path):
    sim = sim_factory()
    # Another account swapped the textfile directory for a link to a
    # directory of its choice, or planted a link as the file.
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    parent = tmp_path / "prometheus"
    parent.mkdir()
    (parent / "node-exporter").symlink_to(elsewhere)
    out = parent / "node-exporter" / "kavro.prom"
    r = tool(KAVRO_METRICS, root, "-o", str(out), port=sim.port)
    assert (r.returncode, r.stderr) == (
        1, f"kavro-metrics: open {out}: {parent / 'node-exporter'} is a symbolic link, which is"
           " not followed\n")
    assert list(elsewhere.iterdir()) == []

    textfile = tmp_path / "textfile"
    textfile.mkdir()
    target = tmp_path / "target"
    target.write_text("keep\n")
    (textfile / "kavro.prom").symlink_to(target)
    r = tool(KAVRO_METRICS, root, "-o", str(textfile / "kavro.prom"), port=sim.port)
    assert (r.returncode, r.stderr) == (
        1, f"kavro-metrics: {textfile / 'kavro.prom'} is a symbolic link, not a regular file\n")
    assert target.read_text() == "keep\n"


def test_example_command_definitions_run(sim_factory, root):
    """The Nagios command with its service's arguments, and the NRPE line, of
    the shipped example run the check as written (pointed at the test's
    simulator)."""
    sim = sim_factory(*FAST)
    kv(sim, root, *pds(2))
    example = (REPO / "monitoring/check_kavro.cfg").read_text()
    command_line = re.search(r"^\s*command_line\s+(.*)$", example, re.M)[1]
    check_command = re.search(r"^\s*check_command\s+(check_kavro!.*)$", example, re.M)[1]
    nrpe = re.search(r"^#\s*command\[check_kavro\]=(.*)$", example, re.M)[1]
    line = command_line.replace("$USER1$", str(BUILD))
    for i, arg in enumerate(check_command.split("!")[1:], start=1):
        line = line.replace(f"${'ARG'}{i}$", arg)
    assert "$" not in line, line
    for argv in (line.split(), nrpe.replace("/usr/lib/nagios/plugins", str(BUILD)).split()):
        assert argv[0] == str(CHECK_KAVRO)
        r = tool(CHECK_KAVRO, root, *argv[1:], port=sim.port)
        assert (r.returncode, r.stderr) == (0, ""), (argv, r)
        assert r.stdout.startswith("KAVRO OK - 0 DGs and 2 PDs healthy | ")
        assert ";80;90;0 " in r.stdout and re.search(r"pd1_temperature=\d+;60;70\n$", r.stdout)


SETPRIV = shutil.which("setpriv")


@pytest.fixture
def shared_root():
    """A host tree every account may read (pytest's own directories are
    root's alone), with the event catalogue; removed afterwards."""
    base = pathlib.Path(tempfile.mkdtemp(prefix="kavro-nobody-"))
    base.chmod(0o755)
    root = base / "host"
    (root / "opt/vantrel/l10n").mkdir(parents=True)
    shutil.copy(REPO / "sim/l10n/en-us.json", root / "opt/vantrel/l10n/en-us.json")
    for d in [root, *root.rglob("*")]:
        d.chmod(0o755 if d.is_dir() else 0o644)
    yield root
    shutil.rmtree(base)


@pytest.mark.skipif(SETPRIV is None or os.geteuid() != 0,
                    reason="needs root and setpriv to run the tools as nobody")
def test_real_answers_as_nobody(sim_factory, shared_root):
    """Nagios and Icinga run checks as their own user: the tools need no
    privilege for the full answer."""
    sim = sim_factory(*FAST)
    for command in [pds(4), ["create", "dg", "-q", "RAID5", "0-2"],
                    ["edit", "pd", "1", "marker", "offline"]]:
        kv(sim, shared_root, *command)
    as_root = {program: tool(program, shared_root, port=sim.port)
               for program in (CHECK_KAVRO, KAVRO_METRICS)}
    nobody = [SETPRIV, "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"]
    outputs = pathlib.Path(tempfile.mkdtemp(prefix="kavro-nobody-out-"))
    try:
        outputs.chmod(0o777)
        prom = outputs / "kavro.prom"
        env = dict(os.environ, KAVRO_HOST_ROOT=str(shared_root))
        check = subprocess.run([*nobody, str(CHECK_KAVRO), "--daemon-port", str(sim.port)],
                               capture_output=True, text=True, env=env, timeout=60)
        metrics = subprocess.run([*nobody, str(KAVRO_METRICS), "-o", str(prom),
                                  "--daemon-port", str(sim.port)],
                                 capture_output=True, text=True, env=env, timeout=60)
        assert (check.returncode, check.stdout, check.stderr) == (
            2, as_root[CHECK_KAVRO].stdout, ""), check
        assert check.stdout.startswith("KAVRO CRITICAL - DG0 DEGRADED, PD1 OFFLINE | ")
        assert (metrics.returncode, metrics.stderr) == (0, ""), metrics
        samples = series(prom.read_text())
        assert prom.stat().st_uid == pwd.getpwnam("nobody").pw_uid
    finally:
        shutil.rmtree(outputs)
    # Every part read, the same state root sees (the duration aside).
    assert samples["kavro_up"] == 1
    assert all(v == 1 for k, v in samples.items() if k.startswith("kavro_collector_success"))
    want = series(as_root[KAVRO_METRICS].stdout)
    for key in ("kavro_collector_duration_seconds",):
        samples.pop(key), want.pop(key)
    assert samples == want
