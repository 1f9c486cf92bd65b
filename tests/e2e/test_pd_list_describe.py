"""list physical_drive and describe physical_drive: against the simulator
(requests, tables, JSON, SMART log, errors) and against fixture host trees
holding MD-backed PDs (merging, sorting, PD IDs 32 and above, missing
devices, the MD configuration lock)."""

import json

import pytest

from kvenv import grpc_call, ok, run
from md_fixture import VD, Member

NQN = "nqn.2024-01.io.test:d{}"
INVENTORY = [
    {"nqn": NQN.format(0), "model": "Model Zero", "capacity": 268435456, "numa_node": 0,
     "slot_id": 7},
    {"nqn": NQN.format(1), "model": "Model One", "capacity": 1000000000000, "numa_node": -1,
     "slot_id": -1},
    {"nqn": NQN.format(2), "model": "Model Two", "capacity": 268435456, "numa_node": 1,
     "slot_id": 2},
]
UUID4 = "3aaa0122:29827cfa:5331ad66:ca767371"
UUID5 = "0b0c0d0e:01020304:05060708:090a0b0c"


@pytest.fixture
def inv_sim(tmp_path, sim_factory):
    """A simulator with the drives of INVENTORY and progress frozen."""
    path = tmp_path / "inventory.json"
    path.write_text(json.dumps(INVENTORY))
    return sim_factory("--inventory", str(path), "--time-scale", "0")


@pytest.fixture
def pds(inv_sim, host_root):
    """PD0-2 on drives 0-2; PD0 locating."""
    ok(run(["create", "pd", NQN.format(0), NQN.format(1), NQN.format(2), "-q"], host_root,
           port=inv_sim.port))
    ok(run(["edit", "pd", "0", "locating", "start"], host_root, port=inv_sim.port))
    inv_sim.clear_calls()
    return inv_sim


@pytest.fixture
def md_pds(md_host):
    """DG4 with PDs 40 (in sync) and 33 (faulty) and DG5 with PD 100 whose
    device is absent."""
    host = md_host
    host.add_md_dg(4, members=[Member(40, "nvme10n1", slot_id="12"),
                               Member(33, "nvme11n1", state="faulty", model="KV-NVMe-2T  ")],
                   vds=[VD(0, "md127", UUID4, 1 << 30)])
    host.add_md_dg(5, members=[Member(100, "nvme12n1", present=False, capacity=2000000000000)],
                   vds=[VD(0, "md126", UUID5, 1 << 30)])
    host.save_md_conf()
    return host


def list_requests(sim):
    return [c["request"] for c in sim.calls("PhysicalDriveList")]


# --- list physical_drive against the simulator --------------------------------


def test_list_without_pds(sim, host_root):
    r = ok(run(["list", "pd"], host_root, port=sim.port))
    assert (r.out, r.err) == ("", "List physical drive successfully.\nNo PDs can be listed\n")
    r = ok(run(["list", "physical_drive", "--format", "json"], host_root, port=sim.port))
    assert r.err == "List physical drive successfully.\n"
    assert r.out == '{\n    "ErrorCode": 0,\n    "ErrorMessage": "",\n    "Result": []\n}\n'


def test_list_table(pds, host_root):
    r = ok(run(["list", "pd"], host_root, port=pds.port))
    assert r.err == "List physical drive successfully.\n"
    assert r.out == (
        "│───────│───────│──────────────│────────────────────────│────────────│──────────│─────────│───────────│───────────────────│\n"
        "│ PD ID │ DG ID │ DEVICE PATH  │ NQN/WWID               │ MODEL      │ CAPACITY │ SLOT ID │ NUMA NODE │ STATE             │\n"
        "│───────│───────│──────────────│────────────────────────│────────────│──────────│─────────│───────────│───────────────────│\n"
        "│ 0     │ N/A   │ /dev/nvme0n1 │ nqn.2024-01.io.test:d0 │ Model Zero │ 268 MB   │ 7       │ 0         │ UNCONFIGURED_GOOD │\n"
        "│ 1     │ N/A   │ /dev/nvme1n1 │ nqn.2024-01.io.test:d1 │ Model One  │ 1.0 TB   │ N/A     │ N/A       │ UNCONFIGURED_GOOD │\n"
        "│ 2     │ N/A   │ /dev/nvme2n1 │ nqn.2024-01.io.test:d2 │ Model Two  │ 268 MB   │ 2       │ 1         │ UNCONFIGURED_GOOD │\n"
        "│───────│───────│──────────────│────────────────────────│────────────│──────────│─────────│───────────│───────────────────│\n")


def test_list_json_record(pds, host_root):
    r = ok(run(["list", "pd", "--format", "json"], host_root, port=pds.port))
    result = r.json()["Result"]
    assert [d["PdId"] for d in result] == [0, 1, 2]
    assert list(result[1].items()) == [
        ("PdId", 1), ("DgId", "N/A"), ("Devpath", "/dev/nvme1n1"), ("Guid", NQN.format(1)),
        ("Model", "Model One"), ("Capacity", 1000000000000), ("SlotId", "N/A"),
        ("State", "UNCONFIGURED_GOOD"), ("Progress", ""), ("Status", ""), ("Numa", "N/A")]
    assert r.out.endswith("\n}\n") and r.err == "List physical drive successfully.\n"


@pytest.mark.parametrize("flags, request_sent, listed", [
    ([], {"dg_id": -1, "all": True, "free": False}, [0, 1, 2]),
    (["--dg-id", "2"], {"dg_id": 2, "all": False, "free": False}, []),
    (["-d", "0"], {"dg_id": 0, "all": False, "free": False}, []),
    (["--free"], {"dg_id": -1, "all": False, "free": True}, [0, 1, 2]),
    (["--free", "--dg-id=-1"], {"dg_id": -1, "all": False, "free": True}, [0, 1, 2]),
    (["--locating"], {"dg_id": -1, "all": True, "free": False}, [0]),
    (["-n", "0"], {"dg_id": -1, "all": True, "free": False}, [0]),
    (["--numa-node", "1"], {"dg_id": -1, "all": True, "free": False}, [2]),
    # Any negative node disables the filter; PD1 (node unknown) stays.
    (["-n", "-5"], {"dg_id": -1, "all": True, "free": False}, [0, 1, 2]),
    (["-d", "3", "-l"], {"dg_id": 3, "all": False, "free": False}, []),
])
def test_list_requests_and_client_filters(pds, host_root, flags, request_sent, listed):
    r = ok(run(["list", "pd", *flags, "--format", "json"], host_root, port=pds.port))
    assert list_requests(pds) == [request_sent]
    assert [d["PdId"] for d in r.json()["Result"]] == listed


@pytest.mark.parametrize("flags, asks_daemon, listed", [
    # With an unreadable MD configuration, the lists that read it fail.
    ([], True, None),
    (["--dg-id", "1"], True, None),
    (["-n", "1"], True, None),
    (["--dg-id", "5"], False, None),
    (["--free"], True, [0, 1, 2]),
    (["--locating"], True, [0]),
    (["--dg-id", "5", "--locating"], False, []),
])
def test_list_md_section_runs_unless_free_or_locating(pds, host_root, flags, asks_daemon, listed):
    conf = host_root / "etc/kavro/kavro_md.conf"
    conf.parent.mkdir(parents=True)
    conf.write_bytes(b"\xff\xff\xff")  # not a valid encoding
    r = run(["list", "pd", *flags, "--format", "json"], host_root, port=pds.port)
    assert len(list_requests(pds)) == (1 if asks_daemon else 0)
    if listed is None:
        assert r.code == 9, r
        assert r.err == "List physical drive failed: Failed to load MD config\n"
        assert r.json() == {"ErrorCode": 9, "ErrorMessage": "Failed to load MD config",
                            "Result": None}
    else:
        assert r.code == 0, r
        assert [d["PdId"] for d in r.json()["Result"]] == listed


def test_list_rebuilding_pd_shows_progress_and_status(pds, host_root):
    grpc_call(pds, "DriveGroupCreate", "DriveGroupCreateRequest", "pd_ids: 0 pd_ids: 1 mode: DGM_RAID1")
    ok(run(["edit", "pd", "1", "marker", "offline"], host_root, port=pds.port))
    ok(run(["edit", "pd", "2", "hotspare", "global"], host_root, port=pds.port))
    r = ok(run(["list", "pd", "--dg-id", "0"], host_root, port=pds.port))
    # The State cell is wider than the longest NQN, the row character limit.
    assert r.out == (
        "│───────│───────│──────────────│────────────────────────│────────────│──────────│─────────│───────────│────────────────│\n"
        "│ PD ID │ DG ID │ DEVICE PATH  │ NQN/WWID               │ MODEL      │ CAPACITY │ SLOT ID │ NUMA NODE │ STATE          │\n"
        "│───────│───────│──────────────│────────────────────────│────────────│──────────│─────────│───────────│────────────────│\n"
        "│ 0     │ 0     │ /dev/nvme0n1 │ nqn.2024-01.io.test:d0 │ Model Zero │ 268 MB   │ 7       │ 0         │ ONLINE         │\n"
        "│ 2     │ 0     │ /dev/nvme2n1 │ nqn.2024-01.io.test:d2 │ Model Two  │ 268 MB   │ 2       │ 1         │ REBUILD (0.00% │\n"
        "│       │       │              │                        │            │          │         │           │ in-progress)   │\n"
        "│───────│───────│──────────────│────────────────────────│────────────│──────────│─────────│───────────│────────────────│\n")
    j = ok(run(["list", "pd", "-d", "0", "--format", "json"], host_root, port=pds.port)).json()
    assert [(d["State"], d["Progress"], d["Status"]) for d in j["Result"]] == [
        ("ONLINE", "", ""), ("REBUILD", "0.00%", "in-progress")]


def test_list_daemon_failure(sim_factory, host_root):
    sim = sim_factory("--fault", "PhysicalDriveList=13:list exploded")
    r = run(["list", "pd"], host_root, port=sim.port)
    assert (r.code, r.out, r.err) == (13, "", "List physical drive failed: list exploded\n")
    r = run(["list", "pd", "--format", "json"], host_root, port=sim.port)
    assert r.json() == {"ErrorCode": 13, "ErrorMessage": "list exploded", "Result": None}


def test_list_help_texts(host_root):
    r = ok(run(["list", "pd", "--help"], host_root))
    assert r.out.startswith(
        "List physical drives\n\nUsage:\n  kavroctl list physical_drive [flags]\n\n"
        "Aliases:\n  physical_drive, pd\n\nExamples:\n"
        "  # List all PDs on kavro\n     kavroctl list physical_drive\n\n"
        "   # List PDs not belong to any DG\n     kavroctl list physical_drive --free\n\n"
        "   # List PDs in DG0\n     kavroctl list physical_drive --dg-id=0\n\n"
        "   # List locating PDs\n     kavroctl list physical_drive --locating\n\n"
        "Flags:\n"
        "  -d, --dg-id int32       Filter result by drive group ID (default -1)\n"
        "  -f, --free              List unused PDs\n"
        "  -h, --help              help for physical_drive\n"
        "  -l, --locating          List locating PDs\n"
        "  -n, --numa-node int32   Filter by numa node (default -1)\n")


# --- list physical_drive with MD-backed PDs ------------------------------------


def test_list_merges_md_pds_sorted_by_id(pds, md_pds, host_root):
    r = ok(run(["list", "pd"], host_root, port=pds.port, env=md_pds.env()))
    rows = [[c.strip() for c in line.split("│")[1:-1]] for line in r.out.splitlines()[3:-1]]
    assert r.out.splitlines()[1].startswith("│ PD ID (6) │")
    assert rows == [
        ["0", "N/A", "/dev/nvme0n1", NQN.format(0), "Model Zero", "268 MB", "7", "0",
         "UNCONFIGURED_GOOD"],
        ["1", "N/A", "/dev/nvme1n1", NQN.format(1), "Model One", "1.0 TB", "N/A", "N/A",
         "UNCONFIGURED_GOOD"],
        ["2", "N/A", "/dev/nvme2n1", NQN.format(2), "Model Two", "268 MB", "2", "1",
         "UNCONFIGURED_GOOD"],
        ["33", "4", "/dev/nvme11n1", "nqn.2024-01.io.kavro:pd33", "KV-NVMe-2T", "1.1 TB", "", "",
         "FAILED"],
        ["40", "4", "/dev/nvme10n1", "nqn.2024-01.io.kavro:pd40", "KV-NVMe-1T", "1.1 TB", "12", "",
         "ONLINE"],
        ["100", "5", "", "nqn.2024-01.io.kavro:pd100", "KV-NVMe-1T", "2.0 TB", "", "", "MISSING"],
    ]
    j = ok(run(["list", "pd", "--format", "json"], host_root, port=pds.port,
               env=md_pds.env())).json()
    assert j["Result"][4] == {
        "PdId": 40, "DgId": "4", "Devpath": "/dev/nvme10n1", "Guid": "nqn.2024-01.io.kavro:pd40",
        "Model": "KV-NVMe-1T", "Capacity": 1 << 40, "SlotId": "12", "State": "ONLINE",
        "Progress": "", "Status": "", "Numa": ""}


@pytest.mark.parametrize("flags, code, listed, err", [
    (["--dg-id", "4"], 0, [33, 40], "List physical drive successfully.\n"),
    (["--dg-id", "5"], 0, [100], "List physical drive successfully.\n"),
    (["--dg-id", "6"], 5, None, "List physical drive failed: DG6 not found\n"),
    # MD-backed PDs have no NUMA node and are not filtered by it.
    (["-n", "1"], 0, [2, 33, 40, 100], "List physical drive successfully.\n"),
    (["--free"], 0, [0, 1, 2], "List physical drive successfully.\n"),
    (["--dg-id", "4", "--locating"], 0, [], "List physical drive successfully.\n"),
])
def test_list_md_filters(pds, md_pds, host_root, flags, code, listed, err):
    r = run(["list", "pd", *flags, "--format", "json"], host_root, port=pds.port,
            env=md_pds.env())
    assert (r.code, r.err) == (code, err), r
    result = r.json()["Result"]
    assert (None if result is None else [d["PdId"] for d in result]) == listed
    # DG IDs above 3 are never asked of the daemon.
    asks_daemon = not (flags[0] == "--dg-id" and int(flags[1]) > 3)
    assert len(list_requests(pds)) == (1 if asks_daemon else 0)


def test_list_md_only_and_stored_guid_white_space(sim, host_root, md_host):
    host = md_host
    host.add_md_dg(4, members=[Member(32, "nvme0n1")], vds=[VD(0, "md127", UUID4, 1 << 30)])
    # The configuration may store the NQN with white space around it.
    host.config["pd_map"]["32"]["guid"] = "  nqn.2024-01.io.kavro:pd32\n"
    host.save_md_conf()
    j = ok(run(["list", "pd", "--format", "json"], host_root, port=sim.port,
               env=host.env())).json()
    assert [(d["Guid"], d["Devpath"], d["State"]) for d in j["Result"]] == [
        ("nqn.2024-01.io.kavro:pd32", "/dev/nvme0n1", "ONLINE")]


def test_md_lock_held_elsewhere(pds, md_pds, host_root):
    with md_pds.hold_lock():
        r = run(["list", "pd"], host_root, port=pds.port, env=md_pds.env())
        assert r.code == 9, r
        assert r.err.startswith("List physical drive failed: ")
        assert md_pds.lock_path in r.err and r.out == ""
        assert r.elapsed >= 9
        d = run(["describe", "pd", "40"], host_root, port=pds.port, env=md_pds.env())
        assert d.code == 9, d
        assert d.err.startswith("Describe physical drive PD40 failed: ")
        assert md_pds.lock_path in d.err and d.out == ""
        # Lists that skip the MD section do not wait for the lock.
        f = ok(run(["list", "pd", "--free"], host_root, port=pds.port, env=md_pds.env()))
        assert f.elapsed < 5
    ok(run(["list", "pd"], host_root, port=pds.port, env=md_pds.env()))


# --- describe physical_drive ---------------------------------------------------


def test_describe_daemon_pd(pds, host_root):
    r = ok(run(["describe", "pd", "1"], host_root, port=pds.port))
    assert [c["request"] for c in pds.calls("PhysicalDriveDescribe")] == [{"pd_id": 1}]
    assert r.err == "Describe physical drive successfully.\n"
    lines = r.out.splitlines()
    assert lines[:10] == [
        "PD ID:              1",
        "DG ID:              -1",
        "Slot ID:            -1",
        "GUID:               " + NQN.format(1),
        "Model:              Model One",
        "Capacity:           1.0 TB",
        "State:              UNCONFIGURED_GOOD",
        "Device Path:        /dev/nvme1n1",
        "Numa Node:          N/A",
        "Attributes:         ",
    ]
    smart_at = lines.index("SMART Log:          ")
    attrs = lines[10:smart_at]
    assert attrs and all(a.startswith(" " * 20) and " = " in a for a in attrs)
    j = ok(run(["describe", "pd", "1", "--format", "json"], host_root, port=pds.port)).json()
    assert sorted(attrs) == sorted(" " * 20 + f"{k} = {v}"
                                   for k, v in j["Result"]["Attributes"].items())
    smart = lines[smart_at + 1:]
    labels = ["Critical Warning", "Composite Temperature", "Available Spare",
              "Available Spare Threshold", "Percentage Used",
              "Endurance Group Critical Warning Summary", "Data Units Read",
              "Data Units Written", "Host Read Commands", "Host Write Commands",
              "Controller Busy Time", "Power Cycles", "Power On Hours", "Unsafe Shutdown",
              "Media and Data Integrity Errors", "Number of Error Information Log Entries",
              "Warning Composite Temperature Time", "Critical Composite Temperature Time",
              "Thermal Management T1 Transition Count", "Thermal Management T2 Transition Count",
              "Thermal Management T1 Total Time", "Thermal Management T2 Total Time"]
    assert [row["k"] for row in j["Result"]["SMARTLog"]] == labels
    # Label padded to 40 and value to 30 characters (°C counts as one).
    assert smart == [" " * 20 + row["k"].ljust(40) + " : " + row["v"].ljust(30)
                     for row in j["Result"]["SMARTLog"]]
    temp = j["Result"]["SMARTLog"][1]["v"]
    celsius = int(temp.split("°C")[0])
    assert temp == f"{celsius}°C ({celsius + 273} Kelvin)"


def test_describe_json_keys_and_128_bit_counter(pds, host_root):
    # The simulator's first drive reads more data units than 64 bits hold.
    r = ok(run(["describe", "pd", "0", "--format", "json"], host_root, port=pds.port))
    res = r.json()["Result"]
    assert list(res) == ["SlotId", "DgId", "PdId", "GUID", "Model", "Capacity", "State",
                         "Progress", "Status", "DevicePath", "Attributes", "NumaNode", "SMARTLog"]
    assert (res["SlotId"], res["DgId"], res["PdId"], res["Capacity"], res["NumaNode"]) == (
        7, -1, 0, 268435456, "0")
    assert all(list(row) == ["k", "v"] for row in res["SMARTLog"])
    assert int(res["SMARTLog"][6]["v"]) >= 1 << 64


def test_describe_rebuilding_pd_state(pds, host_root):
    grpc_call(pds, "DriveGroupCreate", "DriveGroupCreateRequest", "pd_ids: 0 pd_ids: 1 mode: DGM_RAID1")
    ok(run(["edit", "pd", "1", "marker", "offline"], host_root, port=pds.port))
    ok(run(["edit", "pd", "2", "hotspare", "global"], host_root, port=pds.port))
    r = ok(run(["describe", "pd", "2"], host_root, port=pds.port))
    assert "State:              REBUILD (0.00% in-progress)\n" in r.out
    res = ok(run(["describe", "pd", "2", "--format", "json"], host_root, port=pds.port)).json()
    assert [res["Result"][k] for k in ("State", "Progress", "Status")] == [
        "REBUILD", "0.00%", "in-progress"]


@pytest.mark.parametrize("arg, pd_id", [("4294967295", -1), ("-4294967296", 0), ("+31", 31)])
def test_describe_id_is_low_32_bits(sim, host_root, arg, pd_id):
    # "--" keeps a leading minus from reading as a flag; the port goes before it.
    run(["describe", "pd", "--daemon-port", str(sim.port), "--", arg], host_root)
    assert [c["request"] for c in sim.calls("PhysicalDriveDescribe")] == [{"pd_id": pd_id}]


def test_describe_daemon_failure(sim, host_root):
    r = run(["describe", "pd", "5"], host_root, port=sim.port)
    assert r.code != 0 and r.out == ""
    assert r.err.startswith("Describe physical drive failed: ")
    message = r.err[len("Describe physical drive failed: "):-1]
    j = run(["describe", "pd", "5", "--format", "json"], host_root, port=sim.port)
    assert (j.code, j.json()) == (r.code, {"ErrorCode": r.code, "ErrorMessage": message,
                                           "Result": None})


def test_describe_md_pd(sim, md_pds, host_root):
    r = ok(run(["describe", "pd", "40"], host_root, port=sim.port, env=md_pds.env()))
    assert sim.calls("PhysicalDriveDescribe") == [] and sim.calls("Ping")
    assert r.err == "Describe physical drive successfully.\n"
    assert r.out == (
        "PD ID:              40\n"
        "DG ID:              4\n"
        "Slot ID:            -1\n"
        "GUID:               nqn.2024-01.io.kavro:pd40\n"
        "Model:              KV-NVMe-1T\n"
        "Capacity:           1.1 TB\n"
        "State:              ONLINE\n"
        "Device Path:        /dev/nvme10n1\n"
        "Numa Node:          \n"
        "Attributes:         \n"
        "SMART Log:          \n")
    j = ok(run(["describe", "pd", "100", "--format", "json"], host_root, port=sim.port,
               env=md_pds.env())).json()
    assert j["Result"] == {
        "SlotId": -1, "DgId": 5, "PdId": 100, "GUID": "nqn.2024-01.io.kavro:pd100",
        "Model": "KV-NVMe-1T", "Capacity": 2000000000000, "State": "MISSING", "Progress": "",
        "Status": "", "DevicePath": "", "Attributes": None, "NumaNode": "", "SMARTLog": None}


@pytest.mark.parametrize("conf", ["absent", "corrupt", "other ids"])
@pytest.mark.parametrize("fmt", ["default", "json"])
def test_describe_md_pd_that_does_not_exist(sim, host_root, md_host, conf, fmt):
    host = md_host
    if conf == "corrupt":
        host.write("/etc/kavro/kavro_md.conf", b"\xff\xff\xff", "wb")
    elif conf == "other ids":
        host.add_md_dg(4, members=[Member(41, "nvme0n1")], vds=[VD(0, "md127", UUID4, 1 << 30)])
        host.save_md_conf()
    r = run(["describe", "pd", "40", "--format", fmt], host_root, port=sim.port, env=host.env())
    assert (r.code, r.out, r.err) == (
        2, "", "Describe physical drive PD40 failed: PD40 does not exist\n")
    assert sim.calls("PhysicalDriveDescribe") == []


def test_describe_help_text(host_root):
    r = ok(run(["describe", "pd", "-h"], host_root))
    assert r.out.startswith(
        "Describe physical drive\n\nUsage:\n  kavroctl describe physical_drive <PD_ID> [flags]\n\n"
        "Aliases:\n  physical_drive, pd\n\nExamples:\n  # Describe PD0\n"
        "    kavroctl describe pd 0\n\nFlags:\n  -h, --help   help for physical_drive\n\n")


@pytest.mark.parametrize("words", [["list", "pd"], ["describe", "pd"], ["icreate", "pd"]])
def test_completion_offers_no_arguments(host_root, words):
    r = ok(run(["__complete", *words, ""], host_root))
    assert r.out == ":0\n"
    flags = ok(run(["__complete", *words, "--"], host_root)).out.splitlines()
    own = {"list": {"--dg-id", "--numa-node", "--free", "--locating"},
           "describe": set(), "icreate": {"--dblfwd", "--numa-node"}}[words[0]]
    assert {f.split("\t")[0] for f in flags[:-1]} == own | {
        "--help", "--verbosity", "--format", "--daemon-port"}
