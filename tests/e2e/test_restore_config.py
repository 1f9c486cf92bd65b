"""restore config against fixture host trees: the scan and its messages, the
choice of a copy, and the atomic write of the configuration file."""

import os
import stat
import subprocess

import pytest

from kvenv import KAVROCTL, decode, run, without_daemon
from restore_fixture import MIB, add_disk, encode_config

TZ = {"TZ": "UTC"}
CONF_A = encode_config('config_epoch: 5 pd_id_map { key: 0 value: "nqn.a" }')
# Over 4096 bytes, so the configuration block spans two 4096-byte units.
CONF_B = encode_config('config_epoch: 7 pd_id_map { key: 1 value: "%s" }' % ("b" * 4990))
CONF_C = encode_config("config_epoch: 9")
assert 4096 < len(CONF_B) < 8192

UUID = "01020304-0506-0708-090a-0b0c0d0e0f10"
LISTING = (
    "Found the following configs:\n"
    f"0: Device /dev/nvme0n1, UUID {UUID}, Epoch 5, Time 1970-01-01 00:16:40 +0000 UTC\n"
    f"1: Device /dev/nvme1n1, UUID {UUID}, Epoch 7, Time 1970-01-01 00:33:20 +0000 UTC\n"
    f"2: Device /dev/nvme7n1, UUID {UUID}, Epoch 9, Time \n")


@pytest.fixture
def disks(host_root):
    """Three valid copies among every kind of unusable drive."""
    add_disk(host_root, "nvme0n1", conf=CONF_A, timestamp=1000)
    add_disk(host_root, "nvme1n1", block_len=4096, conf=CONF_B, timestamp=2000)
    add_disk(host_root, "nvme2n1", conf=CONF_A, timestamp=3000, corrupt=20)  # header byte
    add_disk(host_root, "nvme3n1", conf=CONF_A, timestamp=3000, corrupt=4096 + 3)  # config byte
    add_disk(host_root, "nvme4n1")  # no metadata
    add_disk(host_root, "nvme5n1", conf=CONF_A, timestamp=3000, truncate_at=4096 + 10)  # short
    add_disk(host_root, "nvme6n1", conf=b"\xff\xff", timestamp=3000)  # not a configuration
    add_disk(host_root, "nvme7n1", conf=CONF_C, magic_at=1)
    add_disk(host_root, "nvme8n1", sysfs_only=True)
    add_disk(host_root, "sda", capacity=32 * MIB)
    add_disk(host_root, "nvme9n1p1", conf=CONF_A)  # a partition is not scanned
    (host_root / "etc" / "kavro").mkdir(parents=True)
    return host_root


SKIPS = [
    "Skip /dev/nvme2n1: header CRC mismatch (%d != %d)",
    "Skip /dev/nvme3n1: config CRC mismatch (%d != %d)",
    "Skip /dev/nvme4n1: no config found",
    "Skip /dev/nvme5n1: configuration size %d runs past the end of the drive "
    "(10 bytes after the header)" % len(CONF_A),
    "Skip /dev/nvme6n1: failed to decode config",
    "Skip /dev/nvme8n1: open() failed: no such file or directory",
    "Skip /dev/sda: the drive (33554432 bytes) is too small to hold a metadata copy",
]


def check_skips(err):
    lines = err.splitlines()
    expected = SKIPS
    assert len(lines) >= len(expected)
    for got, want in zip(lines, expected):
        if "%d" in want:
            prefix = want.split("(")[0]
            assert got.startswith(prefix), got
            computed, stored = got[len(prefix) + 1:-1].split(" != ")
            assert computed != stored and computed.isdigit() and stored.isdigit()
        else:
            assert got == want
    return lines[len(expected):]


def written(root):
    return (root / "etc" / "kavro" / "kavro.conf").read_bytes()


def test_auto_scans_every_disk_and_writes_the_newest(disks):
    # A readable copy left from before does not keep its looser mode.
    old = disks / "etc" / "kavro" / "kavro.conf"
    old.parent.mkdir(parents=True, exist_ok=True)
    old.write_bytes(b"old")
    old.chmod(0o644)
    r = run(["restore", "config", "--auto"], disks, env=TZ)
    assert r.code == 0, r
    assert r.out == (LISTING + "Automatically selected 1: Device /dev/nvme1n1, UUID "
                     f"{UUID}, Epoch 7, Time 1970-01-01 00:33:20 +0000 UTC\n"
                     "Restore to /etc/kavro/kavro.conf\n")
    assert check_skips(r.err) == ["Restore config kavro.conf successfully."]
    conf = disks / "etc" / "kavro" / "kavro.conf"
    assert stat.S_IMODE(conf.stat().st_mode) == 0o600  # it holds the SED key material
    # Encoded anew from the decoded message: same fields, the unknown one kept.
    assert decode("KavroConfig", written(disks)) == decode("KavroConfig", CONF_B)
    assert "99: 42" in subprocess.run(["protoc", "--decode_raw"], input=written(disks),
                                      capture_output=True, check=True).stdout.decode()
    assert [p.name for p in conf.parent.iterdir()] == ["kavro.conf"]


@pytest.mark.parametrize("stamps,chosen", [((5, 5), 0), ((0, 0), 0), ((-3, -1), 0), ((4, 9), 1)])
def test_auto_takes_the_first_newest(host_root, stamps, chosen):
    confs = [encode_config("config_epoch: 1"), encode_config("config_epoch: 2")]
    for i, (ts, conf) in enumerate(zip(stamps, confs)):
        add_disk(host_root, f"nvme{i}n1", conf=conf, timestamp=ts)
    r = run(["restore", "conf", "-a"], host_root, env=TZ)
    assert r.code == 0, r
    assert f"Automatically selected {chosen}: Device /dev/nvme{chosen}n1" in r.out
    assert decode("KavroConfig", written(host_root)) == f"config_epoch: {chosen + 1}\n99: 42\n"


def test_drives_are_listed_in_the_text_order_of_the_other_scans(host_root):
    """The index shown and --auto's choice among equal timestamps follow the
    name order of every /sys/block scan and of list nvme_drive: nvme10n1
    before nvme1n10 before nvme1n9 before nvme2n1."""
    for epoch, name in enumerate(["nvme2n1", "nvme1n9", "nvme1n10", "nvme10n1"], start=1):
        add_disk(host_root, name, conf=encode_config(f"config_epoch: {epoch}"), timestamp=1000)
    r = run(["restore", "config", "--auto"], host_root, env=TZ)
    assert r.code == 0, r
    time = "Time 1970-01-01 00:16:40 +0000 UTC"
    assert r.out == (
        "Found the following configs:\n"
        f"0: Device /dev/nvme10n1, UUID {UUID}, Epoch 4, {time}\n"
        f"1: Device /dev/nvme1n10, UUID {UUID}, Epoch 3, {time}\n"
        f"2: Device /dev/nvme1n9, UUID {UUID}, Epoch 2, {time}\n"
        f"3: Device /dev/nvme2n1, UUID {UUID}, Epoch 1, {time}\n"
        f"Automatically selected 0: Device /dev/nvme10n1, UUID {UUID}, Epoch 4, {time}\n"
        "Restore to /etc/kavro/kavro.conf\n")
    assert decode("KavroConfig", written(host_root)) == "config_epoch: 4\n99: 42\n"


@pytest.mark.parametrize("answers,code,status,chosen", [
    ("1\ny\n", 0, "Restore config kavro.conf successfully.", CONF_B),
    ("0x1\nY\n", 0, "Restore config kavro.conf successfully.", CONF_B),
    ("  0b10  \n y \n", 0, "Restore config kavro.conf successfully.", CONF_C),
    ("0\n\n", 1, "Restore config failed: operation canceled", None),
    ("0\nN\n", 1, "Restore config failed: operation canceled", None),
    ("0\n", 1, "Restore config failed: operation canceled", None),  # no answer at all
    ("0\nyes\n", 9, "Restore config failed: Unknown answer: yes", None),
    ("-1\n", 9, "Restore config failed: Invalid selection: -1", None),
    ("3\n", 9, "Restore config failed: Invalid selection: 3", None),
    ("600\n", 9, "Restore config failed: Invalid selection: 511", None),
    ("first\n", 9, "Restore config failed: Invalid selection: 0", None),
    ("", 9, "Restore config failed: Invalid selection: 0", None),
])
def test_interactive_selection_and_confirmation(disks, answers, code, status, chosen):
    r = run(["restore", "config"], disks, env=TZ, stdin=answers)
    assert r.code == code, r
    prompt = "Please select one config to restore (0-2): "
    confirm = "Restore to /etc/kavro/kavro.conf (y/N)?: "
    assert r.out.startswith(LISTING + prompt)
    asked = "Invalid selection" not in status
    assert r.out == LISTING + prompt + (confirm if asked else "")
    assert check_skips(r.err) == [status]
    conf = disks / "etc" / "kavro" / "kavro.conf"
    if chosen is None:
        assert not conf.exists()
    else:
        assert decode("KavroConfig", conf.read_bytes()) == decode("KavroConfig", chosen)


def test_same_capacity_in_512_and_4096_blocks_puts_the_header_at_one_place(host_root):
    conf = encode_config("config_epoch: 3")
    add_disk(host_root, "nvme0n1", capacity=200 * MIB, block_len=512, conf=conf, timestamp=1)
    add_disk(host_root, "nvme1n1", capacity=200 * MIB, block_len=4096, conf=conf, timestamp=1)
    # 512-byte blocks past the last 4096 boundary do not move the header.
    add_disk(host_root, "sdb", capacity=200 * MIB + 1536, block_len=512, conf=conf, timestamp=1)
    r = run(["restore", "config", "-a"], host_root, env=TZ)
    assert r.code == 0, r
    assert [l.split(",")[0] for l in r.out.splitlines()[1:4]] == [
        "0: Device /dev/nvme0n1", "1: Device /dev/nvme1n1", "2: Device /dev/sdb"]


def test_nothing_found_succeeds_without_a_status_line(host_root):
    add_disk(host_root, "nvme0n1")
    r = run(["restore", "config", "--auto"], host_root)
    assert (r.code, r.out, r.err) == (0, "No kavro.conf found\n", "Skip /dev/nvme0n1: no config found\n")


def test_no_disk_list_fails_to_enumerate(host_root):
    r = run(["restore", "config", "--format", "json"], host_root)
    assert (r.code, r.out) == (9, "")
    assert r.err == "Restore config failed: Failed to enumerate devices\n"


def test_positional_argument_is_refused(disks):
    r = run(["restore", "config", "now"], disks)
    assert r.code == 3
    assert r.err.startswith("Restore config failed: Requires no argument\n")
    assert r.out == ""


def test_refuses_while_the_daemon_answers_and_scans_nothing(disks, sim):
    r = run(["restore", "config", "--auto"], disks, port=sim.port)
    assert r.code == 9
    assert r.out == ""
    assert r.err == ("Restore config failed: Please stop the kavro service before restoring the "
                     "config, and restart the kavro service after restored the config.\n")
    assert not (disks / "etc" / "kavro" / "kavro.conf").exists()
    assert [c["method"] for c in sim.calls()] == ["Ping"]


def test_failed_write_leaves_the_old_file_and_no_temporary_file(disks):
    conf_dir = disks / "etc" / "kavro"
    (conf_dir / "kavro.conf").write_bytes(b"old contents")
    conf_dir.chmod(0o555)
    try:
        # Without the capability that lets root write anywhere.
        argv = without_daemon(["setpriv", "--bounding-set=-dac_override,-dac_read_search",
                               str(KAVROCTL), "restore", "config", "--auto"])
        env = dict(os.environ, KAVRO_HOST_ROOT=str(disks), TZ="UTC")
        p = subprocess.run(argv, capture_output=True, text=True, env=env,
                           stdin=subprocess.DEVNULL, timeout=30)
    finally:
        conf_dir.chmod(0o755)
    assert p.returncode == 9, p.stderr
    last = p.stderr.splitlines()[-1]
    assert last.startswith("Restore config failed: Failed to export kavro config, err = ")
    assert last.endswith("permission denied")
    assert written(disks) == b"old contents"
    assert [p.name for p in conf_dir.iterdir()] == ["kavro.conf"]
