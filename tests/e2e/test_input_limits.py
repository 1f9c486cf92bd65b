"""Inputs at and past the limits: ID lists naming too many IDs, text that is not
UTF-8 on its way into a request, and daemon messages longer than gRPC's
default metadata allowance. Each is refused at once, or arrives intact."""

import pytest

from kvenv import linux_only, run

# 64 ranges of 2^20 IDs each, about 1 KB of argument text.
WIDE_RANGES = ",".join(f"{i << 20}-{((i + 1) << 20) - 1}" for i in range(64))


@pytest.mark.parametrize("args, method, status", [
    (["list", "vd", "--vd-id", WIDE_RANGES], "VirtualDriveList",
     "List virtual drive failed: Specified VD ID in incorrect format: "
     "0-1048575 (more than 65536 IDs)"),
    (["list", "vd", "--vd-id", "0-65535", "--vd-id", "70000"], "VirtualDriveList",
     "List virtual drive failed: Specified VD ID in incorrect format: "
     "70000 (more than 65536 IDs)"),
    (["list", "dg", "--dg-id", "0-2147483647"], "DriveGroupList",
     "List drive group failed: Specified DG ID in incorrect format: "
     "0-2147483647 (more than 65536 IDs)"),
    (["delete", "vd", "0", "0-1048575", "--force"], "VirtualDriveDelete",
     "Delete virtual drive failed: Specified VD ID in incorrect format: "
     "0-1048575 (more than 65536 IDs)"),
])
def test_id_lists_past_the_total_bound_fail_at_once(host_root, sim, args, method, status):
    # Expanding these lists took minutes and hundreds of MB; the run's own
    # timeout stops a regression instead of hanging the suite.
    r = run(args, host_root, port=sim.port, timeout=20)
    assert r.code == 3, r
    assert r.err.startswith(status + "\n"), r
    assert r.out == ""
    assert sim.calls(method) == []


@pytest.mark.parametrize("args, method, text", [
    (["create", "pd", "nqn.2023-04.com.x:\udcff\udcfe"], "PhysicalDriveCreate",
     '"nqn.2023-04.com.x:\\xff\\xfe"'),
    (["create", "pd", "/dev/nvme0", "uuid.\udcc3("], "PhysicalDriveCreate", '"uuid.\\xc3("'),
])
@linux_only("Windows command lines are UTF-16 text")
def test_text_that_is_not_utf8_is_refused_before_the_call(host_root, sim, args, method, text):
    # The device named must exist, so the only fault left is the text.
    (host_root / "dev").mkdir()
    (host_root / "dev" / "nvme0").write_text("")
    r = run(args, host_root, port=sim.port)
    assert r.code == 3, r
    status = r.err.splitlines()[0]
    assert status.endswith(f"failed: Argument is not valid UTF-8: {text}"), r
    assert "protobuf" not in r.err.lower()
    assert sim.calls(method) == []


@pytest.mark.parametrize("length", [8000, 20000, pytest.param(100000, marks=linux_only(
    "Windows command lines end at 32767 characters"))])
def test_long_daemon_message_arrives_with_its_code(host_root, sim_factory, length):
    message = ("daemon says " * (length // 12 + 1))[:length]
    s = sim_factory("--fault", f"Version=13:{message}")
    r = run(["version"], host_root, port=s.port)
    assert r.code == 13, r.err[:200]
    assert r.err == f"Kavroctl version failed: {message}\n"
