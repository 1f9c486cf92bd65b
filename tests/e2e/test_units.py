"""The systemd units the packages ship, rated by the real systemd-analyze
security (offline, on the unit files themselves): each service's exposure
stays at 5.0 or below, and what the sandbox leaves open is what the program
needs."""

import re
import shutil
import subprocess

import pytest

from kvenv import REPO

SYSTEMD_ANALYZE = shutil.which("systemd-analyze")

UNITS = {
    "kavro-metrics.service": REPO / "packaging/monitoring/kavro-metrics.service",
    "kavro-sim.service": REPO / "packaging/kavro-sim/kavro-sim.service",
    "kavro-eventd.service": REPO / "packaging/eventd/kavro-eventd.service",
}

# What a unit's sandbox leaves open because its program needs it: kavro-eventd
# reads MD arrays (DeviceAllow=block-md r rather than no devices at all), and
# its root-owned hooks and the mail transport write under /var
# (ProtectSystem=full rather than strict).
LEFT_OPEN = {"kavro-eventd.service": {"PrivateDevices=", "ProtectSystem="}}


def offline_supported():
    if SYSTEMD_ANALYZE is None:
        return False
    help_text = subprocess.run([SYSTEMD_ANALYZE, "--help"], capture_output=True,
                               text=True).stdout
    return "--offline" in help_text


needs_offline = pytest.mark.skipif(
    not offline_supported(),
    reason="systemd-analyze without --offline (systemd 250 or later) cannot rate unit files")


def directives(unit):
    """{key: [values]} of a unit file, in order."""
    out = {}
    for line in unit.read_text().splitlines():
        if "=" in line and not line.startswith(("#", "[")):
            key, value = line.split("=", 1)
            out.setdefault(key, []).append(value)
    return out


@needs_offline
@pytest.mark.parametrize("name", sorted(UNITS))
def test_exposure_at_most_five(name, tmp_path):
    # A copy under its own name, as systemd would load it.
    unit = tmp_path / name
    shutil.copy(UNITS[name], unit)
    proc = subprocess.run([SYSTEMD_ANALYZE, "security", "--offline=yes", "--no-pager", str(unit)],
                          capture_output=True, text=True, timeout=60)
    found = re.search(rf"Overall exposure level for {re.escape(name)}: (\d+\.\d)", proc.stdout)
    assert found, proc.stdout + proc.stderr
    assert float(found[1]) <= 5.0, proc.stdout
    # Nothing of root's power is kept, whatever the user ID.
    for check in {"CapabilityBoundingSet=~CAP_SYS_ADMIN", "NoNewPrivileges=",
                  "ProtectSystem=", "PrivateDevices="} - LEFT_OPEN.get(name, set()):
        line = next(l for l in proc.stdout.splitlines() if check in l)
        assert line.startswith("✓"), line


def test_metrics_unit_writes_only_its_textfile_directory():
    unit = directives(UNITS["kavro-metrics.service"])
    output = re.search(r"-o (\S+)", unit["ExecStart"][0])[1]
    assert unit["ProtectSystem"] == ["strict"]
    assert unit["ReadWritePaths"] == [output.rsplit("/", 1)[0]]
    assert unit["ConditionPathIsDirectory"] == [output.rsplit("/", 1)[0]]
    # kavro-metrics' own time-out (30 s) comes first, so the file still says
    # the daemon did not answer.
    assert int(unit["TimeoutStartSec"][0]) > 30 + 5
    # Only the loopback daemon is reached.
    assert unit["IPAddressDeny"] == ["any"] and unit["IPAddressAllow"] == ["localhost"]


def test_simulator_unit_keeps_its_state_directory():
    unit = directives(UNITS["kavro-sim.service"])
    assert unit["StateDirectory"] == ["kavro-sim"]
    assert "--state-dir /var/lib/kavro-sim" in unit["ExecStart"][0]
    assert unit["ProtectSystem"] == ["strict"] and "ReadWritePaths" not in unit


def test_eventd_unit_keeps_its_state_private_and_reads_md_arrays_only():
    unit = directives(UNITS["kavro-eventd.service"])
    # The state (what was told, mail held back) is root's alone.
    assert unit["StateDirectory"] == ["kavro-eventd"] and unit["StateDirectoryMode"] == ["0700"]
    assert unit["DevicePolicy"] == ["closed"] and unit["DeviceAllow"] == ["block-md r"]
    assert "CAP_SYS_ADMIN" not in unit["CapabilityBoundingSet"][0]
