"""MD-backed DGs and VDs in list drive_group, list virtual_drive, describe
drive_group and describe virtual_drive: fixture host trees (MD configuration,
sysfs arrays, by-id links, the stand-in mdadm) beside a simulator holding
daemon DGs; state words, REBUILD percentages, OFFLINE arrays, device paths,
the DG ID split, missing entries and the MD configuration lock."""

import json
import pathlib
import stat
import threading
import time

import pytest

from kvenv import ok, run
from md_fixture import VD, Member
from test_dg_vd_list_describe import INVENTORY, NQN, grpc_call

U = {  # MD UUIDs as mdadm writes them
    "a": "3aaa0122:29827cfa:5331ad66:ca767371",
    "b": "0b0c0d0e:01020304:05060708:090a0b0c",
    "c": "11111111:22222222:33333333:44444444",
    "d": "55555555:66666666:77777777:88888888",
    "e": "99999999:aaaaaaaa:bbbbbbbb:cccccccc",
    "f": "dddddddd:eeeeeeee:ffffffff:00000000",
}
MD_NQN_PREFIX = "nqn.2023-04.com.vantrel:"


@pytest.fixture
def daemon(tmp_path, sim_factory, host_root):
    """The daemon holds DG0 (RAID1 of PD0-1, clean) with VD0 of 1 GB."""
    path = tmp_path / "inventory.json"
    path.write_text(json.dumps(INVENTORY))
    s = sim_factory("--inventory", str(path), "--time-scale", "0")
    ok(run(["create", "pd", NQN.format(0), NQN.format(1), "-q"], host_root, port=s.port))
    grpc_call(s, "DriveGroupCreate", "DriveGroupCreateRequest",
              "pd_ids: [0, 1] mode: DGM_RAID1 init_type: DGIT_FORCE_CLEAN")
    grpc_call(s, "VirtualDriveCreate", "VirtualDriveCreateRequest", "dg_id: 0 size: 1000000000")
    s.clear_calls()
    return s


@pytest.fixture
def md(md_host):
    """DG4: rebuilding (member PD41 recovering); VD0 optimal, VD1 rebuilding
    at 1234 of 5000 sectors.
    DG5: degraded (PD50 faulty); VD0 inactive, VD1 waiting to rebuild.
    DG6: no member device present; VD0 unknown to mdadm, VD1 without by-id
    link."""
    host = md_host
    host.add_md_dg(4, mode="raid1",
                   members=[Member(41, "nvme11n1", recovery_start="1234"),
                            Member(40, "nvme10n1")],
                   vds=[VD(0, "md127", U["a"], 2 << 30),
                        VD(1, "md126", U["b"], 1 << 30, degraded="1",
                           sync_completed="1234 / 5000")])
    host.add_md_dg(5, mode="RAID10",
                   members=[Member(50, "nvme12n1", state="faulty"), Member(51, "nvme13n1")],
                   vds=[VD(0, "md125", U["c"], 1000, array_state="inactive", degraded="1"),
                        VD(1, "md123", U["e"], 3000000000, degraded="1",
                           sync_completed="delayed")],
                   capacity=10**12)
    host.add_md_dg(6, mode="raid0", members=[Member(60, "nvme14n1", present=False)],
                   vds=[VD(0, "md122", U["f"], 1 << 20, mdadm_knows=False),
                        VD(1, "md124", U["d"], 5 << 20, linked=False)])
    host.save_md_conf()
    return host


def not_pings(sim):
    return [c for c in sim.calls() if c["method"] != "Ping"]


def json_result(args, host_root, sim, host):
    r = ok(run([*args, "--format", "json"], host_root, port=sim.port, env=host.env()))
    return r.json()["Result"]


# --- list drive_group ---------------------------------------------------------------


def test_list_dg_merges_md_groups(daemon, md, host_root):
    r = ok(run(["list", "dg"], host_root, port=daemon.port, env=md.env()))
    assert r.err == "List drive group successfully.\n"
    assert r.out.splitlines() == [
        "│───────────│────────│────────│──────────│────────│────────│──────────│",
        "│ DG ID (4) │ MODE   │ VD NUM │ CAPACITY │ FREE   │ USED   │ STATE    │",
        "│───────────│────────│────────│──────────│────────│────────│──────────│",
        "│         0 │ RAID1  │      1 │ 4.0 GB   │ 3.0 GB │ 1.0 GB │ OPTIMAL  │",
        "│         4 │ raid1  │      2 │ 3.2 GB   │ 0 B    │ 3.2 GB │ REBUILD  │",
        "│         5 │ RAID10 │      2 │ 1.0 TB   │ 0 B    │ 1.0 TB │ DEGRADED │",
        "│         6 │ raid0  │      2 │ 6.3 MB   │ 0 B    │ 6.3 MB │ OFFLINE  │",
        "│───────────│────────│────────│──────────│────────│────────│──────────│",
    ]
    assert [c["request"] for c in daemon.calls("DriveGroupList")] == [{"dg_ids": [], "all": True}]
    result = json_result(["list", "dg"], host_root, daemon, md)
    assert result[1:] == [
        {"DgId": 4, "Mode": "raid1", "VdNum": 2, "Capacity": 3 << 30, "Free": 0,
         "Used": 3 << 30, "State": "REBUILD", "Progress": "", "Status": ""},
        {"DgId": 5, "Mode": "RAID10", "VdNum": 2, "Capacity": 10**12, "Free": 0,
         "Used": 10**12, "State": "DEGRADED", "Progress": "", "Status": ""},
        {"DgId": 6, "Mode": "raid0", "VdNum": 2, "Capacity": 6 << 20, "Free": 0,
         "Used": 6 << 20, "State": "OFFLINE", "Progress": "", "Status": ""},
    ]


@pytest.mark.parametrize("flags, requests, listed", [
    (["--dg-id", "5"], [], [5]),
    (["-d", "4,6"], [], [4, 6]),
    # An MD-backed ID the configuration lacks matches nothing; no error.
    (["-d", "9"], [], []),
    (["--dg-id", "1-5"], [{"dg_ids": [1, 2, 3], "all": False}], [4, 5]),
    (["-d", "6", "-d", "0"], [{"dg_ids": [0], "all": False}], [0, 6]),
    (["--dg-id", "0,2"], [{"dg_ids": [0, 2], "all": False}], [0]),
])
def test_list_dg_id_split(daemon, md, host_root, flags, requests, listed):
    result = json_result(["list", "dg", *flags], host_root, daemon, md)
    assert [c["request"] for c in daemon.calls("DriveGroupList")] == requests
    assert [d["DgId"] for d in result] == listed


def test_list_dg_md_id_alone_without_match(daemon, md, host_root):
    r = ok(run(["list", "dg", "--dg-id", "9"], host_root, port=daemon.port, env=md.env()))
    assert (r.out, r.err) == ("", "List drive group successfully.\nNo DGs can be listed\n")


@pytest.mark.parametrize("conf", [None, b"\xff\xff\xff", b""])
def test_lists_without_usable_md_config(daemon, host_root, md_host, conf):
    host = md_host
    if conf is not None:
        host.write("/etc/kavro/kavro_md.conf", conf, "wb")
    dgs = json_result(["list", "dg"], host_root, daemon, host)
    assert [d["DgId"] for d in dgs] == [0]
    vds = json_result(["list", "vd"], host_root, daemon, host)
    assert [(v["DgId"], v["VdId"]) for v in vds] == [(0, 0)]
    r = ok(run(["list", "dg", "-d", "4"], host_root, port=daemon.port, env=host.env()))
    assert r.err == "List drive group successfully.\nNo DGs can be listed\n"


# --- list virtual_drive ---------------------------------------------------------------


def test_list_vd_md_states_and_paths(daemon, md, host_root):
    r = ok(run(["list", "vd"], host_root, port=daemon.port, env=md.env()))
    assert r.err == "List virtual drive successfully.\n"
    assert r.out.splitlines() == [
        "│───────────│───────│────────│─────────────│───────────────────│──────────│",
        "│ VD ID (7) │ DG ID │ SIZE   │ DEVICE PATH │ STATE             │ EXPORTED │",
        "│───────────│───────│────────│─────────────│───────────────────│──────────│",
        "│         0 │     0 │ 1.0 GB │ /dev/kvd0n0 │ OPTIMAL           │ No       │",
        "│         0 │     4 │ 2.1 GB │ /dev/md127  │ OPTIMAL           │ No       │",
        "│         1 │     4 │ 1.1 GB │ /dev/md126  │ REBUILD (24.68%)  │ No       │",
        "│         0 │     5 │ 1.0 kB │ /dev/md125  │ OFFLINE           │ No       │",
        "│         1 │     5 │ 3.0 GB │ /dev/md123  │ REBUILD (pending) │ No       │",
        "│         0 │     6 │ 1.0 MB │ /dev/md122  │ OFFLINE           │ No       │",
        "│         1 │     6 │ 5.2 MB │             │ OFFLINE           │ No       │",
        "│───────────│───────│────────│─────────────│───────────────────│──────────│",
    ]
    assert [c["request"] for c in daemon.calls("VirtualDriveList")] == [
        {"dg_ids": [], "vd_ids": [], "all": True}]
    result = json_result(["list", "vd"], host_root, daemon, md)
    assert result[1:3] == [
        {"VdId": 0, "DgId": 4, "Size": 2 << 30, "DevPath": "/dev/md127", "State": "OPTIMAL",
         "Exported": False},
        {"VdId": 1, "DgId": 4, "Size": 1 << 30, "DevPath": "/dev/md126",
         "State": "REBUILD (24.68%)", "Exported": False},
    ]
    assert result[6]["DevPath"] == ""


@pytest.mark.parametrize("flags, requests, listed", [
    # A VD filter alone also picks that VD of every MD-backed DG.
    (["--vd-id", "1"], [{"dg_ids": [], "vd_ids": [1], "all": False}],
     [(4, 1), (5, 1), (6, 1)]),
    (["--dg-id", "4"], [], [(4, 0), (4, 1)]),
    (["-d", "5", "-v", "1,0,7"], [], [(5, 0), (5, 1)]),
    (["-d", "0,6"], [{"dg_ids": [0], "vd_ids": [], "all": False}], [(0, 0), (6, 0), (6, 1)]),
    (["--dg-id", "0", "--vd-id", "0-2,5"],
     [{"dg_ids": [0], "vd_ids": [0, 1, 2, 5], "all": False}], [(0, 0)]),
    (["-d", "9"], [], []),
])
def test_list_vd_id_split(daemon, md, host_root, flags, requests, listed):
    result = json_result(["list", "vd", *flags], host_root, daemon, md)
    assert [c["request"] for c in daemon.calls("VirtualDriveList")] == requests
    assert [(v["DgId"], v["VdId"]) for v in result] == listed


def test_md_dg_selected_by_id_field_for_vds(daemon, host_root, md_host):
    # DG keyed 7 whose records say 8: list vd goes by the DG's and VDs' own
    # id fields, list dg by the key but shows the id field.
    host = md_host
    host.add_md_dg(7, members=[Member(70, "nvme20n1")], vds=[VD(0, "md120", U["a"], 1 << 30)])
    host.config["dg_map"]["7"]["id"] = 8
    host.config["dg_map"]["7"]["vds"]["0"]["dg_id"] = 8
    host.save_md_conf()
    assert [(v["DgId"], v["VdId"]) for v in
            json_result(["list", "vd", "-d", "8"], host_root, daemon, host)] == [(8, 0)]
    assert json_result(["list", "vd", "-d", "7"], host_root, daemon, host) == []
    assert [d["DgId"] for d in
            json_result(["list", "dg", "-d", "7"], host_root, daemon, host)] == [8]
    assert json_result(["list", "dg", "-d", "8"], host_root, daemon, host) == []


def test_same_dg_id_keeps_daemon_entry_first(daemon, host_root, md_host):
    # A configuration entry with a daemon-range ID is listed after the
    # daemon's DG of that ID (only a full list reaches it).
    host = md_host
    host.add_md_dg(4, mode="md4", members=[], vds=[], capacity=4096)
    host.add_md_dg(0, mode="md0", members=[], vds=[VD(0, "md127", U["a"], 1 << 30)])
    host.save_md_conf()
    dgs = json_result(["list", "dg"], host_root, daemon, host)
    assert [(d["DgId"], d["Mode"]) for d in dgs] == [(0, "RAID1"), (0, "md0"), (4, "md4")]
    vds = json_result(["list", "vd"], host_root, daemon, host)
    assert [(v["DgId"], v["VdId"], v["DevPath"]) for v in vds] == [
        (0, 0, "/dev/kvd0n0"), (0, 0, "/dev/md127")]


def test_md_uuid_with_path_separator_is_not_followed(daemon, host_root, md_host):
    # "x/y" would name a link in a subdirectory of by-id: no array is that.
    host = md_host
    host.add_md_dg(4, members=[Member(40, "nvme10n1")], vds=[VD(0, "md127", U["a"], 1 << 30)])
    host.symlink("../../../md127", "/dev/disk/by-id/md-uuid-x/y")
    host.config["dg_map"]["4"]["vds"]["0"]["md_uuid"] = "x/y"
    host.save_md_conf()
    result = json_result(["list", "vd", "-d", "4"], host_root, daemon, host)
    assert [(v["DevPath"], v["State"]) for v in result] == [("", "OFFLINE")]


# --- describe drive_group ---------------------------------------------------------------


def test_describe_md_dg(daemon, md, host_root):
    r = ok(run(["describe", "dg", "4"], host_root, port=daemon.port, env=md.env()))
    assert r.err == "Describe drive group successfully.\n"
    assert r.out == (
        "DG ID:              4\n"
        "Mode:               raid1\n"
        "Capacity:           3.2 GB (3221225472 B)\n"
        "Free Space:         0 B\n"
        "Used Space:         3.2 GB (3221225472 B)\n"
        "State:              REBUILD\n"
        "PD IDs:             [40 41]\n"
        "Number of VDs:      2\n"
        "Attributes:         \n")
    assert not_pings(daemon) == []
    r = ok(run(["describe", "dg", "6", "--format", "json"], host_root, port=daemon.port,
               env=md.env()))
    assert r.out == (
        '{\n    "ErrorCode": 0,\n    "ErrorMessage": "",\n    "Result": {\n'
        '        "DgId": 6,\n        "Mode": "raid0",\n        "Capacity": 6291456,\n'
        '        "Free": 0,\n        "Used": 6291456,\n        "State": "OFFLINE",\n'
        '        "Progress": "",\n        "Status": "",\n        "PdIds": [\n'
        '            60\n        ],\n        "NumOfVds": 2,\n        "Attrs": null\n'
        '    }\n}\n')


def test_describe_md_dg_with_small_capacity(daemon, host_root, md_host):
    host = md_host
    host.add_md_dg(7, members=[], vds=[], capacity=999, mode="")
    host.save_md_conf()
    r = ok(run(["describe", "dg", "7"], host_root, port=daemon.port, env=host.env()))
    assert r.out.split("\n")[1:7] == [
        "Mode:               ", "Capacity:           999 B", "Free Space:         0 B",
        "Used Space:         999 B", "State:              OPTIMAL", "PD IDs:             []"]


@pytest.mark.parametrize("conf", ["fixture", None, b"\x0a"])
@pytest.mark.parametrize("fmt", [[], ["--format", "json"]])
def test_describe_md_dg_missing(daemon, md, host_root, conf, fmt):
    if conf is None:
        md.remove("/etc/kavro/kavro_md.conf")
    elif conf != "fixture":
        md.write("/etc/kavro/kavro_md.conf", conf, "wb")
    # Not in the configuration (or no usable configuration): the failure line
    # names the DG, nothing is written on standard output, code 2.
    r = run(["describe", "dg", "7", *fmt], host_root, port=daemon.port, env=md.env())
    assert (r.code, r.out) == (2, ""), r
    assert r.err == "Describe drive group DG7 failed: DG7 does not exist\n"
    assert daemon.calls("DriveGroupDescribe") == []


# --- describe virtual_drive ---------------------------------------------------------------


def test_describe_md_vd(daemon, md, host_root):
    r = ok(run(["describe", "vd", "4", "1"], host_root, port=daemon.port, env=md.env()))
    assert r.err == "Describe virtual drive successfully.\n"
    assert r.out == (
        "DG ID:              4\n"
        "VD ID:              1\n"
        "Model:              KAVRO MD\n"
        f"NQN:                {MD_NQN_PREFIX}{U['b']}\n"
        "DevicePath:         /dev/md126\n"
        "Size:               1.1 GB (1073741824 B)\n"
        "State:              REBUILD (24.68%)\n"
        "Description:        \n"
        "Exported:           []\n")
    assert not_pings(daemon) == []
    result = json_result(["describe", "vd", "6", "1"], host_root, daemon, md)
    assert result == {"VdId": 1, "DgId": 6, "Model": "KAVRO MD", "NQN": MD_NQN_PREFIX + U["d"],
                      "DevicePath": "", "Size": 5 << 20, "State": "OFFLINE", "Description": "",
                      "Exported": []}


@pytest.mark.parametrize("args, message", [
    (["9", "0"], "DG9 does not exist"),
    (["4", "7"], "VD7 does not exist"),
    (["4", "-1"], "VD-1 does not exist"),
])
def test_describe_md_vd_missing(daemon, md, host_root, args, message):
    r = run(["describe", "vd", "--daemon-port", str(daemon.port), "--", *args], host_root,
            env=md.env())
    assert (r.code, r.out, r.err) == (5, "", f"Describe virtual drive failed: {message}\n")
    r = run(["describe", "vd", "--daemon-port", str(daemon.port), "--format", "json", "--",
             *args], host_root, env=md.env())
    assert r.code == 5
    assert r.json() == {"ErrorCode": 5, "ErrorMessage": message, "Result": None}
    assert daemon.calls("VirtualDriveDescribe") == []


def test_describe_md_vd_unreadable_config(daemon, md, host_root):
    md.write("/etc/kavro/kavro_md.conf", b"\xff", "wb")
    r = run(["describe", "vd", "4", "0"], host_root, port=daemon.port, env=md.env())
    assert (r.code, r.out, r.err) == (5, "", "Describe virtual drive failed: DG4 does not exist\n")


# --- the MD configuration lock -----------------------------------------------------------


def test_md_sections_wait_for_the_lock(daemon, md, host_root):
    held = threading.Event()

    def hold():
        with md.hold_lock():
            held.set()
            time.sleep(1.5)

    t = threading.Thread(target=hold)
    t.start()
    held.wait()
    try:
        # Daemon IDs only: the lock is not needed, so nothing waits.
        r = ok(run(["list", "vd", "-d", "0"], host_root, port=daemon.port, env=md.env()))
        assert r.elapsed < 1.2
        r = ok(run(["list", "dg", "--format", "json"], host_root, port=daemon.port,
                   env=md.env()))
        assert r.elapsed >= 1.0
        assert [d["DgId"] for d in r.json()["Result"]] == [0, 4, 5, 6]
    finally:
        t.join()


def test_md_lock_held_elsewhere(daemon, md, host_root):
    with md.hold_lock():
        r = run(["list", "dg"], host_root, port=daemon.port, env=md.env())
        assert (r.code, r.out) == (9, ""), r
        assert r.err.startswith("List drive group failed: ") and md.lock_path in r.err
        assert r.elapsed >= 9
        d = run(["describe", "dg", "4"], host_root, port=daemon.port, env=md.env())
        assert (d.code, d.out) == (9, ""), d
        assert d.err.startswith("Describe drive group DG4 failed: ") and md.lock_path in d.err
    ok(run(["list", "dg"], host_root, port=daemon.port, env=md.env()))


def test_md_lock_is_private_and_no_link_is_followed(daemon, md, host_root, tmp_path):
    """Any user who can open the lock file can hold the lock and stall root's
    MD commands: it is root's alone. A link planted in its place is refused
    at once, and what it points at is neither created nor changed."""
    lock = pathlib.Path(md.lock_path)
    ok(run(["list", "dg"], host_root, port=daemon.port, env=md.env()))
    assert stat.S_IMODE(lock.stat().st_mode) == 0o600
    lock.chmod(0o644)  # left so by an older version
    ok(run(["list", "dg"], host_root, port=daemon.port, env=md.env()))
    assert stat.S_IMODE(lock.stat().st_mode) == 0o600

    lock.unlink()
    victim = tmp_path / "victim"
    lock.symlink_to(victim)
    r = run(["list", "dg"], host_root, port=daemon.port, env=md.env())
    assert (r.code, r.out) == (9, ""), r
    assert r.err == (f"List drive group failed: Failed to lock MD config: {lock} is a symbolic "
                     "link, not a regular file\n")
    assert not victim.exists()
