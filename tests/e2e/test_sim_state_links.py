"""kavro_server run by root writes through nothing planted in its state
directory: a state directory another user owns or can write is refused
before anything in it is touched, and a link, a foreign directory or a
second hard link in place of one of its files is refused instead of
followed. The planting is done by nobody wherever nobody could do it."""

import os
import pathlib
import shutil
import stat
import subprocess
import tempfile

import pytest

from kvenv import KAVRO_SERVER

NOBODY = 65534

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="plants files as another user")


def as_nobody(script, cwd):
    subprocess.run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                    "sh", "-euc", script], cwd=cwd, check=True, timeout=30)


@pytest.fixture
def base():
    """A directory nobody can reach (pytest's own are root's only), with two
    files of root's that a planted link points at."""
    d = pathlib.Path(tempfile.mkdtemp(prefix="kavro-links-"))
    d.chmod(0o755)
    for name in ("shadow", "ld.so.preload"):
        (d / name).write_text(f"root's {name}\n")
        (d / name).chmod(0o644)
    yield d
    shutil.rmtree(d, ignore_errors=True)


def untouched(base):
    return all((base / n).read_text() == f"root's {n}\n" and
               stat.S_IMODE((base / n).stat().st_mode) == 0o644
               for n in ("shadow", "ld.so.preload"))


def nobodys_state_dir(base):
    (base / "state").mkdir()
    os.chown(base / "state", NOBODY, NOBODY)
    as_nobody("mkdir dev && ln -s ../../shadow dev/nvme0n1 && ln -s ../ld.so.preload events.jsonl",
              base / "state")
    return base / "state", (f"refusing the state directory {base}/state: {base}/state belongs to "
                            f"uid {NOBODY}, not to this user (uid 0) or root")


def world_writable_parent(base):
    (base / "open").mkdir()
    (base / "open").chmod(0o777)
    as_nobody("mkdir -p state/dev && ln -s ../../../shadow state/dev/nvme0n1", base / "open")
    return base / "open" / "state", (f"refusing the state directory {base}/open/state: {base}/open "
                                     "is writable by other users (mode 0777)")


def link_in_nobodys_dir(base):
    (base / "real").mkdir()
    (base / "nobody").mkdir()
    os.chown(base / "nobody", NOBODY, NOBODY)
    as_nobody(f"ln -s {base}/real state", base / "nobody")
    return base / "nobody" / "state", (
        f"refusing the state directory {base}/nobody/state: {base}/nobody belongs to uid "
        f"{NOBODY}, not to this user (uid 0) or root")


def nobodys_link_in_a_sticky_dir(base):
    (base / "real").mkdir()
    (base / "tmp").mkdir()
    (base / "tmp").chmod(0o1777)
    as_nobody(f"ln -s {base}/real state", base / "tmp")
    return base / "tmp" / "state", (
        f"refusing the state directory {base}/tmp/state: {base}/tmp/state is a symbolic link "
        f"of uid {NOBODY}")


def sticky_with_nobodys_dev(base):
    (base / "state").mkdir(mode=0o1777)
    (base / "state").chmod(0o1777)
    as_nobody("mkdir dev && ln -s ../../shadow dev/nvme0n1", base / "state")
    return base / "state", (f"refusing {base}/state/dev: it belongs to uid {NOBODY}, "
                            "not to this user (uid 0) or root")


def sticky_with_nobodys_event_log(base):
    (base / "state").mkdir()
    (base / "state").chmod(0o1777)
    as_nobody("ln -s ../ld.so.preload events.jsonl", base / "state")
    return base / "state", (f"refusing {base}/state/events.jsonl: it is a symbolic link, "
                            "not a regular file")


def image_linked_by_root(base):
    (base / "state" / "dev").mkdir(parents=True)
    (base / "state" / "dev" / "nvme0n1").symlink_to(base / "shadow")
    return base / "state", (f"refusing {base}/state/dev/nvme0n1: it is a symbolic link, "
                            "not a regular file")


def image_hard_linked_by_root(base):
    (base / "state" / "dev").mkdir(parents=True)
    os.link(base / "shadow", base / "state" / "dev" / "nvme0n1")
    return base / "state", f"refusing {base}/state/dev/nvme0n1: it has 2 hard links"


def sysfs_dir_linked_by_root(base):
    (base / "state" / "sys" / "block").mkdir(parents=True)
    (base / "elsewhere").mkdir()
    (base / "state" / "sys" / "block" / "nvme0n1").symlink_to(base / "elsewhere")
    return base / "state", (f"refusing {base}/state/sys/block/nvme0n1: it is a symbolic link, "
                            "not a directory")


@pytest.mark.parametrize("plant", [
    nobodys_state_dir, world_writable_parent, link_in_nobodys_dir, nobodys_link_in_a_sticky_dir,
    sticky_with_nobodys_dev,
    sticky_with_nobodys_event_log, image_linked_by_root, image_hard_linked_by_root,
    sysfs_dir_linked_by_root])
def test_planted_entries_are_refused_and_nothing_is_written_through(base, plant):
    state, message = plant(base)
    proc = subprocess.run([str(KAVRO_SERVER), "--port", "0", "--drives", "2",
                           "--state-dir", str(state)],
                          capture_output=True, text=True, timeout=30)
    assert (proc.returncode, proc.stderr) == (1, f"kavro_server: {message}\n")
    assert untouched(base)
    for made_elsewhere in ("elsewhere", "real"):
        assert not (base / made_elsewhere).exists() or not any((base / made_elsewhere).iterdir())


def test_a_state_dir_made_under_a_root_owned_sticky_parent_is_used(base):
    """/tmp-like parents are fine, and the directory made there is root's only."""
    shared = base / "tmp"
    shared.mkdir()
    shared.chmod(0o1777)
    state = shared / "state"
    proc = subprocess.Popen([str(KAVRO_SERVER), "--port", "0", "--state-dir", str(state)],
                            stderr=subprocess.PIPE, text=True)
    try:
        line = proc.stderr.readline()
        assert line.startswith("kavro_server: listening on 127.0.0.1:"), line
        assert stat.S_IMODE(state.stat().st_mode) == 0o700
        assert (state / "dev" / "nvme7n1").stat().st_size == 960197124096
    finally:
        proc.terminate()
        assert proc.wait(timeout=10) == 0
