"""create physical_drive: argument checks, device existence under the host
root, the request sent, per-device result lines, JSON, progress dots and
completion, against the simulator."""

import json

import pytest

from kvenv import Simulator, linux_only, run

NQN = "nqn.2023-04.com.vantrel:nvm-subsys-sn-KSIM{:06d}"
PREFIXES = "[/dev/nvme /dev/sd nqn. uuid. \\\\?\\scsi#disk&ven_nvme]"


def make_devices(root, names):
    dev = root / "dev"
    dev.mkdir(parents=True, exist_ok=True)
    for name in names:
        (dev / name).write_text("")
    return root


@pytest.fixture
def devs(host_root):
    """A host tree whose /dev holds controllers nvme0-7, namespaces nvme0n1-7n1 and sda."""
    names = [f"nvme{i}" for i in range(8)] + [f"nvme{i}n1" for i in range(8)] + ["sda"]
    return make_devices(host_root, names)


def create(args, root, port, fmt=None, quiet=True):
    extra = ["-q"] if quiet else []
    extra += ["--format", fmt] if fmt else []
    return run(["create", "pd", *args, *extra], root, port=port)


def creates(sim):
    return [c["request"] for c in sim.calls("PhysicalDriveCreate")]


def test_range_is_expanded_and_each_device_gets_minus_one(devs, sim):
    r = create(["/dev/nvme0-2"], devs, sim.port)
    assert r.code == 0, r
    assert creates(sim) == [{
        "nvme_devs": ["/dev/nvme0", "/dev/nvme1", "/dev/nvme2"],
        "door_bell_forward": False, "replace": False, "pd_ids": [-1, -1, -1],
        "restricted_size": "0", "uuid": "0", "no_metadata": False}]
    assert r.out == ""
    assert r.err == (
        "Create physical drive successfully.\n"
        f"Create physical drive PD0 (/dev/nvme0: {NQN.format(0)}) successfully.\n"
        f"Create physical drive PD1 (/dev/nvme1: {NQN.format(1)}) successfully.\n"
        f"Create physical drive PD2 (/dev/nvme2: {NQN.format(2)}) successfully.\n")


@pytest.mark.parametrize("args,devices,size,dblfwd", [
    (["/dev/nvme0n1"], ["/dev/nvme0n1"], "0", False),
    (["/dev/nvme3,1-2,3"], ["/dev/nvme3", "/dev/nvme1", "/dev/nvme2", "/dev/nvme3"], "0", False),
    (["/dev/nvme5-5", "/dev/sda", "/dev/nvme0n1"], ["/dev/nvme5", "/dev/sda", "/dev/nvme0n1"],
     "0", False),
    # Names the host cannot show are not looked up.
    ([NQN.format(4), "uuid.0000-1111"], [NQN.format(4), "uuid.0000-1111"], "0", False),
    (["\\\\?\\scsi#disk&ven_nvme&prod_x#1"], ["\\\\?\\scsi#disk&ven_nvme&prod_x#1"], "0", False),
    (["--size", "100MiB", "/dev/nvme1"], ["/dev/nvme1"], "104857600", False),
    (["-s", "1.5 GiB", "-f", "/dev/nvme1"], ["/dev/nvme1"], "1610612736", True),
    (["--dblfwd", "--size=1,000GB", "/dev/nvme1"], ["/dev/nvme1"], "1000000000000", True),
])
def test_request_fields(devs, sim, args, devices, size, dblfwd):
    create(args, devs, sim.port)
    [req] = creates(sim)
    assert req["nvme_devs"] == devices
    assert req["pd_ids"] == [-1] * len(devices)
    assert (req["restricted_size"], req["door_bell_forward"], req["replace"]) == (size, dblfwd, False)


PRE_RUN_FAILURES = [
    ([], 3, "Requires at least 1 argument(s)"),
    (["sda"], 3, f"Invalid prefix: sda (Expects: {PREFIXES})"),
    (["/dev/nvme0n1", "NQN.x"], 3, f"Invalid prefix: NQN.x (Expects: {PREFIXES})"),
    # The prefix check comes before the size check and any device lookup.
    (["--size", "abc", "/dev/nvme9", "sdb"], 3, f"Invalid prefix: sdb (Expects: {PREFIXES})"),
    (["--size", "100MB", "/dev/nvme0n1"], 3, "Size is not valid"),
    (["--size", "104857599", "/dev/nvme0n1"], 3, "Size is not valid"),
    (["--size", "abc", "/dev/nvme0n1"], 3, "Size is not valid"),
    (["--size", "10 gigabytes", "/dev/nvme0n1"], 3, "Size is not valid"),
    (["--size", "99999999EiB", "/dev/nvme0n1"], 3, "Size is not valid"),
    (["/dev/nvme3-1"], 3, "Invalid ID range: Min=0, Max=127, Input=3-1"),
    (["/dev/nvme128"], 3, "Out of range: Min=0, Max=127, Input=128"),
    (["/dev/nvme0-128"], 3, "Invalid ID range: Min=0, Max=127, Input=0-128"),
    (["/dev/nvme9"], 9, "Device does not exist: /dev/nvme9"),
    (["/dev/nvme6-9"], 9, "Device does not exist: /dev/nvme8"),
    (["/dev/sdb"], 9, "Device does not exist: /dev/sdb"),
    (["/dev/nvme0n1p1"], 9, "Device does not exist: /dev/nvme0n1p1"),
    # Read as a pattern, a name must match exactly one path.
    (["/dev/nvme*"], 9, "Device does not exist: /dev/nvme*"),
    # Arguments are handled in order: the missing device is found before the bad range.
    (["/dev/nvme9", "/dev/nvme3-1"], 9, "Device does not exist: /dev/nvme9"),
    (["/dev/nvme3-1", "/dev/nvme9"], 3, "Invalid ID range: Min=0, Max=127, Input=3-1"),
]


@pytest.mark.parametrize("args,code,message", PRE_RUN_FAILURES)
def test_pre_run_failures_send_nothing(devs, sim, args, code, message):
    r = create(args, devs, sim.port)
    assert r.code == code
    assert r.out == ""
    status = f"Create physical drive failed: {message}\n"
    if code == 3:
        assert r.err.startswith(status + "Usage:\n  kavroctl create physical_drive <nqn or devpath>... [flags]\n")
    else:
        assert r.err == status
    assert creates(sim) == []


def test_pre_run_failure_in_json(devs, sim):
    r = create(["/dev/nvme9"], devs, sim.port, fmt="json")
    assert r.code == 9
    assert r.json() == {"ErrorCode": 9, "ErrorMessage": "Device does not exist: /dev/nvme9",
                        "Result": None}


def test_a_glob_pattern_naming_one_device_passes_and_is_sent_as_typed(devs, sim):
    r = create(["/dev/sd?"], devs, sim.port)
    assert creates(sim)[0]["nvme_devs"] == ["/dev/sd?"]
    # The simulated daemon knows no such name; its refusal is shown per device.
    assert r.code == 233
    assert r.err.endswith("Create physical drive /dev/sd? failed: Device /dev/sd? not found\n")


def test_devices_are_looked_up_under_the_host_root_only(host_root, sim):
    # No fixture /dev at all: nothing exists, whatever the real host has.
    r = create(["/dev/nvme0n1"], host_root, sim.port)
    assert (r.code, r.err) == (9, "Create physical drive failed: Device does not exist: /dev/nvme0n1\n")


@linux_only("Windows file names cannot hold * or ?")
def test_host_root_with_pattern_characters_is_taken_literally(tmp_path, sim):
    root = make_devices(tmp_path / "odd[1]*?root", ["nvme0n1"])
    make_devices(tmp_path / "odd1xyroot", ["nvme1n1"])  # what the root would match as a pattern
    assert create(["/dev/nvme0n1"], root, sim.port).code == 0
    r = create(["/dev/nvme1n1"], root, sim.port)
    assert (r.code, r.err) == (9, "Create physical drive failed: Device does not exist: /dev/nvme1n1\n")


def test_partial_failure_reports_each_device(devs, sim):
    r = create(["/dev/nvme0", "nqn.bogus", "/dev/nvme0n1"], devs, sim.port)
    assert r.code == 233  # 1001
    assert r.out == ""
    assert r.err == (
        "Create physical drive failed: Failed to create some PD(s)\n"
        f"Create physical drive PD0 (/dev/nvme0: {NQN.format(0)}) successfully.\n"
        "Create physical drive nqn.bogus failed: Device nqn.bogus not found\n"
        "Create physical drive /dev/nvme0n1 failed: Device /dev/nvme0n1 is already PD0\n")


def test_partial_failure_in_json(devs, sim):
    r = create([NQN.format(1), "nqn.bogus"], devs, sim.port, fmt="json")
    assert r.code == 233
    assert r.err == "Create physical drive failed: Failed to create some PD(s)\n"
    assert r.json() == {
        "ErrorCode": 1001, "ErrorMessage": "Failed to create some PD(s)",
        "Result": [
            {"RequestedDevice": NQN.format(1), "ErrorCode": 0, "ErrorMessage": "", "PdId": 0},
            {"RequestedDevice": "nqn.bogus", "ErrorCode": 5,
             "ErrorMessage": "Device nqn.bogus not found", "PdId": -1}]}
    assert r.out.startswith('{\n    "ErrorCode": 1001,\n    "ErrorMessage": "Failed to create some PD(s)",\n'
                            '    "Result": [\n        {\n            "RequestedDevice": ')


def test_requested_name_equal_to_guid_is_shown_once(devs, sim):
    create([NQN.format(3)], devs, sim.port)
    r = create([NQN.format(2), "/dev/nvme3"], devs, sim.port)
    assert r.code == 233
    assert r.err == ("Create physical drive failed: Failed to create some PD(s)\n"
                     f"Create physical drive PD1 ({NQN.format(2)}) successfully.\n"
                     f"Create physical drive /dev/nvme3 failed: Device /dev/nvme3 is already PD0\n")


@pytest.mark.parametrize("fmt", ["default", "json"])
def test_daemon_call_failure(devs, sim_factory, fmt):
    s = sim_factory("--fault", "PhysicalDriveCreate=13:bind failed <&>")
    r = create(["/dev/nvme0n1"], devs, s.port, fmt=fmt)
    assert r.code == 13
    assert r.err == "Create physical drive failed: bind failed <&>\n"
    if fmt == "json":
        assert r.json() == {"ErrorCode": 13, "ErrorMessage": "bind failed <&>", "Result": None}
        assert "bind failed \\u003c\\u0026\\u003e" in r.out
    else:
        assert r.out == ""


@pytest.fixture(scope="module")
def slow_sim(tmp_path_factory):
    """Every create takes 2.5 s."""
    s = Simulator(tmp_path_factory.mktemp("slow"),
                  ["--fault", "PhysicalDriveCreate=delay:2500"])
    yield s
    s.stop()


@pytest.mark.parametrize("flags,dots", [([], ".."), (["--quiet"], ""), (["-q"], "")])
def test_progress_dots_stop_with_the_call(devs, slow_sim, flags, dots):
    r = run(["create", "pd", "nqn.bogus", *flags], devs, port=slow_sim.port)
    assert r.code == 233
    assert r.elapsed >= 2.5
    assert r.out == dots
    assert r.err.startswith("Create physical drive failed: Failed to create some PD(s)\n")


def test_progress_dots_precede_the_json_record(devs, slow_sim):
    r = run(["create", "pd", "nqn.bogus", "--format", "json"], devs, port=slow_sim.port)
    assert r.out.startswith("..{\n")
    assert json.loads(r.out[2:])["ErrorCode"] == 1001


def complete(words, root, port):
    return run(["__completeNoDesc", "create", "pd", "--daemon-port", str(port), *words], root)


def test_completion_offers_the_daemons_free_devices(devs, sim_factory):
    s = sim_factory("--drives", "3")
    assert complete([""], devs, s.port).out == "/dev/nvme0n1\n/dev/nvme1n1\n/dev/nvme2n1\n:4\n"
    # A given argument is taken out by moving the last candidate into its place.
    assert complete(["/dev/nvme0n1", ""], devs, s.port).out == "/dev/nvme2n1\n/dev/nvme1n1\n:4\n"
    assert complete(["/dev/nvme0n1", "/dev/nvme1"], devs, s.port).out == "/dev/nvme1n1\n:4\n"
    # One candidate left before the prefix filter: no blank after it.
    assert complete(["/dev/nvme0n1", "/dev/nvme2n1", ""], devs, s.port).out == "/dev/nvme1n1\n:2\n"
    assert complete(["/dev/nvme0n1", "/dev/nvme2n1", "x"], devs, s.port).out == ":2\n"
    # Devices that became PDs are no longer offered.
    assert create(["/dev/nvme1n1"], devs, s.port).code == 0
    assert complete(["--quiet", ""], devs, s.port).out == "/dev/nvme0n1\n/dev/nvme2n1\n:4\n"


def test_completion_without_daemon_offers_nothing(devs):
    assert complete([""], devs, 1).out == ":2\n"


def test_help_texts_and_hidden_size_flag(devs):
    r = run(["create", "pd", "--help"], devs)
    assert r.code == 0
    assert r.out.startswith(
        "Create a physical drive.\n\nUsage:\n  kavroctl create physical_drive <nqn or devpath>... [flags]\n\n"
        "Aliases:\n  physical_drive, pd\n\nExamples:\n"
        "  # Create a PD by nqn\n"
        "    kavroctl create physical_drive nqn.2022-01.com.example:nvm-subsys-sn-xxx\n\n"
        "  # Create a PD by device path\n"
        "    kavroctl create physical_drive \\\\?\\scsi#disk&ven_nvme&prod_product#1&12345678&1&123456#"
        "{53f56307-b6bf-11d0-94f2-00a0c91efb8b}\n\n"
        "  # Create two PDs by nqn and device path\n")
    assert "  -f, --dblfwd   Door Bell Forwarding\n" in r.out
    assert "  -q, --quiet    Disable printing of dots\n" in r.out
    assert "size" not in r.out
