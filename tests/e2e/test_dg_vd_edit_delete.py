"""edit drive_group, delete drive_group and delete virtual_drive against the
simulator and fixture MD trees: argument checks, the requests sent, per-ID
result lines, partial failures, JSON, the MD-backed DG path and completion."""

import copy
import threading
import time

import pytest

from dg_vd_setup import add_dg, add_pds, add_vd
from kvenv import requests, run
from md_fixture import Member, VD, unknown_varint

EDIT_USAGE = "Usage:\n  kavroctl edit drive_group <DG_ID> <Attribute> <Value> [flags]\n"
DEL_DG_USAGE = "Usage:\n  kavroctl delete drive_group <DG_ID>... [flags]\n"
DEL_VD_USAGE = "Usage:\n  kavroctl delete virtual_drive <DG_ID> <VD_ID>... [flags]\n"


def kavroctl(sim, root, verb, noun, *args, fmt=None):
    # The test's flags go first: args may hold "--".
    extra = ["--format", fmt] if fmt else []
    return run([verb, noun, "--daemon-port", str(sim.port), *extra, *args], root)


@pytest.fixture
def two_dgs(sim, host_root):
    """DG0 (RAID1 of PD0, PD1) and DG1 (RAID1 of PD2, PD3), no VDs."""
    add_pds(sim, host_root, 4)
    add_dg(sim, host_root, "RAID1", 0, 1)
    add_dg(sim, host_root, "RAID1", 2, 3)
    sim.clear_calls()
    return sim


@pytest.fixture
def vds(sim, host_root):
    """DG0 (RAID1 of PD0, PD1) with VD0, VD1 and VD2 of 1 GB each."""
    add_pds(sim, host_root, 2)
    add_dg(sim, host_root, "RAID1", 0, 1)
    for _ in range(3):
        add_vd(sim, host_root, 0, "1G")
    sim.clear_calls()
    return sim


# --- edit drive_group ---------------------------------------------------------

@pytest.mark.parametrize("args,dg_id,attr,val", [
    (["0", "rebuild_speed", "high"], 0, "rebuild_speed", "high"),
    (["1", "rebuild_speed", "low"], 1, "rebuild_speed", "low"),
    (["0", "locating", "start"], 0, "locating", "start"),
    (["+1", "locating", "stop"], 1, "locating", "stop"),
    # MD-backed IDs have no path of their own here: the daemon gets them.
    (["5", "rescue_mode", "on"], 5, "rescue_mode", "on"),
    (["007", "marker", "forced_online"], 7, "marker", "forced_online"),
    (["--", "-3", "marker", "forced_online"], -3, "marker", "forced_online"),
])
def test_edit_request(sim, host_root, args, dg_id, attr, val):
    kavroctl(sim, host_root, "edit", "dg", *args)
    assert requests(sim, "DriveGroupEdit") == [{"dg_id": dg_id, "attr": attr, "val": val}]


EDIT_FAILURES = [
    (["0", "rebuild_speed"], "Requires exactly 3 argument(s)"),
    (["0", "rebuild_speed", "high", "now"], "Requires exactly 3 argument(s)"),
    ([], "Requires exactly 3 argument(s)"),
    (["x", "rebuild_speed", "high"], 'Specified DG ID incorrect format: parsing "x": invalid syntax'),
    (["2147483648", "locating", "start"],
     'Specified DG ID incorrect format: parsing "2147483648": value out of range'),
    (["0", "rebuild_speed", "HIGH"], "Invalid rebuild_speed value: HIGH (Expects: [low normal high])"),
    (["0", "rescue_mode", "off"], "Invalid rescue_mode value: off (Expects: [on])"),
    (["0", "marker", "offline"], "Invalid marker value: offline (Expects: [forced_online])"),
    (["0", "speed", "high"],
     "Unknown attribute: speed (Expects: [rebuild_speed locating rescue_mode marker])"),
    (["0", "Locating", "start"],
     "Unknown attribute: Locating (Expects: [rebuild_speed locating rescue_mode marker])"),
    # The DG ID is checked before the attribute.
    (["x", "speed", "high"], 'Specified DG ID incorrect format: parsing "x": invalid syntax'),
]


@pytest.mark.parametrize("args,message", EDIT_FAILURES)
def test_edit_pre_run_failures_send_nothing(sim, host_root, args, message):
    r = kavroctl(sim, host_root, "edit", "dg", *args)
    assert r.code == 3
    assert r.out == ""
    assert r.err.startswith(f"Edit drive group failed: {message}\n{EDIT_USAGE}")
    assert requests(sim, "DriveGroupEdit") == []


def test_edit_success_shows_only_the_status_line(two_dgs, host_root):
    r = kavroctl(two_dgs, host_root, "edit", "dg", "1", "rebuild_speed", "high")
    assert (r.code, r.out, r.err) == (0, "", "Edit drive group successfully.\n")
    r = kavroctl(two_dgs, host_root, "edit", "dg", "1", "locating", "start", fmt="json")
    assert r.code == 0
    assert r.json() == {"ErrorCode": 0, "ErrorMessage": "", "Result": None}


def test_edit_daemon_failure(two_dgs, host_root):
    r = kavroctl(two_dgs, host_root, "edit", "dg", "3", "rebuild_speed", "high", fmt="json")
    assert r.code == 5
    assert r.err == "Edit drive group failed: DG3 does not exist\n"
    assert r.json() == {"ErrorCode": 5, "ErrorMessage": "DG3 does not exist", "Result": None}


def test_edit_help_lists_the_attributes(host_root):
    r = run(["edit", "dg", "-h"], host_root)
    assert r.code == 0
    assert (
        "Examples:\n"
        "  # Adjust DG0 rebuild speed to high\n"
        "    kavroctl edit dg 0 rebuild_speed high\n"
        "\n<Attribute> <Value>:\n"
        "\n  rebuild_speed: low\n" + " " * 17 + "normal\n" + " " * 17 + "high\n"
        "\n  locating: start\n" + " " * 12 + "stop\n"
        "\n  rescue_mode: on\n"
        "\n  marker: forced_online\n") in r.out
    assert r.out.startswith("Edit drive group setting\n\nUsage:\n"
                            "  kavroctl edit drive_group <DG_ID> <Attribute> <Value> [flags]\n\n"
                            "Aliases:\n  drive_group, dg\n")


def complete(sim, root, verb, noun, *words):
    return run(["__completeNoDesc", verb, noun, "--daemon-port", str(sim.port), *words], root).out


def test_edit_completion(two_dgs, host_root):
    c = lambda *w: complete(two_dgs, host_root, "edit", "dg", *w)  # noqa: E731
    assert c("") == "0\n1\n:4\n"
    assert c("1") == "1\n:4\n"
    assert c("0", "") == "rebuild_speed\nlocating\nrescue_mode\nmarker\n:4\n"
    assert c("0", "re") == "rebuild_speed\nrescue_mode\n:4\n"
    assert c("0", "rebuild_speed", "") == "low\nnormal\nhigh\n:4\n"
    assert c("0", "rebuild_speed", "h") == "high\n:2\n"
    assert c("0", "speed", "") == ":4\n"
    assert c("0", "locating", "start", "") == ":4\n"


# --- delete drive_group: daemon DGs -------------------------------------------

def test_delete_dgs_success(two_dgs, host_root):
    r = kavroctl(two_dgs, host_root, "delete", "dg", "1", "0")
    assert (r.code, r.out) == (0, "")
    assert r.err == ("Delete drive group successfully.\n"
                     "Delete drive group DG1 successfully.\n"
                     "Delete drive group DG0 successfully.\n")
    assert requests(two_dgs, "DriveGroupDelete") == [{"dg_ids": [1, 0]}]


def test_delete_dgs_partial_failure(two_dgs, host_root):
    add_vd(two_dgs, host_root, 1, "1G")
    two_dgs.clear_calls()
    r = kavroctl(two_dgs, host_root, "delete", "dg", "0-2", "1")
    assert requests(two_dgs, "DriveGroupDelete") == [{"dg_ids": [0, 1, 2]}]
    assert r.code == 233  # 1001
    assert r.out == ""
    assert r.err == ("Delete drive group failed: Failed to delete some DGs.\n"
                     "Delete drive group DG0 successfully.\n"
                     "Delete drive group DG1 failed: DG1 has 1 VD(s); delete them first\n"
                     "Delete drive group DG2 failed: DG2 does not exist\n")


def test_delete_dgs_all_failed_in_json(sim, host_root):
    r = kavroctl(sim, host_root, "delete", "dg", "2,3", fmt="json")
    assert r.code == 233
    assert r.err == "Delete drive group failed: Failed to delete some DGs.\n"
    assert r.json() == {
        "ErrorCode": 1001, "ErrorMessage": "Failed to delete some DGs.",
        "Result": {"SuccessfulDgIds": [], "FailedDgIds": [
            {"Id": 2, "ErrorCode": 5, "ErrorMessage": "DG2 does not exist"},
            {"Id": 3, "ErrorCode": 5, "ErrorMessage": "DG3 does not exist"}]}}


def test_delete_dg_success_in_json(two_dgs, host_root):
    r = kavroctl(two_dgs, host_root, "delete", "dg", "0", fmt="json")
    assert r.code == 0
    assert r.out == ('{\n    "ErrorCode": 0,\n    "ErrorMessage": "",\n    "Result": {\n'
                     '        "SuccessfulDgIds": [\n            0\n        ],\n'
                     '        "FailedDgIds": []\n    }\n}\n')


DEL_DG_FAILURES = [
    ([], "Requires at least 1 argument(s)"),
    (["5"], "Specified DG ID incorrect: Out of range: Min=0, Max=4, Input=5"),
    (["0-5"], "Specified DG ID incorrect: Invalid ID range: Min=0, Max=4, Input=0-5"),
    (["0", "x"], 'Specified DG ID incorrect: parsing "x": invalid syntax'),
    (["2-1"], "Specified DG ID incorrect: Invalid ID range: Min=0, Max=4, Input=2-1"),
    (["--", "-1"], "Specified DG ID incorrect: Out of range: Min=0, Max=4, Input=-1"),
]


@pytest.mark.parametrize("args,message", DEL_DG_FAILURES)
def test_delete_dg_pre_run_failures_touch_nothing(sim, host_root, md_host, args, message):
    host = md_host
    host.add_md_dg(4, members=[Member(32, "nvme0n1")], vds=[])
    host.save_md_conf()
    before = host.md_conf_bytes()
    r = kavroctl(sim, host_root, "delete", "dg", *args)
    assert r.code == 3
    assert r.err.startswith(f"Delete drive group failed: {message}\n{DEL_DG_USAGE}")
    assert requests(sim, "DriveGroupDelete") == []
    assert host.md_conf_bytes() == before


# --- delete drive_group: MD-backed DGs ----------------------------------------

def md_tree(md_host):
    """Two MD-backed DGs (4 and 6) and a PD of no DG, as found on a host."""
    host = md_host
    host.add_md_dg(4, mode="RAID1", members=[Member(32, "nvme0n1"), Member(33, "nvme1n1")],
                   vds=[VD(0, "md127", "3aaa0122:29827cfa:5331ad66:ca767371", 1 << 30)])
    host.add_md_dg(6, mode="RAID0", members=[Member(34, "nvme2n1", slot_id="7"),
                                             Member(35, "nvme3n1")],
                   vds=[VD(0, "md126", "4bbb0122:29827cfa:5331ad66:ca767371", 2 << 30),
                        VD(1, "md125", "5ccc0122:29827cfa:5331ad66:ca767371", 3 << 30)])
    host.config["pd_map"]["40"] = {"id": 40, "guid": "nqn.2024-01.io.kavro:spare", "dg_id": -1,
                                   "model": "Spare", "slot_id": "9", "capacity": "1024"}
    return host


def without_dg4(config):
    expected = copy.deepcopy(config)
    del expected["dg_map"]["4"]
    del expected["pd_map"]["32"], expected["pd_map"]["33"]
    return expected


def test_delete_md_dg_rewrites_only_its_entries(sim, host_root, md_host):
    host = md_tree(md_host)
    # A field this client does not know must survive the rewrite.
    extra = unknown_varint(15, 1)
    host.save_md_conf(extra)
    before = host.read_md_conf()
    assert set(before["dg_map"]) == {"4", "6"}
    r = kavroctl(sim, host_root, "delete", "dg", "4")
    assert (r.code, r.out) == (0, "")
    assert r.err == "Delete drive group successfully.\nDelete drive group DG4 successfully.\n"
    assert requests(sim, "DriveGroupDelete") == []
    assert host.read_md_conf() == without_dg4(before)
    assert host.md_conf_bytes().endswith(extra)
    # No temporary file is left beside the configuration.
    assert sorted(p.name for p in (host_root / "etc" / "kavro").iterdir()) == ["kavro_md.conf"]
    # Gone now: a second deletion finds nothing.
    r = kavroctl(sim, host_root, "delete", "dg", "4", fmt="json")
    assert r.code == 233
    assert r.json()["Result"] == {"SuccessfulDgIds": [], "FailedDgIds": [
        {"Id": 4, "ErrorCode": 5, "ErrorMessage": "DG4 not found"}]}


def test_daemon_and_md_dgs_in_one_command(two_dgs, host_root, md_host):
    host = md_tree(md_host)
    host.save_md_conf()
    before = host.read_md_conf()
    r = kavroctl(two_dgs, host_root, "delete", "dg", "4", "1")
    assert r.code == 0, r
    assert r.err == ("Delete drive group successfully.\n"
                     "Delete drive group DG4 successfully.\n"
                     "Delete drive group DG1 successfully.\n")
    assert requests(two_dgs, "DriveGroupDelete") == [{"dg_ids": [1]}]
    assert host.read_md_conf() == without_dg4(before)


def test_md_dg_missing_beside_a_deleted_daemon_dg(two_dgs, host_root):
    # No MD configuration at all: DG4 is not found; DG0 still goes.
    r = kavroctl(two_dgs, host_root, "delete", "dg", "0", "4", fmt="json")
    assert r.code == 233
    assert r.json() == {
        "ErrorCode": 1001, "ErrorMessage": "Failed to delete some DGs.",
        "Result": {"SuccessfulDgIds": [0], "FailedDgIds": [
            {"Id": 4, "ErrorCode": 5, "ErrorMessage": "DG4 not found"}]}}
    r = kavroctl(two_dgs, host_root, "delete", "dg", "1", "4")
    assert r.err == ("Delete drive group failed: Failed to delete some DGs.\n"
                     "Delete drive group DG1 successfully.\n"
                     "Delete drive group DG4 failed: DG4 not found\n")
    assert not (host_root / "etc" / "kavro" / "kavro_md.conf").exists()


def test_daemon_failures_come_before_md_failures(sim, host_root):
    r = kavroctl(sim, host_root, "delete", "dg", "4", "2", fmt="json")
    assert r.code == 233
    assert r.json()["Result"] == {"SuccessfulDgIds": [], "FailedDgIds": [
        {"Id": 2, "ErrorCode": 5, "ErrorMessage": "DG2 does not exist"},
        {"Id": 4, "ErrorCode": 5, "ErrorMessage": "DG4 not found"}]}


def test_unreadable_md_config_fails_dg4_only(two_dgs, host_root, md_host):
    host = md_host
    host.write("/etc/kavro/kavro_md.conf", b"\xff\xff\xff", "wb")
    r = kavroctl(two_dgs, host_root, "delete", "dg", "0", "4")
    assert r.code == 233
    assert r.err == ("Delete drive group failed: Failed to delete some DGs.\n"
                     "Delete drive group DG0 successfully.\n"
                     "Delete drive group DG4 failed: Failed to load MD config\n")
    assert host.md_conf_bytes() == b"\xff\xff\xff"


def test_failed_daemon_call_leaves_md_dgs_untouched(sim_factory, host_root, md_host):
    s = sim_factory("--fault", "DriveGroupDelete=14:daemon busy")
    host = md_tree(md_host)
    host.save_md_conf()
    before = host.md_conf_bytes()
    r = kavroctl(s, host_root, "delete", "dg", "4", "0", fmt="json")
    assert r.code == 14
    assert r.err == "Delete drive group failed: daemon busy\n"
    assert r.json() == {"ErrorCode": 14, "ErrorMessage": "daemon busy", "Result": None}
    assert host.md_conf_bytes() == before


def test_md_deletion_waits_for_the_lock(sim, host_root, md_host):
    host = md_tree(md_host)
    host.save_md_conf()
    before = host.read_md_conf()
    held = threading.Event()

    def hold():
        with host.hold_lock():
            held.set()
            time.sleep(1.5)

    t = threading.Thread(target=hold)
    t.start()
    held.wait()
    r = kavroctl(sim, host_root, "delete", "dg", "4")
    t.join()
    assert r.code == 0, r
    assert r.elapsed >= 1.2
    assert host.read_md_conf() == without_dg4(before)


def test_delete_dg_completion(two_dgs, host_root):
    c = lambda *w: complete(two_dgs, host_root, "delete", "dg", *w)  # noqa: E731
    assert c("") == "0\n1\n:4\n"
    # One ID left: no blank after it, file completion stays on.
    assert c("0", "") == "1\n:2\n"
    assert c("1", "") == "0\n:2\n"
    assert c("0-1", "") == "0\n1\n:4\n"
    assert c("0", "1", "") == ":2\n"


# --- delete virtual_drive -----------------------------------------------------

def test_delete_vds_sent_descending_and_reported_in_that_order(vds, host_root):
    r = kavroctl(vds, host_root, "delete", "vd", "0", "0-2", "5")
    assert requests(vds, "VirtualDriveDelete") == [{"dg_id": 0, "vd_ids": [5, 2, 1, 0],
                                                    "force": False}]
    assert r.code == 233
    assert r.out == ""
    assert r.err == ("Delete virtual drive failed: Failed to delete some VDs.\n"
                     "Delete virtual drive DG0/VD2 successfully.\n"
                     "Delete virtual drive DG0/VD1 successfully.\n"
                     "Delete virtual drive DG0/VD0 successfully.\n"
                     "Delete virtual drive DG0/VD5 failed: DG0/VD5 does not exist\n")


@pytest.mark.parametrize("args,dg_id,vd_ids,force", [
    (["0", "1"], 0, [1], False),
    (["0", "1", "--force"], 0, [1], True),
    (["-f", "3", "2", "0"], 3, [2, 0], True),
    (["+1", "1-3", "2", "10"], 1, [10, 3, 2, 1], False),
    (["2", "1", "1", "0-1"], 2, [1, 0], False),
    # Flag-style ID lists: a digit pair with a hyphen anywhere is a range,
    # and a reversed range adds nothing.
    (["0", "a1-3b"], 0, [3, 2, 1], False),
    (["0", "3-1"], 0, [], False),
])
def test_delete_vd_request(sim, host_root, args, dg_id, vd_ids, force):
    kavroctl(sim, host_root, "delete", "vd", *args)
    assert requests(sim, "VirtualDriveDelete") == [{"dg_id": dg_id, "vd_ids": vd_ids,
                                                    "force": force}]


def test_delete_vds_success_and_json(vds, host_root):
    r = kavroctl(vds, host_root, "delete", "vd", "0", "1")
    assert (r.code, r.out) == (0, "")
    assert r.err == "Delete virtual drive successfully.\nDelete virtual drive DG0/VD1 successfully.\n"
    r = kavroctl(vds, host_root, "delete", "vd", "0", "0", "2", fmt="json")
    assert r.code == 0
    assert r.json() == {"ErrorCode": 0, "ErrorMessage": "", "Result": {
        "DgId": 0, "SuccessfulVdIds": [2, 0], "FailedVdIds": []}}
    assert list(r.json()["Result"]) == ["DgId", "SuccessfulVdIds", "FailedVdIds"]


def test_delete_vds_all_failed_in_json(vds, host_root):
    r = kavroctl(vds, host_root, "delete", "vd", "0", "7", "9", fmt="json")
    assert r.code == 233
    assert r.err == "Delete virtual drive failed: Failed to delete some VDs.\n"
    assert r.json() == {"ErrorCode": 1001, "ErrorMessage": "Failed to delete some VDs.", "Result": {
        "DgId": 0, "SuccessfulVdIds": [], "FailedVdIds": [
            {"Id": 9, "ErrorCode": 5, "ErrorMessage": "DG0/VD9 does not exist"},
            {"Id": 7, "ErrorCode": 5, "ErrorMessage": "DG0/VD7 does not exist"}]}}


def test_delete_vd_call_failure(vds, host_root):
    r = kavroctl(vds, host_root, "delete", "vd", "3", "0")
    assert (r.code, r.out, r.err) == (5, "", "Delete virtual drive failed: DG3 does not exist\n")


DEL_VD_FAILURES = [
    ([], 3, "Requires at least 2 argument(s)"),
    (["0"], 3, "Requires at least 2 argument(s)"),
    (["4", "0"], 9, "Cannot delete imported VD(s). Please delete the DG directly."),
    (["7", "0"], 9, "Cannot delete imported VD(s). Please delete the DG directly."),
    (["8", "0"], 3, 'Specified DG ID incorrect format: parsing "8": value out of range'),
    (["16", "0"], 3, 'Specified DG ID incorrect format: parsing "16": value out of range'),
    (["x", "0"], 3, 'Specified DG ID incorrect format: parsing "x": invalid syntax'),
    (["--", "-9", "0"], 3, 'Specified DG ID incorrect format: parsing "-9": value out of range'),
    # A negative DG ID would reach the daemon as a huge unsigned number.
    (["--", "-1", "0"], 3, 'Specified DG ID incorrect format: parsing "-1": value out of range'),
    (["--", "-8", "0"], 3, 'Specified DG ID incorrect format: parsing "-8": value out of range'),
    (["0", "x"], 3, "Specified VD ID in incorrect format: x"),
    (["0", "1", "1-2-3"], 3, "Specified VD ID in incorrect format: 1-2-3"),
    (["0", "1,2"], 3, "Specified VD ID in incorrect format: 1,2"),
    (["0", "4294967296"], 3, "Specified VD ID in incorrect format: 4294967296"),
    (["--", "0", "-5"], 3, "Specified VD ID in incorrect format: -5"),
    # The imported-DG refusal comes before the VD IDs are read.
    (["4", "x"], 9, "Cannot delete imported VD(s). Please delete the DG directly."),
]


@pytest.mark.parametrize("args,code,message", DEL_VD_FAILURES)
def test_delete_vd_pre_run_failures_send_nothing(sim, host_root, args, code, message):
    r = kavroctl(sim, host_root, "delete", "vd", *args)
    assert r.code == code
    assert r.out == ""
    if code == 3:
        assert r.err.startswith(f"Delete virtual drive failed: {message}\n{DEL_VD_USAGE}")
    else:
        assert r.err == f"Delete virtual drive failed: {message}\n"
    assert requests(sim, "VirtualDriveDelete") == []


def test_delete_vd_completion(vds, host_root):
    c = lambda *w: complete(vds, host_root, "delete", "vd", *w)  # noqa: E731
    assert c("") == "0\n:4\n"
    assert c("0", "") == "0\n1\n2\n:4\n"
    assert c("0", "0", "") == "2\n1\n:4\n"
    assert c("0", "0", "1", "") == "2\n:2\n"
    assert c("0", "0", "2", "1", "") == ":2\n"
    assert c("0", "0-2", "") == "0\n1\n2\n:4\n"
    # The first argument must name an existing DG exactly, as text.
    assert c("00", "") == ":2\n"
    assert c("3", "") == ":2\n"


def test_help_texts(host_root):
    r = run(["delete", "dg", "-h"], host_root)
    assert r.out.startswith(
        "Delete a drive group\n\nUsage:\n  kavroctl delete drive_group <DG_ID>... [flags]\n\n"
        "Aliases:\n  drive_group, dg\n\nExamples:\n"
        "  # Delete DG0\n    kavroctl delete drive_group 0\n\n"
        "  # Delete DG0,1,2 and 5\n    kavroctl delete drive_group 0-2 5\n\nFlags:\n")
    r = run(["delete", "vd", "-h"], host_root)
    assert r.out.startswith(
        "Delete a virtual drive\n\nUsage:\n  kavroctl delete virtual_drive <DG_ID> <VD_ID>... [flags]\n\n"
        "Aliases:\n  virtual_drive, vd\n\nExamples:\n"
        "  # Delete VD0 in DG0\n    kavroctl delete virtual_drive 0 0\n\n"
        "  # Delete VD0,1,2 and 5 in DG0\n    kavroctl delete virtual_drive 0 0-2 5\n\nFlags:\n"
        "  -f, --force   Delete VD forcibly\n")
