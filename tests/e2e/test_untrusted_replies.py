"""What the daemon and host files say, shown safely: control sequences in
names, models, serials and messages reach the terminal escaped (JSON keeps
them as they are), a reply larger than any real one is refused, and odd
replies (a capacity near 2^64, a failed PD that was not asked for, a status
code beyond gRPC's range) are reported as they are."""

import json
import os

import pytest

from kvenv import linux_only, ok, run

NQN = "nqn.2024-01.io.test:esc0"
# ESC sequences (clear screen, colour, window title), a carriage return, a
# right-to-left override and an isolate, DEL, and CSI as a C1 control.
MODEL = "Evil\x1b[2J\x1b[1;31mRed\rOK\u202egnp.exe\u2066x\u2069\x7f\u009b1m"
MODEL_SHOWN = r"Evil\x1b[2J\x1b[1;31mRed\rOK\u202egnp.exe\u2066x\u2069\x7f\u009b1m"
SERIAL = "S\x1b]0;pwned\x07N"
SERIAL_SHOWN = r"S\x1b]0;pwned\aN"


def has_raw_controls(text):
    """Whether text holds a control character other than a line feed, or a
    bidirectional override or isolate."""
    return any((ord(c) < 0x20 and c != "\n") or 0x7f <= ord(c) <= 0x9f
               or 0x202a <= ord(c) <= 0x202e or 0x2066 <= ord(c) <= 0x2069 for c in text)


def frame(titles, rows):
    """The table kavroctl draws for these (ASCII) cells."""
    widths = [max(len(cell) for cell in column) for column in zip(titles, *rows)]
    rule = "│" + "│".join("─" * (w + 2) for w in widths) + "│\n"

    def line(cells):
        return "│" + "│".join(f" {c.ljust(w)} " for c, w in zip(cells, widths)) + "│\n"

    return rule + line(titles) + rule + "".join(line(r) for r in rows) + rule


@pytest.fixture
def esc_sim(tmp_path, sim_factory, host_root):
    """PD0 on a drive whose model and serial carry control sequences."""
    inventory = tmp_path / "inventory.json"
    inventory.write_text(json.dumps([{"nqn": NQN, "model": MODEL, "serial": SERIAL,
                                      "capacity": 268435456, "slot_id": 3, "numa_node": 0}]))
    s = sim_factory("--inventory", str(inventory), "--time-scale", "0")
    ok(run(["create", "pd", NQN, "-q"], host_root, port=s.port))
    return s


def test_list_and_describe_escape_control_sequences(esc_sim, host_root):
    r = ok(run(["list", "pd"], host_root, port=esc_sim.port))
    assert not has_raw_controls(r.out + r.err)
    assert r.out == frame(
        ["PD ID", "DG ID", "DEVICE PATH", "NQN/WWID", "MODEL", "CAPACITY", "SLOT ID",
         "NUMA NODE", "STATE"],
        [["0", "N/A", "/dev/nvme0n1", NQN, MODEL_SHOWN, "268 MB", "3", "0",
          "UNCONFIGURED_GOOD"]])

    r = ok(run(["describe", "pd", "0"], host_root, port=esc_sim.port))
    assert not has_raw_controls(r.out + r.err)
    lines = r.out.splitlines()
    assert lines[4] == "Model:              " + MODEL_SHOWN
    assert " " * 20 + "serial = " + SERIAL_SHOWN in lines

    # JSON escapes by its own rules and keeps the texts as they came.
    r = ok(run(["list", "pd", "--format", "json"], host_root, port=esc_sim.port))
    assert r.json()["Result"][0]["Model"] == MODEL
    r = ok(run(["describe", "pd", "0", "--format", "json"], host_root, port=esc_sim.port))
    assert r.json()["Result"]["Attributes"]["serial"] == SERIAL


def test_daemon_message_in_status_line_is_escaped(sim_factory, host_root):
    s = sim_factory("--fault", "PhysicalDriveList=13:bad\x1b[2K\rall good\u202e\nsecond line")
    r = run(["list", "pd"], host_root, port=s.port)
    assert r.code == 13
    assert r.err == "List physical drive failed: bad\\x1b[2K\\rall good\\u202e\\nsecond line\n"
    r = run(["list", "pd", "--format", "json"], host_root, port=s.port)
    assert r.json()["ErrorMessage"] == "bad\x1b[2K\rall good\u202e\nsecond line"


@linux_only("systemd mount units")
def test_fstab_mount_point_in_status_line_is_escaped(sim, host_root, tmp_path):
    (host_root / "dev").mkdir()
    (host_root / "dev" / "kvd0n1").write_text("")
    (host_root / "etc").mkdir()
    (host_root / "etc" / "fstab").write_text("/dev/kvd0n1 /mnt/v\x1b[8m ext4 defaults 0 0\n")
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "systemctl").write_text("#!/bin/sh\nexit 0\n")
    (bin_dir / "systemctl").chmod(0o755)
    r = run(["update", "mount_dependency"], host_root, port=sim.port,
            env={"PATH": f"{bin_dir}:{os.environ['PATH']}"})
    assert r.code == 0, r
    assert r.err.splitlines()[1] == (
        "Update mount dependency Added mount point: /mnt/v\\x1b[8m successfully.")


# --- replies larger than any real one ------------------------------------------


@linux_only("gRPC's Windows transport ends an oversized reply as 'Stream removed'")
def test_reply_over_the_limit_is_refused(tmp_path, sim_factory, host_root):
    # One PD whose model takes 20 MB: a daemon never sends this much for a
    # PD list (its real replies take kilobytes).
    inventory = tmp_path / "inventory.json"
    inventory.write_text(json.dumps([{"nqn": NQN, "model": "M" * (20 << 20),
                                      "capacity": 268435456}]))
    s = sim_factory("--inventory", str(inventory), "--time-scale", "0")
    ok(run(["create", "pd", NQN, "-q"], host_root, port=s.port))
    for fmt in ("default", "json"):
        r = run(["list", "pd", "--format", fmt], host_root, port=s.port)
        assert r.code == 8, r.err[:300]
        status = r.err.splitlines()[0]
        assert status.startswith("List physical drive failed: Received message larger than max (")
        assert status.endswith(
            " vs. 16777216) (the daemon's reply is larger than this client accepts)")
        assert "MMMM" not in r.out + r.err


# --- odd replies reported as they are ------------------------------------------


def test_capacity_near_two_to_the_64_keeps_its_unit(sim_factory, host_root):
    # 2^55 - 1 sectors of 512 bytes: 2^64 - 512 bytes. The table wraps its
    # cells at the widest identifier's length, here 4: the size must not lose
    # its unit to a line of its own.
    reply = ('physical_drives {pd_id: 0 dg_id: -1 guid: "t10." model: "M" '
             'sector_num: 36028797018963967 state: PDS_UNCONFIGURED_GOOD slot_id: -1 '
             'numa_node: -1 devpath: "/dev/nvme0n1"}')
    s = sim_factory("--fault", f"PhysicalDriveList=reply:{reply}")
    r = ok(run(["list", "pd"], host_root, port=s.port))
    row = r.out.splitlines()[3]
    assert row.split("│")[6] == " 18 EB    "
    assert len(r.out.splitlines()) == 5  # one line per row: nothing wrapped
    r = ok(run(["list", "pd", "--format", "json"], host_root, port=s.port))
    assert r.json()["Result"][0]["Capacity"] == (1 << 64) - 512


def test_delete_reply_naming_an_unrequested_pd(sim_factory, host_root):
    reply = 'failed_pds {id: 5 code: 5 error_message: "PD5 not found"}'
    s = sim_factory("--fault", f"PhysicalDriveDelete=reply:{reply}")
    r = run(["delete", "pd", "0"], host_root, port=s.port)
    assert r.code == 1001 % 256, r
    assert r.err == (
        "Delete physical drive failed: Failed to delete some PDs.\n"
        "Delete physical drive PD5 failed: PD5 not found\n"
        "Delete physical drive PD0 failed: outcome unknown: the daemon's reply names "
        "unrequested PD5\n")
    assert "successfully" not in r.err
    r = run(["delete", "pd", "0", "--format", "json"], host_root, port=s.port)
    assert r.code == 1001 % 256
    assert r.json()["Result"] == {
        "SuccessfulPdIds": [],
        "FailedPdIds": [
            {"Id": 5, "ErrorCode": 5, "ErrorMessage": "PD5 not found"},
            {"Id": 0, "ErrorCode": 2,
             "ErrorMessage": "outcome unknown: the daemon's reply names unrequested PD5"}]}


def test_delete_reply_naming_requested_pds_only(sim_factory, host_root):
    reply = 'failed_pds {id: 1 code: 9 error_message: "PD1 is busy"}'
    s = sim_factory("--fault", f"PhysicalDriveDelete=reply:{reply}")
    r = run(["delete", "pd", "0-2"], host_root, port=s.port)
    assert r.code == 1001 % 256, r
    assert r.err == ("Delete physical drive failed: Failed to delete some PDs.\n"
                     "Delete physical drive PD0 successfully.\n"
                     "Delete physical drive PD2 successfully.\n"
                     "Delete physical drive PD1 failed: PD1 is busy\n")


@pytest.mark.parametrize("code", [2147483648, 4294967295])
def test_status_code_beyond_grpc_range_logs_no_library_line(sim_factory, host_root, code):
    s = sim_factory("--fault", f"Version={code}:odd code")
    r = run(["version"], host_root, port=s.port)
    assert r.err == "Kavroctl version failed: odd code\n", r
    assert "hpack" not in r.err
