"""icreate drive_group and icreate virtual_drive in a pseudo-terminal against
the simulator: the menus and questions, the requests sent after a yes (and
none before), cancellations and the cases without anything to offer."""

import io
import os

import pexpect
import pytest

from dg_vd_setup import NQN, add_dg, add_pds, add_vd
from kvenv import KAVROCTL, requests

MODE_MENU = "? Drive group RAID mode:"
PD_MENU = "? Choose one or more physical drives:"
DG_CONFIRM = "? Create new drive group now? (y/N) "
DG_MENU = "? Select drive group:"
SIZE = "? Virtual drive size (default: "
VD_CONFIRM = "? Create new virtual drive now? (y/N) "
MODEL = "Vantrel SimNVMe KS960 960GB"


def pd_option(pd_id):
    return f"PD ID:{pd_id}, NQN/WWID:{NQN.format(pd_id)}, Model:{MODEL}, Capacity:960 GB"


def spawn(sim, host_root, noun, *args):
    child = pexpect.spawn(str(KAVROCTL), ["icreate", noun, *args, "--daemon-port", str(sim.port)],
                          encoding="utf-8", timeout=10, dimensions=(24, 220),
                          env={**os.environ, "TERM": "xterm", "KAVRO_HOST_ROOT": str(host_root)})
    child.logfile_read = io.StringIO()
    return child


def finish(child):
    child.expect(pexpect.EOF)
    child.close()
    return child.exitstatus


@pytest.fixture
def pds(sim, host_root):
    """PD0-PD4 in no drive group."""
    add_pds(sim, host_root, 5)
    sim.clear_calls()
    return sim


@pytest.fixture
def dgs(sim, host_root):
    """DG0 (RAID1 of PD0, PD1, with a 10 GB VD0) and DG1 (RAID0 of PD2)."""
    add_pds(sim, host_root, 3)
    add_dg(sim, host_root, "RAID1", 0, 1)
    add_vd(sim, host_root, 0, "10GB")
    add_dg(sim, host_root, "RAID0", 2)
    sim.clear_calls()
    return sim


# --- icreate drive_group ------------------------------------------------------

def test_dg_full_creation(pds, host_root):
    # JSON format changes nothing: the command reports in text lines.
    child = spawn(pds, host_root, "drive_group", "--format", "json")
    child.expect_exact(MODE_MENU + "\r\n> RAID0\r\n  RAID1\r\n  RAID10\r\n  RAID5\r\n  RAID6\r\n")
    child.send("jjj\r")
    child.expect_exact(MODE_MENU + " RAID5\r\n")
    child.expect_exact(PD_MENU)
    for i in range(5):
        child.expect_exact(pd_option(i))
    child.send(" jj jj \r")  # PD0, PD2, PD4
    child.expect_exact(DG_CONFIRM)
    assert requests(pds, "DriveGroupCreate") == []
    child.send("y\r")
    child.expect_exact("Icreate drive group DG0 successfully.\r\n")
    assert finish(child) == 0
    assert "{" not in child.logfile_read.getvalue()
    assert requests(pds, "PhysicalDriveList") == [{"dg_id": -1, "all": False, "free": True}]
    assert requests(pds, "DriveGroupCreate") == [{
        "name": "", "pd_ids": [0, 2, 4], "is_nqn": False, "mode": "DGM_RAID5",
        "description": "", "init_type": "DGIT_DEFAULT"}]


def test_dg_only_free_pds_are_offered_and_raid10_sends_mode_3(pds, host_root):
    add_dg(pds, host_root, "RAID1", 1, 3)
    pds.clear_calls()
    child = spawn(pds, host_root, "dg")
    child.expect_exact(MODE_MENU)
    child.send("jj\r")
    child.expect_exact(PD_MENU)
    child.send("\x1b[C\r")  # right: tick all
    child.expect_exact(DG_CONFIRM)
    child.send("yes\r")
    # Three PDs are too few for RAID10: the daemon's refusal is reported.
    child.expect_exact("Icreate drive group failed: RAID10 needs at least 4 PDs, got 3\r\n")
    assert finish(child) not in (0, 1, 2)
    transcript = child.logfile_read.getvalue()
    assert pd_option(1) not in transcript and pd_option(3) not in transcript
    [req] = requests(pds, "DriveGroupCreate")
    assert (req["mode"], req["pd_ids"]) == ("DGM_RAID10", [0, 2, 4])


def test_dg_empty_choice_is_sent_after_yes(pds, host_root):
    child = spawn(pds, host_root, "dg")
    child.expect_exact(MODE_MENU)
    child.send("\r")
    child.expect_exact(PD_MENU)
    child.send("\r")
    child.expect_exact(PD_MENU + " (none)\r\n")
    child.expect_exact(DG_CONFIRM)
    child.send("y\r")
    child.expect_exact("Icreate drive group failed: No PD given\r\n")
    assert finish(child) not in (0, 1, 2)
    assert requests(pds, "DriveGroupCreate")[0]["pd_ids"] == []


def test_dg_pd_menu_pages_by_twelve(sim_factory, host_root):
    s = sim_factory("--drives", "14")
    add_pds(s, host_root, 14)
    child = spawn(s, host_root, "dg")
    child.expect_exact(MODE_MENU)
    child.send("\r")
    child.expect_exact(PD_MENU)
    child.expect_exact("(1-12 of 14)")
    child.send("\x03")
    child.expect_exact("Icreate drive group failed: interrupt\r\n")
    assert finish(child) == 2
    transcript = child.logfile_read.getvalue()
    assert pd_option(11) in transcript and pd_option(12) not in transcript


@pytest.mark.parametrize("keys,printed,line,status", [
    # Enter takes the default no.
    (["\r", " \r", "\r"], None, "Icreate drive group failed: operation canceled", 1),
    (["\r", " \r", "n\r"], None, "Icreate drive group failed: operation canceled", 1),
    # An interrupted confirmation counts as no; its text goes to standard output.
    (["\r", " \r", "\x03"], "interrupt", "Icreate drive group failed: operation canceled", 1),
    # Interrupting the PD question or the mode question ends the command.
    (["\r", "j \x03"], "interrupt", "Icreate drive group failed: interrupt", 2),
    (["j\x03"], "interrupt", "Icreate drive group failed: interrupt", 2),
])
def test_dg_nothing_is_created_without_yes(pds, host_root, keys, printed, line, status):
    child = spawn(pds, host_root, "dg")
    prompts = [MODE_MENU, PD_MENU, DG_CONFIRM]
    for prompt, key in zip(prompts, keys):
        child.expect_exact(prompt)
        child.send(key)
    if printed:
        child.expect_exact(printed + "\r\n")
    child.expect_exact(line + "\r\n")
    assert finish(child) == status
    transcript = child.logfile_read.getvalue()
    for prompt in prompts[len(keys):]:
        assert prompt.strip() not in transcript
    assert requests(pds, "DriveGroupCreate") == []
    if len(keys) == 1:  # nothing asked of the daemon after the mode question
        assert requests(pds, "PhysicalDriveList") == []


def test_dg_no_free_pd(sim, host_root):
    child = spawn(sim, host_root, "dg")
    child.expect_exact(MODE_MENU)
    child.send("\r")
    child.expect_exact("no options to choose from\r\n")
    child.expect_exact("Icreate drive group failed: no options to choose from\r\n")
    assert finish(child) == 2
    assert "Create new drive group now?" not in child.logfile_read.getvalue()
    assert requests(sim, "DriveGroupCreate") == []


def test_dg_pd_list_failure(sim_factory, host_root):
    s = sim_factory("--fault", "PhysicalDriveList=13:list broke")
    child = spawn(s, host_root, "dg")
    child.expect_exact(MODE_MENU)
    child.send("\r")
    child.expect_exact("List physical drive failed: list broke\r\n")
    child.expect_exact("Icreate drive group failed: list broke\r\n")
    assert finish(child) == 13
    assert requests(s, "DriveGroupCreate") == []


# --- icreate virtual_drive ----------------------------------------------------

DG0 = "DG ID: 0, Mode: DGM_RAID1, VD Num: 1, Capacity: 960 GB, Free: 950 GB, Used: 10 GB"
DG1 = "DG ID: 1, Mode: DGM_RAID0, VD Num: 0, Capacity: 960 GB, Free: 960 GB, Used: 0 B"


def choose_dg(child, keys="\r"):
    child.expect_exact(DG_MENU + "\r\n> " + DG0 + "\r\n  " + DG1 + "\r\n")
    child.send(keys)
    child.expect_exact(SIZE)
    child.expect(r"(\d+)\): ")
    return int(child.match.group(1))


def test_vd_full_creation(dgs, host_root):
    child = spawn(dgs, host_root, "virtual_drive", "--format", "json")
    free = choose_dg(child)
    assert free == 950129659904
    # The chosen option is echoed with its position.
    assert "{" + DG0 + " 0}" in child.logfile_read.getvalue()
    child.send("10GB\r")
    child.expect_exact(VD_CONFIRM)
    assert requests(dgs, "VirtualDriveCreate") == []
    child.send("y\r")
    child.expect_exact("Icreate virtual drive VD1 in DG0 successfully.\r\n")
    assert finish(child) == 0
    assert requests(dgs, "DriveGroupList") == [{"dg_ids": [], "all": True}]
    assert requests(dgs, "VirtualDriveCreate") == [{
        "name": "", "dg_id": 0, "size": "10000000000", "all_size": False, "description": "",
        "force_clean": False}]


@pytest.mark.parametrize("answer", ["\r", "   \r"])
def test_vd_default_size_is_all_free_space_of_the_chosen_dg(dgs, host_root, answer):
    child = spawn(dgs, host_root, "vd")
    free = choose_dg(child, "j\r")
    assert free == 960129662976
    assert "{" + DG1 + " 1}" in child.logfile_read.getvalue()
    child.send(answer)
    child.expect_exact(VD_CONFIRM)
    child.send("y\r")
    child.expect_exact("Icreate virtual drive VD0 in DG1 successfully.\r\n")
    assert finish(child) == 0
    [req] = requests(dgs, "VirtualDriveCreate")
    # Exactly the free space, as an explicit byte count.
    assert (req["dg_id"], req["size"], req["all_size"]) == (1, str(free), False)


@pytest.mark.parametrize("answer,message", [
    ("0\r", "VD size MUST greater than 0"),
    ("0.5\r", "VD size MUST greater than 0"),
    ("10XB\r", "unhandled size name: xb"),
    ("99999999EiB\r", "too large: 99999999EiB"),
])
def test_vd_bad_size_ends_the_command(dgs, host_root, answer, message):
    child = spawn(dgs, host_root, "vd")
    choose_dg(child)
    child.send(answer)
    child.expect_exact(f"Icreate virtual drive in DG0 failed: {message}\r\n")
    assert finish(child) == 2
    assert "Create new virtual drive now?" not in child.logfile_read.getvalue()
    assert requests(dgs, "VirtualDriveCreate") == []


@pytest.mark.parametrize("key,printed", [("\r", None), ("n\r", None), ("\x03", "interrupt")])
def test_vd_not_confirmed(dgs, host_root, key, printed):
    child = spawn(dgs, host_root, "vd")
    choose_dg(child)
    child.send("1G\r")
    child.expect_exact(VD_CONFIRM)
    child.send(key)
    if printed:
        child.expect_exact(printed + "\r\n")
    child.expect_exact("Icreate virtual drive failed: operation canceled\r\n")
    assert finish(child) == 1
    assert requests(dgs, "VirtualDriveCreate") == []


def test_vd_interrupted_size_question(dgs, host_root):
    child = spawn(dgs, host_root, "vd")
    choose_dg(child)
    child.send("12\x03")
    child.expect_exact("Icreate virtual drive in DG0 failed: interrupt\r\n")
    assert finish(child) == 2
    assert requests(dgs, "VirtualDriveCreate") == []


def test_vd_interrupted_dg_question_is_an_invalid_argument(dgs, host_root):
    child = spawn(dgs, host_root, "vd")
    child.expect_exact(DG_MENU)
    child.send("\x03")
    child.expect_exact("interrupt\r\nIcreate virtual drive failed: interrupt\r\n"
                       "Usage:\r\n  kavroctl icreate virtual_drive [flags]\r\n")
    assert finish(child) == 3


def test_vd_no_dg(sim, host_root):
    child = spawn(sim, host_root, "vd")
    child.expect_exact("no options to choose from\r\n"
                       "Icreate virtual drive failed: no options to choose from\r\nUsage:\r\n")
    assert finish(child) == 3
    assert SIZE not in child.logfile_read.getvalue()
    assert requests(sim, "VirtualDriveCreate") == []


def test_vd_dg_list_failure(sim_factory, host_root):
    s = sim_factory("--fault", "DriveGroupList=14:list down")
    child = spawn(s, host_root, "vd")
    child.expect_exact("List drive group failed: list down\r\n"
                       "Icreate virtual drive failed: list down\r\nUsage:\r\n")
    assert finish(child) == 3


def test_vd_daemon_refusal_names_the_dg(dgs, host_root):
    child = spawn(dgs, host_root, "vd")
    choose_dg(child)
    child.send("2TB\r")
    child.expect_exact(VD_CONFIRM)
    child.send("y\r")
    child.expect(r"Icreate virtual drive in DG0 failed: Requested size 2\.0 TB \(2000000000000 bytes\)"
                 r" exceeds the free space [^\r]* of DG0\r\n")
    assert finish(child) not in (0, 1, 2)
    assert requests(dgs, "VirtualDriveCreate")[0]["size"] == "2000000000000"
