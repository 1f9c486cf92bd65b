"""create drive_group and create virtual_drive against the simulator:
argument checks, the exact requests sent, status lines, JSON, progress dots
and completion."""

import json

import pytest

from dg_vd_setup import add_dg, add_pds, add_vd
from kvenv import Simulator, requests, run

DG_USAGE = "Usage:\n  kavroctl create drive_group <Mode> <PD_ID>... [flags]\n"
VD_USAGE = "Usage:\n  kavroctl create virtual_drive <DG_ID> [size] [flags]\n"


# Flags of the test go first: args may hold "--".
def create_dg(sim, root, *args, fmt=None):
    extra = ["--format", fmt] if fmt else []
    return run(["create", "drive_group", "--daemon-port", str(sim.port), *extra, *args], root)


def create_vd(sim, root, *args, fmt=None):
    extra = ["--format", fmt] if fmt else []
    return run(["create", "virtual_drive", "--daemon-port", str(sim.port), *extra, *args], root)


@pytest.fixture
def pds(sim, host_root):
    """PD0-PD5 in no drive group."""
    add_pds(sim, host_root, 6)
    sim.clear_calls()
    return sim


@pytest.fixture
def dg0(pds, host_root):
    """DG0, a RAID1 of PD0 and PD1, with no VD."""
    add_dg(pds, host_root, "RAID1", 0, 1)
    pds.clear_calls()
    return pds


# --- create drive_group -------------------------------------------------------

@pytest.mark.parametrize("args,pd_ids,mode,init", [
    (["RAID5", "0-2", "5"], [0, 1, 2, 5], "DGM_RAID5", "DGIT_DEFAULT"),
    (["raid5", "0", "1", "2"], [0, 1, 2], "DGM_RAID5", "DGIT_DEFAULT"),
    (["RAID0", "3", "1"], [3, 1], "DGM_RAID0", "DGIT_DEFAULT"),
    (["raid0", "31"], [31], "DGM_RAID0", "DGIT_DEFAULT"),
    (["RAID1", "0,1"], [0, 1], "DGM_RAID1", "DGIT_DEFAULT"),
    (["raid1", "1", "1"], [1], "DGM_RAID1", "DGIT_DEFAULT"),
    (["RAID10", "3", "0-2", "2,5"], [3, 0, 1, 2, 5], "DGM_RAID10", "DGIT_DEFAULT"),
    (["raid10", "0-3"], [0, 1, 2, 3], "DGM_RAID10", "DGIT_DEFAULT"),
    (["RAID6", "+3", "007"], [3, 7], "DGM_RAID6", "DGIT_DEFAULT"),
    (["raid6", "0-3"], [0, 1, 2, 3], "DGM_RAID6", "DGIT_DEFAULT"),
    # The client does not know how many PDs a level needs.
    (["RAID5", "0"], [0], "DGM_RAID5", "DGIT_DEFAULT"),
    (["-b", "RAID1", "0", "1"], [0, 1], "DGM_RAID1", "DGIT_BACKGROUND"),
    (["RAID1", "--foreground-init", "0", "1"], [0, 1], "DGM_RAID1", "DGIT_FOREGROUND"),
    (["-z", "RAID1", "0", "1"], [0, 1], "DGM_RAID1", "DGIT_FOREGROUND"),
    (["RAID1", "0", "1", "--force-clean"], [0, 1], "DGM_RAID1", "DGIT_FORCE_CLEAN"),
    (["-f", "RAID1", "0", "1"], [0, 1], "DGM_RAID1", "DGIT_FORCE_CLEAN"),
    (["--background-init", "RAID1", "0", "1"], [0, 1], "DGM_RAID1", "DGIT_BACKGROUND"),
])
def test_dg_request(sim, host_root, args, pd_ids, mode, init):
    create_dg(sim, host_root, "-q", *args)
    assert requests(sim, "DriveGroupCreate") == [{
        "name": "", "pd_ids": pd_ids, "is_nqn": False, "mode": mode, "description": "",
        "init_type": init}]


DG_PRE_RUN_FAILURES = [
    ([], "Requires at least 2 argument(s)"),
    (["RAID0"], "Requires at least 2 argument(s)"),
    # The count comes before the mode word.
    (["FOO"], "Requires at least 2 argument(s)"),
    (["Raid5", "0"], "Unsupported DG mode Raid5"),
    (["RAID", "5"], "Unsupported DG mode RAID"),
    (["raid", "0"], "Unsupported DG mode raid"),
    (["-b", "-z", "RAID5", "0"], "Invalid init flag: -b -z -f are mutually exclusive"),
    (["-f", "-z", "RAID5", "0"], "Invalid init flag: -b -z -f are mutually exclusive"),
    (["-b", "-z", "-f", "RAID5", "0"], "Invalid init flag: -b -z -f are mutually exclusive"),
    # The mode word is checked before the flags, the flags before the IDs.
    (["-b", "-f", "Raid5", "0"], "Unsupported DG mode Raid5"),
    (["-b", "-f", "RAID5", "99"], "Invalid init flag: -b -z -f are mutually exclusive"),
    (["RAID0", "32"], "Specified PD ID incorrect: Out of range: Min=0, Max=31, Input=32"),
    (["RAID0", "0-32"], "Specified PD ID incorrect: Invalid ID range: Min=0, Max=31, Input=0-32"),
    (["RAID0", "3-1"], "Specified PD ID incorrect: Invalid ID range: Min=0, Max=31, Input=3-1"),
    (["RAID0", "1,,2"], 'Specified PD ID incorrect: parsing "": invalid syntax'),
    (["RAID0", "x"], 'Specified PD ID incorrect: parsing "x": invalid syntax'),
    (["--", "RAID0", "-1"], "Specified PD ID incorrect: Out of range: Min=0, Max=31, Input=-1"),
]


@pytest.mark.parametrize("args,message", DG_PRE_RUN_FAILURES)
@pytest.mark.parametrize("fmt", [None, "json"])
def test_dg_pre_run_failures_send_nothing(sim, host_root, args, message, fmt):
    r = create_dg(sim, host_root, *args, fmt=fmt)
    assert r.code == 3
    assert r.err.startswith(f"Create drive group failed: {message}\n{DG_USAGE}")
    if fmt == "json":
        assert r.json() == {"ErrorCode": 3, "ErrorMessage": message, "Result": None}
    else:
        assert r.out == ""
    assert requests(sim, "DriveGroupCreate") == []


def test_dg_success_default_and_json(pds, host_root):
    r = create_dg(pds, host_root, "RAID1", "0", "1")
    assert (r.code, r.out) == (0, "")
    assert r.err == "Create drive group successfully.\nCreate drive group DG0 successfully.\n"

    r = create_dg(pds, host_root, "raid0", "2-4", fmt="json")
    assert r.code == 0
    assert r.err == "Create drive group successfully.\n"
    assert r.out == '{\n    "ErrorCode": 0,\n    "ErrorMessage": "",\n    "Result": {\n' \
                    '        "DgId": 1\n    }\n}\n'


def test_dg_daemon_refusal(pds, host_root):
    # PD1 is taken by DG0 already; the daemon says so.
    add_dg(pds, host_root, "RAID0", 1)
    r = create_dg(pds, host_root, "RAID1", "0", "1")
    assert r.code != 0
    assert r.out == ""
    assert r.err.startswith("Create drive group failed: PD1 is already a member of DG0\n")


@pytest.mark.parametrize("fmt", [None, "json"])
def test_dg_call_failure(sim_factory, host_root, fmt):
    s = sim_factory("--fault", "DriveGroupCreate=8:no room <left>")
    r = create_dg(s, host_root, "-q", "RAID0", "0", fmt=fmt)
    assert r.code == 8
    assert r.err == "Create drive group failed: no room <left>\n"
    if fmt:
        assert r.json() == {"ErrorCode": 8, "ErrorMessage": "no room <left>", "Result": None}
        assert "no room \\u003cleft\\u003e" in r.out
    else:
        assert r.out == ""


@pytest.fixture(scope="module")
def slow_sim(tmp_path_factory):
    """Every DG creation takes 2.5 s (and fails: no PD exists)."""
    s = Simulator(tmp_path_factory.mktemp("slow"),
                  ["--fault", "DriveGroupCreate=delay:2500"])
    yield s
    s.stop()


@pytest.mark.parametrize("flags,dots", [([], ".."), (["--quiet"], ""), (["-q"], "")])
def test_dg_progress_dots_stop_with_the_call(host_root, slow_sim, flags, dots):
    r = run(["create", "dg", "RAID0", "0", *flags], host_root, port=slow_sim.port)
    assert r.code == 5
    assert r.elapsed >= 2.5
    # No line break after the dots, and none after the status line is printed.
    assert r.out == dots
    assert r.err == "Create drive group failed: PD0 does not exist\n"


def test_dg_progress_dots_precede_the_json_record(host_root, slow_sim):
    r = run(["create", "dg", "RAID0", "0", "--format", "json"], host_root, port=slow_sim.port)
    assert r.out.startswith("..{\n")
    assert json.loads(r.out[2:]) == {"ErrorCode": 5, "ErrorMessage": "PD0 does not exist",
                                     "Result": None}


def test_dg_fast_call_prints_no_dot(pds, host_root):
    r = create_dg(pds, host_root, "RAID0", "0")
    assert r.code == 0 and r.out == ""


def complete(sim, root, noun, *words):
    return run(["__completeNoDesc", "create", noun, "--daemon-port", str(sim.port), *words],
               root).out


def test_dg_completion(pds, host_root):
    assert complete(pds, host_root, "dg", "") == "RAID0\nRAID1\nRAID10\nRAID5\nRAID6\n:4\n"
    assert complete(pds, host_root, "dg", "RAID1") == "RAID1\nRAID10\n:4\n"
    assert complete(pds, host_root, "dg", "raid") == ":4\n"
    assert complete(pds, host_root, "dg", "RAID5", "") == "0\n1\n2\n3\n4\n5\n:4\n"
    # A typed ID takes out one candidate, the last moving into its place.
    assert complete(pds, host_root, "dg", "RAID5", "0", "") == "5\n1\n2\n3\n4\n:4\n"
    assert complete(pds, host_root, "dg", "RAID5", "0", "1", "4") == "4\n:4\n"
    # Ranges and lists are compared as whole texts, not expanded.
    assert complete(pds, host_root, "dg", "RAID5", "0-4", "") == "0\n1\n2\n3\n4\n5\n:4\n"
    # At most one left before the prefix filter: no blank, file completion on.
    assert complete(pds, host_root, "dg", "RAID5", "0", "1", "2", "3", "4", "") == "5\n:2\n"
    assert complete(pds, host_root, "dg", "RAID5", "0", "1", "2", "3", "4", "x") == ":2\n"


def test_completion_without_daemon_offers_no_ids(host_root):
    out = run(["__completeNoDesc", "create", "dg", "--daemon-port", "1", "RAID0", ""], host_root).out
    assert out == ":2\n"
    out = run(["__completeNoDesc", "create", "vd", "--daemon-port", "1", ""], host_root).out
    assert out == ":4\n"


def test_dg_help_text(host_root):
    r = run(["create", "dg", "--help"], host_root)
    assert r.code == 0
    assert r.out.startswith(
        "Create a drive group.\n\nUsage:\n  kavroctl create drive_group <Mode> <PD_ID>... [flags]\n\n"
        "Aliases:\n  drive_group, dg\n\nExamples:\n"
        "  # Create a RAID10 DG with PD0 and PD1\n    kavroctl create drive_group RAID10 0 1\n\n"
        "  # Create a RAID5 DG with PD0, 1, 2 and 5\n    kavroctl create drive_group RAID5 0 1 2 5\n"
        "    or\n    kavroctl create drive_group RAID5 0-2 5\n\n"
        "Mode:\n  RAID0, RAID1, RAID10, RAID5, RAID6\n\nFlags:\n"
        "  -b, --background-init   Background initialization\n"
        "  -f, --force-clean       Ignore initialization(Danger)\n"
        "  -z, --foreground-init   Foreground initialization(Write Zeros)\n"
        "  -h, --help              help for drive_group\n"
        "  -q, --quiet             Disable printing of dots\n")


# --- create virtual_drive -----------------------------------------------------

@pytest.mark.parametrize("args,dg_id,size,all_size,force", [
    (["0"], 0, "0", True, False),
    (["0", "500GB"], 0, "500000000000", False, False),
    (["0", "500GiB"], 0, "536870912000", False, False),
    (["0", "1.5T"], 0, "1500000000000", False, False),
    (["0", "1,000GB"], 0, "1000000000000", False, False),
    (["0", "10 gib"], 0, "10737418240", False, False),
    (["0", "4096"], 0, "4096", False, False),
    (["0", "1.5"], 0, "1", False, False),
    (["0", "15EiB"], 0, str(15 << 60), False, False),
    # Arguments after the size are ignored.
    (["0", "1G", "extra"], 0, "1000000000", False, False),
    (["-f", "0"], 0, "0", True, True),
    (["+2", "1k", "--force-clean"], 2, "1000", False, True),
    # The DG ID is a 32-bit number; which DGs exist is the daemon's business.
    (["2147483647", "1M"], 2147483647, "1000000", False, False),
])
def test_vd_request(sim, host_root, args, dg_id, size, all_size, force):
    create_vd(sim, host_root, *args)
    assert requests(sim, "VirtualDriveCreate") == [{
        "name": "", "dg_id": dg_id, "size": size, "all_size": all_size, "description": "",
        "force_clean": force}]


def test_vd_negative_dg_id_is_sent_as_typed(sim, host_root):
    create_vd(sim, host_root, "--", "-2147483648", "1G")
    assert requests(sim, "VirtualDriveCreate")[0]["dg_id"] == -2147483648


VD_PRE_RUN_FAILURES = [
    ([], 3, "Requires at least 1 argument(s)"),
    (["x"], 3, 'Specified DG ID incorrect format: parsing "x": invalid syntax'),
    (["0x1"], 3, 'Specified DG ID incorrect format: parsing "0x1": invalid syntax'),
    (["2147483648"], 3, 'Specified DG ID incorrect format: parsing "2147483648": value out of range'),
    (["", "1G"], 3, 'Specified DG ID incorrect format: parsing "": invalid syntax'),
    (["0", "10XB"], 3, "Specified VD size in incorrect format: unhandled size name: xb"),
    (["0", "10 gigabytes"], 3, "Specified VD size in incorrect format: unhandled size name: gigabytes"),
    (["0", "99999999EiB"], 3, "Specified VD size in incorrect format: too large: 99999999EiB"),
    (["0", "16EiB"], 3, "Specified VD size in incorrect format: too large: 16EiB"),
    (["0", "0"], 14, "Can not create zero size VD"),
    (["0", "0.5"], 14, "Can not create zero size VD"),
    (["0", "0GB"], 14, "Can not create zero size VD"),
    # The DG ID is checked first.
    (["x", "0"], 3, 'Specified DG ID incorrect format: parsing "x": invalid syntax'),
]


@pytest.mark.parametrize("args,code,message", VD_PRE_RUN_FAILURES)
def test_vd_pre_run_failures_send_nothing(sim, host_root, args, code, message):
    r = create_vd(sim, host_root, *args)
    assert r.code == code
    assert r.out == ""
    if code == 3:
        assert r.err.startswith(f"Create virtual drive failed: {message}\n{VD_USAGE}")
    else:
        assert r.err == f"Create virtual drive failed: {message}\n"
    assert requests(sim, "VirtualDriveCreate") == []


def test_vd_unreadable_number_uses_the_number_readers_text(sim, host_root):
    r = create_vd(sim, host_root, "0", "abc")
    assert r.code == 3
    first = r.err.splitlines()[0]
    assert first.startswith("Create virtual drive failed: Specified VD size in incorrect format: ")
    assert first != "Create virtual drive failed: Specified VD size in incorrect format: "


def test_vd_zero_size_in_json(sim, host_root):
    r = create_vd(sim, host_root, "0", "0.5", fmt="json")
    assert r.code == 14
    assert r.json() == {"ErrorCode": 14, "ErrorMessage": "Can not create zero size VD",
                        "Result": None}


def test_vd_success_default_and_json(dg0, host_root):
    r = create_vd(dg0, host_root, "0", "1G")
    assert (r.code, r.out) == (0, "")
    assert r.err == "Create virtual drive successfully.\nCreate virtual drive DG0/VD0 successfully.\n"

    r = create_vd(dg0, host_root, "0", fmt="json")
    assert r.code == 0
    assert r.err == "Create virtual drive successfully.\n"
    assert r.json() == {"ErrorCode": 0, "ErrorMessage": "", "Result": {"DgId": 0, "VdId": 1}}
    assert list(r.json()["Result"]) == ["DgId", "VdId"]


def test_vd_daemon_refusal(dg0, host_root):
    add_vd(dg0, host_root, 0)  # takes all free space
    r = create_vd(dg0, host_root, "0", "1G")
    # The daemon's own code and message (and the usage only after code 3).
    assert r.code != 0
    status = ("Create virtual drive failed: Requested size 1.0 GB (1000000000 bytes) "
              "exceeds the free space 0 B of DG0\n")
    assert r.err.startswith(status)
    assert (VD_USAGE in r.err) == (r.code == 3)
    r = create_vd(dg0, host_root, "3")
    assert r.err.startswith("Create virtual drive failed: DG3 does not exist\n")


def test_vd_call_failure_has_no_dots(sim_factory, host_root):
    s = sim_factory("--fault", "VirtualDriveCreate=delay:1500", "--fault",
                    "VirtualDriveCreate=13:pool exhausted")
    r = create_vd(s, host_root, "0", "1G")
    assert r.code == 13
    assert (r.out, r.err) == ("", "Create virtual drive failed: pool exhausted\n")


def test_vd_completion(dg0, host_root):
    add_dg(dg0, host_root, "RAID1", 2, 3)
    assert complete(dg0, host_root, "vd", "") == "0\n1\n:4\n"
    assert complete(dg0, host_root, "vd", "1") == "1\n:4\n"
    # Nothing is proposed for the size: a single empty candidate.
    assert complete(dg0, host_root, "vd", "0", "") == "\n:4\n"
    assert complete(dg0, host_root, "vd", "0", "1") == "\n:4\n"


def test_vd_help_text(host_root):
    r = run(["create", "vd", "--help"], host_root)
    assert r.code == 0
    assert r.out.startswith(
        "Create a virtual drive.\n\nUsage:\n  kavroctl create virtual_drive <DG_ID> [size] [flags]\n\n"
        "Aliases:\n  virtual_drive, vd\n\nExamples:\n"
        "  # Create a VD with all DG0's free size\n    kavroctl create virtual_drive 0\n\n"
        "  # Create a 500GB VD on DG0\n    kavroctl create virtual_drive 0 500GB\n\nFlags:\n"
        "  -f, --force-clean   Ignore initialization\n")
