"""update mount_dependency against fixture host trees: which fstab entries sit
on virtual drives, the drop-ins written and cleaned up, and systemd's reload."""

import json
import os
import resource
import shlex
import signal
import subprocess

import pytest

from kvenv import KAVROCTL, run

DROPIN = "[Unit]\nBindsTo=kavro.service\nAfter=kavro.service\n"

FSTAB = r"""# <file system> <mount point> <type> <options> <dump> <pass>
UUID=abcd          /mnt/data/vol1       ext4 defaults 0 2
/dev/kvd0n2        /mnt/my-vol          xfs  defaults 0 0

  # an indented comment
/dev/kvd1n1        /srv/data\040set     ext4 defaults 0 0
LABEL=vd\040label  /mnt/label           ext4 defaults
PARTUUID=5a-01     /mnt/partuuid        ext4 defaults
PARTLABEL=cache    /mnt/cached          ext4 defaults
/dev/dm-5          /mnt/linear          ext4 defaults
/dev/nvme0n1       /mnt/plain           ext4 defaults
LABEL=unknown      /mnt/nolabel         ext4 defaults
UUID=swap1         none                 swap sw       0 0
/dev/kvd2n1        /                    ext4 defaults 0 1
/dev/kvd0n2        /mnt/my-vol          xfs  defaults 0 0
"""

ADDED = ["/mnt/data/vol1", "/mnt/my-vol", "/srv/data set", "/mnt/label", "/mnt/partuuid",
         "/mnt/cached", "/", "/mnt/my-vol"]
DIRS = {"/mnt/data/vol1": "mnt-data-vol1", "/mnt/my-vol": r"mnt-my\x2dvol",
        "/srv/data set": r"srv-data\x20set", "/mnt/label": "mnt-label",
        "/mnt/partuuid": "mnt-partuuid", "/mnt/cached": "mnt-cached", "/": "-"}


def link(root, path, target):
    p = root / path
    p.parent.mkdir(parents=True, exist_ok=True)
    p.symlink_to(target)


def touch(root, path, text=""):
    p = root / path
    p.parent.mkdir(parents=True, exist_ok=True)
    p.write_text(text)


@pytest.fixture
def host(host_root, tmp_path):
    """The host tree, and a bin directory with a dmsetup and a systemctl that
    log their arguments; systemctl fails when the file 'reload-fails' exists."""
    for dev in ("kvd0n1", "kvd0n2", "kvd1n1", "kvd2n1", "kvd3n1", "nvme0n1", "dm-2", "dm-5"):
        touch(host_root, f"dev/{dev}")
    link(host_root, "dev/disk/by-uuid/abcd", "../../kvd0n1")
    link(host_root, "dev/disk/by-uuid/swap1", "../../kvd3n1")
    link(host_root, r"dev/disk/by-label/vd\x20label", "../../kvd1n1")
    link(host_root, "dev/disk/by-partuuid/5a-01", "../../kvd3n1")
    link(host_root, "dev/disk/by-partlabel/cache", "../../dm-2")
    touch(host_root, "sys/devices/virtual/block/kvd3n1/dev", "259:3\n")
    link(host_root, "sys/dev/block/259:3", "../../devices/virtual/block/kvd3n1")
    touch(host_root, "etc/fstab", FSTAB)
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    log = tmp_path / "calls.log"
    (bin_dir / "dmsetup").write_text(
        "#!/bin/sh\necho \"dmsetup $*\" >> %s\n"
        "case \"$2\" in\n"
        "  /dev/dm-2) echo '0 1953525168 stripecache 8 259:3 1024' ;;\n"
        "  *) echo '0 1953525168 linear 259:3 0' ;;\n"
        "esac\n" % shlex.quote(str(log)))
    (bin_dir / "systemctl").write_text(
        "#!/bin/sh\necho \"systemctl $*\" >> %s\n"
        "[ -e %s ] && { echo 'Failed to reload daemon: Access denied' >&2; exit 1; }\nexit 0\n"
        % (shlex.quote(str(log)), shlex.quote(str(tmp_path / "reload-fails"))))
    for tool in ("dmsetup", "systemctl"):
        (bin_dir / tool).chmod(0o755)
    return host_root, bin_dir, log


def update(sim, host, *extra, path=None):
    root, bin_dir, _ = host
    env = {"PATH": path if path is not None else f"{bin_dir}:{os.environ['PATH']}"}
    return run(["update", "mount_dependency", *extra], root, port=sim.port, env=env)


def calls(host):
    log = host[2]
    return log.read_text().splitlines() if log.exists() else []


def dropins(root):
    """{directory name: content} of every override.conf under systemd's directory
    (links planted there are not drop-ins)."""
    base = root / "etc" / "systemd" / "system"
    if not base.exists():
        return {}
    return {p.parent.name: p.read_text() for p in sorted(base.glob("*/override.conf"))
            if not p.is_symlink() and not p.parent.is_symlink()}


def stale(root, name, content=DROPIN, extra=None):
    d = root / "etc" / "systemd" / "system" / name
    d.mkdir(parents=True, exist_ok=True)
    (d / "override.conf").write_text(content)
    if extra:
        (d / extra).write_text("[Unit]\n")


def test_binds_every_mount_point_on_a_virtual_drive(sim, host):
    root = host[0]
    stale(root, "mnt-old.mount.d")                       # no longer in the table
    stale(root, "mnt-my-vol.mount.d")                    # old-style name of /mnt/my-vol
    stale(root, ".mount.d")                              # old-style name of /
    stale(root, "mnt-gone.mount.d", extra="other.conf")  # directory holds more
    stale(root, "mnt-edited.mount.d", DROPIN + "# mine\n")
    stale(root, "mnt-blank.mount.d", DROPIN.replace("\n", " \n", 1))
    stale(root, "mnt-data-vol1.mount.d", "old\n")        # still depended: rewritten
    r = update(sim, host)
    assert r.code == 0, r
    assert r.out == ""
    removed = ["/", "/mnt/gone", "/mnt/my/vol", "/mnt/old"]
    assert r.err.splitlines() == (
        ["Update mount dependency successfully."]
        + [f"Update mount dependency Added mount point: {m} successfully." for m in ADDED]
        + [f"Update mount dependency Removed mount point: {m} successfully." for m in removed])
    expected = {DIRS[m] + ".mount.d": DROPIN for m in ADDED}
    expected["mnt-edited.mount.d"] = DROPIN + "# mine\n"
    expected["mnt-blank.mount.d"] = DROPIN.replace("\n", " \n", 1)
    assert dropins(root) == expected
    systemd = root / "etc" / "systemd" / "system"
    assert (systemd / "mnt-gone.mount.d" / "other.conf").exists()
    assert not (systemd / "mnt-old.mount.d").exists()
    assert oct((systemd / "-.mount.d" / "override.conf").stat().st_mode & 0o777) == "0o644"
    assert oct((systemd / "-.mount.d").stat().st_mode & 0o777) == "0o755"
    assert calls(host) == ["dmsetup table /dev/dm-2", "dmsetup table /dev/dm-5",
                           "systemctl daemon-reload"]
    assert [c["method"] for c in sim.calls()] == ["Ping"]

    # A second run changes nothing and removes nothing.
    r = update(sim, host, "--format", "json")
    assert r.code == 0, r
    assert r.err == "Update mount dependency successfully.\n"
    assert json.loads(r.out) == {"ErrorCode": 0, "ErrorMessage": "",
                                 "Result": {"DependedMountPoints": ADDED,
                                            "RemovedDependencies": None,
                                            "FailedMountPoints": None}}
    assert dropins(root) == expected


def test_no_qualifying_mount_point_removes_all_and_still_reloads(sim, host):
    root = host[0]
    (root / "etc" / "fstab").write_text("/dev/nvme0n1 /mnt/plain ext4 defaults 0 0\n")
    stale(root, r"mnt-my\x2dvol.mount.d")
    r = update(sim, host, "--format", "json")
    assert r.code == 0, r
    assert json.loads(r.out)["Result"] == {"DependedMountPoints": None,
                                           "RemovedDependencies": ["/mnt/my-vol"],
                                           "FailedMountPoints": None}
    assert dropins(root) == {}
    assert calls(host)[-1] == "systemctl daemon-reload"


@pytest.mark.parametrize("fstab,message", [
    ("# c\nUUID=abcd /mnt/a ext4 defaults 0 0\nLABEL=x /mnt/b ext4\n",
     "Syntax error at line 3: too few fields (3), at least 4 are expected"),
    ("/dev/kvd0n1 /mnt/a ext4 defaults x 0\n", "Syntax error at line 1: x is not a number"),
    ("/dev/kvd0n1 /mnt/a ext4 defaults 0 y\n", "Syntax error at line 1: y it not a number"),
    (None, "open {root}/etc/fstab: no such file or directory"),
])
def test_bad_table_fails_before_touching_anything(sim, host, fstab, message):
    root = host[0]
    if fstab is None:
        (root / "etc" / "fstab").unlink()
    else:
        (root / "etc" / "fstab").write_text(fstab)
    stale(root, "mnt-old.mount.d")
    r = update(sim, host, "--format", "json")
    message = message.format(root=root)
    assert r.code == 2
    assert r.err == f"Update mount dependency failed: {message}\n"
    assert json.loads(r.out) == {"ErrorCode": 2, "ErrorMessage": message, "Result": None}
    assert "mnt-old.mount.d" in dropins(root)
    assert calls(host) == []


def test_reload_failure_is_the_error_and_the_printer_still_runs(sim, host, tmp_path):
    (tmp_path / "reload-fails").touch()
    r = update(sim, host)
    assert r.code == 2
    lines = r.err.splitlines()
    assert lines[0] == "Update mount dependency failed: exit status 1"
    assert lines[1] == "Update mount dependency Added mount point: /mnt/data/vol1 successfully."
    assert dropins(host[0])[r"mnt-my\x2dvol.mount.d"] == DROPIN


def test_missing_systemctl_is_the_error(sim, host, tmp_path):
    only_dmsetup = tmp_path / "only"
    only_dmsetup.mkdir()
    (only_dmsetup / "dmsetup").symlink_to(host[1] / "dmsetup")
    r = update(sim, host, "--format", "json", path=str(only_dmsetup))
    assert r.code == 2
    message = 'exec: "systemctl": executable file not found in $PATH'
    assert r.err == f"Update mount dependency failed: {message}\n"
    assert json.loads(r.out)["ErrorMessage"] == message
    assert json.loads(r.out)["Result"]["DependedMountPoints"] == ADDED


def test_positional_argument_and_completion(sim, host):
    r = update(sim, host, "now")
    assert r.code == 3
    assert r.err.startswith("Update mount dependency failed: Requires no argument\n")
    assert calls(host) == []
    r = run(["__complete", "update", "mount_dependency", ""], host[0])
    assert r.code == 0
    assert r.out == "\n:2\n"  # one empty word, no trailing blank


def test_daemon_down_stops_the_command(host):
    r = run(["update", "mount_dependency"], host[0])
    assert (r.code, r.err) == (9, "Update mount dependency failed: KAVRO service is not running\n")


# --- drop-ins that cannot be written, and nothing written outside systemd's directory ---------

LONG = "/mnt/" + "a" * 300


@pytest.mark.parametrize("case, mount_point, reason", [
    ("file in place of the directory", "/mnt/bad",
     "{sysd}/mnt-bad.mount.d is a regular file, not a directory"),
    ("directory is a link", "/mnt/bad",
     "{sysd}/mnt-bad.mount.d is a symbolic link, not a directory"),
    ("drop-in is a link", "/mnt/bad",
     "{sysd}/mnt-bad.mount.d/override.conf is a symbolic link, not a regular file"),
    ("no unit name", "/mnt/../outside", "no systemd unit can be named after /mnt/../outside"),
    ("name too long", LONG, "mkdir {sysd}/mnt-" + "a" * 300 + ".mount.d: file name too long"),
])
def test_a_drop_in_that_cannot_be_written_fails_its_mount_point(sim, host, tmp_path, case,
                                                                mount_point, reason):
    root = host[0]
    sysd = root / "etc" / "systemd" / "system"
    sysd.mkdir(parents=True)
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "victim").write_text("not systemd's\n")
    if case == "file in place of the directory":
        (sysd / "mnt-bad.mount.d").write_text("a file\n")
    elif case == "directory is a link":
        (sysd / "mnt-bad.mount.d").symlink_to(outside)
    elif case == "drop-in is a link":
        (sysd / "mnt-bad.mount.d").mkdir()
        (sysd / "mnt-bad.mount.d" / "override.conf").symlink_to(outside / "victim")
    (root / "etc" / "fstab").write_text(f"/dev/kvd0n2 /mnt/good ext4 defaults 0 0\n"
                                        f"/dev/kvd0n2 {mount_point} ext4 defaults 0 0\n")
    reason = reason.format(sysd=sysd)

    r = update(sim, host)
    assert r.code == 1001 % 256, r
    assert r.err.splitlines() == [
        "Update mount dependency failed: Failed to add some mount points.",
        "Update mount dependency Added mount point: /mnt/good successfully.",
        f"Update mount dependency Add mount point: {mount_point} failed: {reason}"]
    assert dropins(root) == {"mnt-good.mount.d": DROPIN}
    assert sorted(p.name for p in outside.iterdir()) == ["victim"]
    assert (outside / "victim").read_text() == "not systemd's\n"
    assert not (root / "etc" / "systemd" / "outside").exists()
    # The drop-ins that were written still take effect.
    assert calls(host)[-1] == "systemctl daemon-reload"

    r = update(sim, host, "--format", "json")
    assert r.code == 1001 % 256
    assert json.loads(r.out) == {
        "ErrorCode": 1001, "ErrorMessage": "Failed to add some mount points.",
        "Result": {"DependedMountPoints": ["/mnt/good"], "RemovedDependencies": None,
                   "FailedMountPoints": [{"MountPoint": mount_point, "ErrorMessage": reason}]}}


def test_a_full_file_system_fails_every_mount_point(sim, host, tmp_path):
    """Writes stop at a few bytes (a file-size limit): no drop-in is in place,
    so none is reported as added."""
    root, bin_dir, _ = host
    (root / "etc" / "fstab").write_text("/dev/kvd0n2 /mnt/a ext4 defaults 0 0\n"
                                        "/dev/kvd1n1 /mnt/b ext4 defaults 0 0\n")

    def limit_file_size():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (10, 10))

    env = dict(os.environ, KAVRO_HOST_ROOT=str(root), PATH=f"{bin_dir}:{os.environ['PATH']}")
    p = subprocess.run([str(KAVROCTL), "update", "mount_dependency", "--daemon-port", str(sim.port)],
                       env=env, capture_output=True, text=True, timeout=30,
                       preexec_fn=limit_file_size)
    sysd = root / "etc" / "systemd" / "system"
    # The log line cannot be written either; that has a line of its own.
    lines = [l for l in p.stderr.splitlines() if " write error: " not in l]
    assert p.returncode == 1001 % 256, p
    assert lines == [
        "Update mount dependency failed: Failed to add some mount points.",
        f"Update mount dependency Add mount point: /mnt/a failed: "
        f"write {sysd}/mnt-a.mount.d/override.conf: file too large",
        f"Update mount dependency Add mount point: /mnt/b failed: "
        f"write {sysd}/mnt-b.mount.d/override.conf: file too large"]
    assert dropins(root) == {}
    assert sorted(p.name for p in sysd.iterdir()) == ["mnt-a.mount.d", "mnt-b.mount.d"]
    assert [list(d.iterdir()) for d in sorted(sysd.iterdir())] == [[], []]


def test_clean_up_never_follows_a_link_out_of_the_directory(sim, host, tmp_path):
    root = host[0]
    (root / "etc" / "fstab").write_text("/dev/nvme0n1 /mnt/plain ext4 defaults 0 0\n")
    outside = tmp_path / "outside"
    outside.mkdir()
    (outside / "override.conf").write_text(DROPIN)  # exactly our content, but not ours
    sysd = root / "etc" / "systemd" / "system"
    sysd.mkdir(parents=True)
    (sysd / "mnt-old.mount.d").symlink_to(outside)
    stale(root, "mnt-gone.mount.d")
    r = update(sim, host)
    assert r.code == 0, r
    assert r.err.splitlines() == ["Update mount dependency successfully.",
                                  "Update mount dependency Removed mount point: /mnt/gone "
                                  "successfully."]
    assert (outside / "override.conf").read_text() == DROPIN
    assert (sysd / "mnt-old.mount.d").is_symlink()
