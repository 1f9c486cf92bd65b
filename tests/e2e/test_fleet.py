"""scripts/fleet.sh with three hosts: the collection converges them over SSH,
Prometheus and Alertmanager tell one host's degraded DG, and the rehearsal
leaves nothing behind, also when it is interrupted.

The fleet's inventory declares its own layout in group_vars (four PDs, one
RAID5 with two VDs) while the collection's example declares five PDs and two
DGs: the facts check of the script fails unless the inventory's layout wins."""

import os
import re
import signal
import subprocess
import time

import pytest

from kvenv import BUILD, REPO

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="makes network namespaces: root only")

FLEET = REPO / "scripts" / "fleet.sh"
SUMMARY = re.compile(
    r"^fleet: 3 hosts, converged in [0-9.]+ s \(second run [0-9.]+ s: changed=0; "
    r"h3.s daemon down failed h3 only; check mode changed=0\), facts from 3 hosts each its own, KavroDriveGroupDegraded "
    r"for h2 only after [0-9.]+ s, resolved after [0-9.]+ s, "
    r"kavro-eventd told h2's DG DEGRADED \(only h2\)$")


def namespaces():
    out = subprocess.run(["ip", "netns", "list"], capture_output=True, text=True, check=True)
    return {line.split()[0] for line in out.stdout.splitlines() if line.strip()}


def leftovers(pid):
    """What a run of PID left: its namespaces, run directories, processes."""
    prefix = f"kvfleet{pid}-"
    left = [ns for ns in namespaces() if ns.startswith(prefix)]
    run_dirs = [p for p in os.listdir("/run") if p.startswith(f"kavro-fleet.{pid}.")]
    procs = subprocess.run(["pgrep", "-f", f"/run/kavro-fleet\\.{pid}\\."],
                           capture_output=True, text=True).stdout.split()
    return left, run_dirs, procs


def start(tmp_path):
    env = dict(os.environ, KAVRO_BUILD_DIR=str(BUILD))
    return subprocess.Popen(["bash", str(FLEET), "3"], stdout=subprocess.PIPE,
                            stderr=open(tmp_path / "fleet.err", "w"), text=True, env=env,
                            start_new_session=True)


def test_three_hosts_converge_alert_for_one_and_resolve(tmp_path):
    proc = start(tmp_path)
    out, _ = proc.communicate(timeout=300)
    err = (tmp_path / "fleet.err").read_text()
    assert proc.returncode == 0, out + err
    assert SUMMARY.match(out.strip()), out + err
    assert leftovers(proc.pid) == ([], [], [])


def test_interrupted_rehearsal_stops_everything(tmp_path):
    proc = start(tmp_path)
    # Once the hosts are up, every kind of process runs in the namespaces.
    deadline = time.monotonic() + 120
    while "hosts up" not in (tmp_path / "fleet.err").read_text():
        assert proc.poll() is None and time.monotonic() < deadline, (
            tmp_path / "fleet.err").read_text()
        time.sleep(0.2)
    assert leftovers(proc.pid)[0], "no namespace of the run's"
    os.killpg(proc.pid, signal.SIGINT)  # Ctrl-C reaches the whole foreground group
    proc.wait(timeout=60)
    assert proc.returncode == 130
    assert leftovers(proc.pid) == ([], [], [])
