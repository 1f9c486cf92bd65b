"""list drive_group, list virtual_drive, describe drive_group and describe
virtual_drive against the simulator: requests, tables, describe texts, JSON,
argument checks, daemon failures. MD-backed DGs and VDs: test_md_dg_vd.py."""

import json
import re

import pytest

from kvenv import grpc_call, ok, run

NQN = "nqn.2024-01.io.test:g{}"
# 4,096,000,000 bytes each: 1,000,000 blocks of 4096 bytes.
INVENTORY = {
    "drives": [{"nqn": NQN.format(i), "model": f"Model {i}", "capacity": 4096000000}
               for i in range(6)],
    "ports": [
        {"port_id": 1, "trans_type": "tcp", "addr_fam": "ipv4", "srvc_id": "4420",
         "interface": "ens1f0", "ip": "192.168.100.10"},
        {"port_id": 7, "trans_type": "rdma", "addr_fam": "ipv6", "srvc_id": "4421",
         "interface": "ib0", "ip": "fd00::10"},
    ],
}


@pytest.fixture
def inv_sim(tmp_path, sim_factory):
    """Six 4.1 GB drives, two NVMe-oF ports, progress frozen."""
    path = tmp_path / "inventory.json"
    path.write_text(json.dumps(INVENTORY))
    return sim_factory("--inventory", str(path), "--time-scale", "0")


@pytest.fixture
def groups(inv_sim, host_root):
    """DG0: RAID5 of PD0-2, initialising (VD0 2 GB, VD1 the rest, exported on
    both ports); DG1: RAID0 of PD3-4 (VD0 1 GB)."""
    s = inv_sim
    ok(run(["create", "pd", *[NQN.format(i) for i in range(6)], "-q"], host_root, port=s.port))
    grpc_call(s, "DriveGroupCreate", "DriveGroupCreateRequest",
              "pd_ids: [0, 1, 2] mode: DGM_RAID5 init_type: DGIT_BACKGROUND")
    grpc_call(s, "DriveGroupCreate", "DriveGroupCreateRequest", "pd_ids: [3, 4] mode: DGM_RAID0")
    grpc_call(s, "VirtualDriveCreate", "VirtualDriveCreateRequest", "dg_id: 1 size: 1000000000")
    grpc_call(s, "VirtualDriveCreate", "VirtualDriveCreateRequest", "dg_id: 0 size: 2000000000")
    grpc_call(s, "VirtualDriveCreate", "VirtualDriveCreateRequest", "dg_id: 0 all_size: true")
    grpc_call(s, "NVMeoFTargetExport", "NVMeoFTargetExportRequest", "dg_id: 0 vd_id: 1 all: true")
    s.clear_calls()
    return s


def daemon_dgs(sim):
    """DriveGroupList as the daemon answers it: {dg_id: {field: value}}."""
    text = grpc_call(sim, "DriveGroupList", "DriveGroupListRequest", "all: true",
                     "DriveGroupListReply")
    dgs = {}
    for block in text.split("drive_groups {")[1:]:
        fields = dict(re.findall(r"^\s+(\w+): (\S+)$", block, re.M))
        dgs[int(fields.get("dg_id", 0))] = fields
    sim.clear_calls()
    return dgs


def block_bytes(fields, name):
    return int(fields.get(name, 0)) * 4096


# --- list drive_group / list virtual_drive -------------------------------------


@pytest.mark.parametrize("words, component, notice", [
    (["list", "drive_group"], "drive group", "No DGs can be listed"),
    (["ls", "dg"], "drive group", "No DGs can be listed"),
    (["list", "virtual_drive"], "virtual drive", "No VDs can be listed"),
    (["l", "vd"], "virtual drive", "No VDs can be listed"),
])
def test_list_nothing(sim, host_root, words, component, notice):
    r = ok(run(words, host_root, port=sim.port))
    assert (r.out, r.err) == ("", f"List {component} successfully.\n{notice}\n")
    r = ok(run([*words, "--format", "json"], host_root, port=sim.port))
    assert r.err == f"List {component} successfully.\n"
    assert r.out == '{\n    "ErrorCode": 0,\n    "ErrorMessage": "",\n    "Result": []\n}\n'
    assert [c["request"] for c in sim.calls("DriveGroupList")] == [
        {"dg_ids": [], "all": True}] * (2 if component == "drive group" else 0)
    assert [c["request"] for c in sim.calls("VirtualDriveList")] == [
        {"dg_ids": [], "vd_ids": [], "all": True}] * (2 if component == "virtual drive" else 0)


def test_list_dg_table_and_json(groups, host_root):
    r = ok(run(["list", "dg"], host_root, port=groups.port))
    assert r.err == "List drive group successfully.\n"
    assert r.out == (
        "│───────│───────│────────│──────────│────────│────────│──────────────────────────│\n"
        "│ DG ID │ MODE  │ VD NUM │ CAPACITY │ FREE   │ USED   │ STATE                    │\n"
        "│───────│───────│────────│──────────│────────│────────│──────────────────────────│\n"
        "│     0 │ RAID5 │      2 │ 8.1 GB   │ 0 B    │ 8.1 GB │ INIT (0.00% in-progress) │\n"
        "│     1 │ RAID0 │      1 │ 8.1 GB   │ 7.1 GB │ 1.0 GB │ OPTIMAL                  │\n"
        "│───────│───────│────────│──────────│────────│────────│──────────────────────────│\n")
    assert [c["request"] for c in groups.calls("DriveGroupList")] == [{"dg_ids": [], "all": True}]

    raw = daemon_dgs(groups)
    r = ok(run(["list", "drive_group", "--format", "json"], host_root, port=groups.port))
    assert r.json() == {"ErrorCode": 0, "ErrorMessage": "", "Result": [
        {"DgId": 0, "Mode": "RAID5", "VdNum": 2, "Capacity": block_bytes(raw[0], "block_num"),
         "Free": 0, "Used": block_bytes(raw[0], "used_block_num"), "State": "INIT",
         "Progress": "0.00%", "Status": "in-progress"},
        {"DgId": 1, "Mode": "RAID0", "VdNum": 1, "Capacity": block_bytes(raw[1], "block_num"),
         "Free": block_bytes(raw[1], "free_block_num"),
         "Used": block_bytes(raw[1], "used_block_num"), "State": "OPTIMAL", "Progress": "",
         "Status": ""},
    ]}
    # Keys in declared order, byte counts as plain numbers.
    assert r.out.startswith('{\n    "ErrorCode": 0,\n    "ErrorMessage": "",\n    "Result": [\n'
                            '        {\n            "DgId": 0,\n            "Mode": "RAID5",\n'
                            '            "VdNum": 2,\n            "Capacity": ')


@pytest.mark.parametrize("flags, requests, listed", [
    ([], [{"dg_ids": [], "all": True}], [0, 1]),
    (["--dg-id", "0,2"], [{"dg_ids": [0, 2], "all": False}], [0]),
    (["--dg-id=1"], [{"dg_ids": [1], "all": False}], [1]),
    # MD-backed IDs only: no daemon call at all.
    (["-d", "5"], [], []),
    (["--dg-id", "1-5"], [{"dg_ids": [1, 2, 3], "all": False}], [1]),
    # Repeated and overlapping filters: first occurrence kept.
    (["-d", "1", "-d", "0-1,1"], [{"dg_ids": [1, 0], "all": False}], [0, 1]),
    # Negative IDs go to the daemon, which refuses them: its status comes through.
    (["-d", "-1"], [{"dg_ids": [-1], "all": False}], None),
    # A reversed range is valid and names nothing.
    (["-d", "3-1"], [], []),
])
def test_list_dg_filters(groups, host_root, flags, requests, listed):
    r = run(["list", "dg", *flags, "--format", "json"], host_root, port=groups.port)
    assert [c["request"] for c in groups.calls("DriveGroupList")] == requests
    if listed is None:
        assert r.code != 0 and r.json()["ErrorCode"] == r.code and r.json()["Result"] is None
    else:
        assert r.code == 0, r
        assert [d["DgId"] for d in r.json()["Result"]] == listed


def test_list_vd_table_and_json(groups, host_root):
    r = ok(run(["list", "virtual_drive"], host_root, port=groups.port))
    assert r.err == "List virtual drive successfully.\n"
    assert r.out == (
        "│───────│───────│────────│─────────────│─────────│──────────│\n"
        "│ VD ID │ DG ID │ SIZE   │ DEVICE PATH │ STATE   │ EXPORTED │\n"
        "│───────│───────│────────│─────────────│─────────│──────────│\n"
        "│     0 │     0 │ 2.0 GB │ /dev/kvd0n0 │ INIT    │ No       │\n"
        "│     1 │     0 │ 6.1 GB │ /dev/kvd0n1 │ INIT    │ Yes      │\n"
        "│     0 │     1 │ 1.0 GB │ /dev/kvd1n0 │ OPTIMAL │ No       │\n"
        "│───────│───────│────────│─────────────│─────────│──────────│\n")
    r = ok(run(["list", "vd", "--format", "json"], host_root, port=groups.port))
    result = r.json()["Result"]
    assert [list(v) for v in result] == [
        ["VdId", "DgId", "Size", "DevPath", "State", "Exported"]] * 3
    assert [(v["VdId"], v["DgId"], v["DevPath"], v["State"], v["Exported"]) for v in result] == [
        (0, 0, "/dev/kvd0n0", "INIT", False), (1, 0, "/dev/kvd0n1", "INIT", True),
        (0, 1, "/dev/kvd1n0", "OPTIMAL", False)]
    # Sizes are the daemon's block counts times 4096.
    assert all(v["Size"] % 4096 == 0 for v in result)
    assert result[2]["Size"] == 1000001536


@pytest.mark.parametrize("flags, requests, listed", [
    ([], [{"dg_ids": [], "vd_ids": [], "all": True}], [(0, 0), (0, 1), (1, 0)]),
    (["--vd-id", "1"], [{"dg_ids": [], "vd_ids": [1], "all": False}], [(0, 1)]),
    (["-d", "1"], [{"dg_ids": [1], "vd_ids": [], "all": False}], [(1, 0)]),
    (["-d", "4"], [], []),
    (["--dg-id", "0", "--vd-id", "0-2,5"],
     [{"dg_ids": [0], "vd_ids": [0, 1, 2, 5], "all": False}], [(0, 0), (0, 1)]),
    (["-d", "1,4", "-v", "0"], [{"dg_ids": [1], "vd_ids": [0], "all": False}], [(1, 0)]),
    # VD IDs the daemon does not have simply match nothing.
    (["-v", "7"], [{"dg_ids": [], "vd_ids": [7], "all": False}], []),
])
def test_list_vd_filters(groups, host_root, flags, requests, listed):
    r = ok(run(["list", "vd", *flags, "--format", "json"], host_root, port=groups.port))
    assert [c["request"] for c in groups.calls("VirtualDriveList")] == requests
    assert [(v["DgId"], v["VdId"]) for v in r.json()["Result"]] == listed


@pytest.mark.parametrize("words, method, component", [
    (["list", "dg"], "DriveGroupList", "drive group"),
    (["list", "vd"], "VirtualDriveList", "virtual drive"),
    (["describe", "dg", "0"], "DriveGroupDescribe", "drive group"),
    (["describe", "vd", "0", "1"], "VirtualDriveDescribe", "virtual drive"),
])
def test_daemon_failure(sim_factory, host_root, words, method, component):
    sim = sim_factory("--fault", f"{method}=13:{method} <exploded>")
    r = run(words, host_root, port=sim.port)
    verb = words[0].capitalize()
    assert (r.code, r.out) == (13, "")
    assert r.err == f"{verb} {component} failed: {method} <exploded>\n"
    r = run([*words, "--format", "json"], host_root, port=sim.port)
    assert r.code == 13
    assert r.out == ('{\n    "ErrorCode": 13,\n    "ErrorMessage": "' + method +
                     ' \\u003cexploded\\u003e",\n    "Result": null\n}\n')


# --- describe drive_group --------------------------------------------------------


def test_describe_dg_text_and_json(groups, host_root):
    raw = daemon_dgs(groups)[0]
    capacity = block_bytes(raw, "block_num")
    used = block_bytes(raw, "used_block_num")
    r = ok(run(["describe", "drive_group", "0"], host_root, port=groups.port))
    assert [c["request"] for c in groups.calls("DriveGroupDescribe")] == [{"dg_id": 0}]
    assert r.err == "Describe drive group successfully.\n"
    lines = r.out.split("\n")
    assert lines[:9] == [
        "DG ID:              0",
        "Mode:               RAID5",
        f"Capacity:           8.1 GB ({capacity} B)",
        "Free Space:         0 B",
        f"Used Space:         8.1 GB ({used} B)",
        "State:              INIT (0.00% in-progress)",
        "PD IDs:             [0 1 2]",
        "Number of VDs:      2",
        "Attributes:         ",
    ]
    attr_lines = lines[9:-1]
    assert lines[-1] == ""
    assert attr_lines and all(re.fullmatch(r" {20}\S+ = .*", l) for l in attr_lines)

    j = ok(run(["describe", "dg", "0", "--format", "json"], host_root, port=groups.port)).json()
    result = j["Result"]
    assert list(result) == ["DgId", "Mode", "Capacity", "Free", "Used", "State", "Progress",
                            "Status", "PdIds", "NumOfVds", "Attrs"]
    assert {k: v for k, v in result.items() if k != "Attrs"} == {
        "DgId": 0, "Mode": "RAID5", "Capacity": capacity, "Free": 0, "Used": used,
        "State": "INIT", "Progress": "0.00%", "Status": "in-progress", "PdIds": [0, 1, 2],
        "NumOfVds": 2}
    # Every attribute the daemon sent, one line each, in key order.
    assert attr_lines == [" " * 20 + f"{k} = {v}" for k, v in sorted(result["Attrs"].items())]
    assert result["Attrs"]["init_type"] == "background"


def test_describe_dg_free_space(groups, host_root):
    raw = daemon_dgs(groups)[1]
    r = ok(run(["describe", "dg", "1"], host_root, port=groups.port))
    free = block_bytes(raw, "free_block_num")
    assert r.out.split("\n")[3:8] == [
        f"Free Space:         7.1 GB ({free} B)",
        "Used Space:         1.0 GB (1000001536 B)",
        "State:              OPTIMAL",
        "PD IDs:             [3 4]",
        "Number of VDs:      1",
    ]


@pytest.mark.parametrize("arg, dg_id", [("-1", -1), ("-8", -8), ("+3", 3), ("03", 3)])
def test_describe_dg_asks_daemon_up_to_three(groups, host_root, arg, dg_id):
    r = run(["describe", "dg", "--daemon-port", str(groups.port), "--", arg], host_root)
    assert [c["request"] for c in groups.calls("DriveGroupDescribe")] == [{"dg_id": dg_id}]
    # None of them exists: the daemon's own status comes through.
    assert r.code != 0 and r.out == "", r
    assert r.err.startswith("Describe drive group failed: ")


# --- describe virtual_drive ------------------------------------------------------


def test_describe_vd_exported(groups, host_root):
    r = ok(run(["describe", "virtual_drive", "0", "1"], host_root, port=groups.port))
    assert [c["request"] for c in groups.calls("VirtualDriveDescribe")] == [
        {"vd_id": 1, "dg_id": 0}]
    assert r.err == "Describe virtual drive successfully.\n"
    lines = r.out.split("\n")
    size = int(re.search(r"\((\d+) B\)", lines[5]).group(1))
    nqn = lines[3][20:]
    assert nqn.startswith("nqn.") and nqn.endswith(":1")
    assert r.out == (
        "DG ID:              0\n"
        "VD ID:              1\n"
        "Model:              KAVRO VD\n"
        f"NQN:                {nqn}\n"
        "DevicePath:         /dev/kvd0n1\n"
        f"Size:               6.1 GB ({size} B)\n"
        "State:              INIT\n"
        "Description:        \n"
        "Exported:\n"
        "│──────│────────────────│────────────────│───────────│────────────────│────────────│\n"
        "│ PORT │ TRANSPORT TYPE │ ADDRESS        │ INTERFACE │ ADDRESS FAMILY │ SERVICE ID │\n"
        "│──────│────────────────│────────────────│───────────│────────────────│────────────│\n"
        "│    1 │ tcp            │ 192.168.100.10 │ ens1f0    │ ipv4           │ 4420       │\n"
        "│    7 │ rdma           │ fd00::10       │ ib0       │ ipv6           │ 4421       │\n"
        "│──────│────────────────│────────────────│───────────│────────────────│────────────│\n")

    r = ok(run(["describe", "vd", "0", "1", "--format", "json"], host_root, port=groups.port))
    assert r.json() == {"ErrorCode": 0, "ErrorMessage": "", "Result": {
        "VdId": 1, "DgId": 0, "Model": "KAVRO VD", "NQN": nqn, "DevicePath": "/dev/kvd0n1",
        "Size": size, "State": "INIT", "Description": "",
        "Exported": [
            {"Port": 1, "TransportType": "tcp", "Address": "192.168.100.10",
             "Interface": "ens1f0", "AddressFamily": "ipv4", "ServiceId": "4420"},
            {"Port": 7, "TransportType": "rdma", "Address": "fd00::10", "Interface": "ib0",
             "AddressFamily": "ipv6", "ServiceId": "4421"},
        ]}}
    assert '"Exported": [\n            {\n                "Port": 1,\n' in r.out


def test_describe_vd_not_exported(groups, host_root):
    r = ok(run(["describe", "vd", "1", "0"], host_root, port=groups.port))
    lines = r.out.split("\n")
    assert lines[0:3] == ["DG ID:              1", "VD ID:              0",
                          "Model:              KAVRO VD"]
    assert lines[4:] == [
        "DevicePath:         /dev/kvd1n0",
        "Size:               1.0 GB (1000001536 B)",
        "State:              OPTIMAL",
        "Description:        ",
        "Exported:           []",
        "",
    ]
    r = ok(run(["describe", "vd", "1", "0", "--format", "json"], host_root, port=groups.port))
    assert r.json()["Result"]["Exported"] == []
    assert '"Exported": []\n' in r.out


def test_describe_vd_missing_on_daemon(groups, host_root):
    r = run(["describe", "vd", "1", "5"], host_root, port=groups.port)
    assert [c["request"] for c in groups.calls("VirtualDriveDescribe")] == [
        {"vd_id": 5, "dg_id": 1}]
    assert r.code == 5 and r.out == "", r
    assert r.err.startswith("Describe virtual drive failed: ")


@pytest.mark.parametrize("method, words, message", [
    ("DriveGroupDescribe", ["describe", "dg", "2"], "No information about DG2 in the daemon's reply"),
    ("VirtualDriveDescribe", ["describe", "vd", "1", "3"],
     "No information about DG1 VD3 in the daemon's reply"),
])
def test_describe_reply_without_component(sim_factory, host_root, method, words, message):
    # An empty reply must not be shown as an all-zero component.
    sim = sim_factory("--fault", f"{method}=0:")
    r = run(words, host_root, port=sim.port)
    assert (r.code, r.out) == (9, ""), r
    assert r.err.endswith(f" failed: {message}\n")
    r = run([*words, "--format", "json"], host_root, port=sim.port)
    assert r.json() == {"ErrorCode": 9, "ErrorMessage": message, "Result": None}


# --- texts and completion ----------------------------------------------------------


@pytest.mark.parametrize("words, head", [
    (["list", "dg"],
     "List drive groups\n\nUsage:\n  kavroctl list drive_group [flags]\n\nAliases:\n"
     "  drive_group, dg\n\nExamples:\n  # List all DGs on kavro\n     kavroctl list drive_group\n\n"
     "  # List DG0\n     kavroctl list drive_group --dg-id=0\n\n\nFlags:\n"
     "  -d, --dg-id strings   Filter result by drive group ID\n"),
    (["list", "vd"],
     "List virtual drives\n\nUsage:\n  kavroctl list virtual_drive [flags]\n\nAliases:\n"
     "  virtual_drive, vd\n\nExamples:\n  # List all VDs\n   kavroctl list virtual_drive\n\n"
     "  # List all VDs of DG0\n    kavroctl list virtual_drive --dg-id=0\n\n"
     "  # List VD0, 1, 2 and 5 of DG0\n    kavroctl list virtual_drive --dg-id=0 --vd-id=0-2,5\n"
     "\nFlags:\n  -d, --dg-id strings   List VDs of certain DG IDs\n"
     "  -h, --help            help for virtual_drive\n"
     "  -v, --vd-id strings   List certain VD IDs\n"),
    (["describe", "dg"],
     "Describe drive group information\n\nUsage:\n  kavroctl describe drive_group <DG_ID> [flags]"
     "\n\nAliases:\n  drive_group, dg\n\nExamples:\n  # Describe DG0\n    kavroctl describe dg 0"
     "\n\nFlags:\n"),
    (["describe", "vd"],
     "Describe virtual drive information\n\nUsage:\n"
     "  kavroctl describe virtual_drive <DG_ID> <VD_ID> [flags]\n\nAliases:\n"
     "  virtual_drive, vd\n\nExamples:\n\n  # Describe VD1 from DG0\n    kavroctl describe vd 0 1"
     "\n\nFlags:\n"),
])
def test_help_texts(host_root, words, head):
    r = ok(run([*words, "-h"], host_root))
    assert r.out.startswith(head), r


@pytest.mark.parametrize("words, typed", [
    (["list", "dg"], []), (["list", "vd"], []), (["describe", "dg"], []),
    (["describe", "vd"], ["0"]),
])
def test_no_argument_completion(groups, host_root, words, typed):
    port = ["--daemon-port", str(groups.port)]
    r = ok(run(["__complete", *words, *port, *typed, ""], host_root))
    assert r.out == ":0\n"
    assert groups.calls() == []
