"""icreate physical_drive in a pseudo-terminal against the simulator: the
menu of unbound NVMe drives, the confirmation, the request sent and the
status lines; plus the cases that end before any menu."""

import io
import json
import os
import subprocess

import pexpect
import pytest

from kvenv import KAVROCTL, run

NQN = "nqn.2024-01.io.test:i{}"
INVENTORY = [
    {"nqn": NQN.format(0), "model": "Model Zero", "capacity": 268435456, "numa_node": 0},
    {"nqn": NQN.format(1), "model": "Model One", "capacity": 1099511627776, "numa_node": 1},
    {"nqn": NQN.format(2), "model": "Model Two", "capacity": 268435456, "numa_node": -1},
]
MENU = "? Choose one or more NVMe devices:"
CONFIRM = "? Create new physical drive now? (y/N) "


@pytest.fixture
def isim(tmp_path, sim_factory):
    path = tmp_path / "inventory.json"
    path.write_text(json.dumps(INVENTORY))
    return sim_factory("--inventory", str(path))


def spawn(sim, host_root, *args):
    child = pexpect.spawn(str(KAVROCTL),
                          ["icreate", "physical_drive", *args, "--daemon-port", str(sim.port)],
                          encoding="utf-8", timeout=10, dimensions=(24, 200),
                          env={**os.environ, "TERM": "xterm", "KAVRO_HOST_ROOT": str(host_root)})
    child.logfile_read = io.StringIO()
    return child


def finish(child):
    child.expect(pexpect.EOF)
    child.close()
    return child.exitstatus


def creates(sim):
    return [c["request"] for c in sim.calls("PhysicalDriveCreate")]


def test_select_two_and_confirm(isim, host_root):
    # JSON format changes nothing: the command reports in text lines.
    child = spawn(isim, host_root, "--dblfwd", "--format", "json")
    child.expect_exact(MENU)
    child.expect_exact("NUMA:0, Device Path:/dev/nvme0n1, NQN/WWID:nqn.2024-01.io.test:i0, "
                       "Model:Model Zero, Capacity:256 MiB")
    child.expect_exact("NUMA:1, Device Path:/dev/nvme1n1, NQN/WWID:nqn.2024-01.io.test:i1, "
                       "Model:Model One, Capacity:1.0 TiB")
    child.expect_exact("NUMA:N/A, Device Path:/dev/nvme2n1, NQN/WWID:nqn.2024-01.io.test:i2, "
                       "Model:Model Two, Capacity:256 MiB")
    child.send(" jj \r")
    child.expect_exact(CONFIRM)
    child.send("y\r")
    child.expect_exact(f"Icreate physical drive PD0 ({NQN.format(0)}) successfully.\r\n")
    child.expect_exact(f"Icreate physical drive PD1 ({NQN.format(2)}) successfully.\r\n")
    assert finish(child) == 0
    assert "{" not in child.logfile_read.getvalue()
    # Drives go by their NQN, never by their device path.
    assert creates(isim) == [{
        "nvme_devs": [NQN.format(0), NQN.format(2)], "door_bell_forward": True,
        "replace": False, "pd_ids": [-1, -1], "restricted_size": "0", "uuid": "0",
        "no_metadata": False}]


def test_bound_drives_are_not_offered_and_numa_filter(isim, host_root):
    assert run(["create", "pd", NQN.format(0), "-q"], host_root, port=isim.port).code == 0
    child = spawn(isim, host_root, "-n", "1")
    child.expect_exact(MENU)
    child.send(" \r")
    child.expect_exact(CONFIRM)
    child.send("yes\r")
    child.expect_exact(f"Icreate physical drive PD1 ({NQN.format(1)}) successfully.\r\n")
    assert finish(child) == 0
    transcript = child.logfile_read.getvalue()
    assert "/dev/nvme0n1" not in transcript and "/dev/nvme2n1" not in transcript
    assert creates(isim)[-1]["nvme_devs"] == [NQN.format(1)]
    assert creates(isim)[-1]["door_bell_forward"] is False


@pytest.mark.parametrize("menu_keys, confirm_keys, line, status", [
    (" \r", "\r", "Icreate physical drive failed: operation canceled", 1),  # default no
    (" j \r", "n\r", "Icreate physical drive failed: operation canceled", 1),
    ("\r", None, "Icreate physical drive failed: operation canceled", 1),  # nothing ticked
    ("j \x03", None, "Icreate physical drive failed: interrupt", 2),
    (" \r", "\x03", "Icreate physical drive failed: interrupt", 2),
])
def test_nothing_is_created_without_yes(isim, host_root, menu_keys, confirm_keys, line, status):
    child = spawn(isim, host_root)
    child.expect_exact(MENU)
    child.send(menu_keys)
    if confirm_keys is not None:
        child.expect_exact(CONFIRM)
        child.send(confirm_keys)
    child.expect_exact(line + "\r\n")
    assert finish(child) == status
    if confirm_keys is None:
        assert "Create new physical drive now?" not in child.logfile_read.getvalue()
    assert creates(isim) == []


@pytest.mark.parametrize("args", [[], ["--numa-node", "-2"], ["-n", "5"]])
def test_no_drive_to_offer_ends_without_menu(isim, host_root, args):
    if not args:
        devs = [NQN.format(i) for i in range(3)]
        assert run(["create", "pd", *devs, "-q"], host_root, port=isim.port).code == 0
    isim.clear_calls()
    child = spawn(isim, host_root, *args)
    child.expect_exact("Icreate physical drive failed: No available NVMe drives\r\n")
    assert finish(child) == 1
    assert "Choose" not in child.logfile_read.getvalue()
    assert creates(isim) == []


def test_one_of_two_fails(isim, host_root):
    child = spawn(isim, host_root)
    child.expect_exact(MENU)
    child.send(" j \r")
    child.expect_exact(CONFIRM)
    # Another administrator takes the second drive meanwhile.
    assert run(["create", "pd", NQN.format(1), "-q"], host_root, port=isim.port).code == 0
    child.send("y\r")
    child.expect_exact(f"Icreate physical drive PD1 ({NQN.format(0)}) successfully.\r\n")
    child.expect_exact(f"Icreate physical drive {NQN.format(1)} failed: "
                       f"Device {NQN.format(1)} is already PD0\r\n")
    child.expect_exact("Icreate physical drive failed: Failed to create some PDs\r\n")
    assert finish(child) == 1001 & 0xFF


# Extra arguments are ignored, not refused.
@pytest.mark.parametrize("stdin, extra", [("devnull", []), ("open pipe", ["extra", "args"])])
def test_stdin_not_a_terminal(isim, host_root, stdin, extra):
    proc = subprocess.Popen(
        [str(KAVROCTL), "icreate", "pd", *extra, "--daemon-port", str(isim.port)],
        stdin=subprocess.DEVNULL if stdin == "devnull" else subprocess.PIPE,
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
        env={**os.environ, "KAVRO_HOST_ROOT": str(host_root)})
    try:
        out, err = proc.communicate(timeout=10)
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
    assert (proc.returncode, out, err) == (
        2, "", "Icreate physical drive failed: standard input is not a terminal\n")
    assert creates(isim) == []


def test_drive_list_failure(sim_factory, host_root):
    sim = sim_factory("--fault", "NVMeDriveList=14:daemon busy")
    r = run(["icreate", "pd", "--format", "json"], host_root, port=sim.port)
    assert (r.code, r.out, r.err) == (14, "", "Icreate physical drive failed: daemon busy\n")


def test_help_text(host_root):
    r = run(["icreate", "pd", "-h"], host_root)
    assert r.code == 0
    assert r.out.startswith(
        "Create physical drives with interactive mode\n\n"
        "Usage:\n  kavroctl icreate physical_drive [flags]\n\n"
        "Aliases:\n  physical_drive, pd\n\n"
        "Flags:\n"
        "  -f, --dblfwd            Door Bell Forwarding\n"
        "  -h, --help              help for physical_drive\n"
        "  -n, --numa-node int32   Filter available NVMe drives by NUMA node (default -1)\n")
