"""The MD configuration lock in a shared lock directory: what another user
plants under its name (a file they hold locked, a link, a directory) does
not stop root's list and describe commands, and a host without MD-backed
DGs never depends on the lock file, so an unprivileged account (monitoring)
gets real answers there. The hostile side runs as nobody."""

import fcntl
import json
import os
import pathlib
import shutil
import stat
import subprocess
import tempfile
import time

import pytest

from kvenv import KAVROCTL, ok, run
from md_fixture import VD, Member, MDHost

NOBODY = 65534
UUID = "3aaa0122:29827cfa:5331ad66:ca767371"

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="acts as another user")


def as_nobody(argv):
    return ["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups", *argv]


@pytest.fixture
def shared_host(raid1_dgs):
    """A host tree laid out like a real one: root's, readable by everyone,
    with a world-writable sticky /var/lock (as /run/lock is); the daemon
    holds DG0-DG2."""
    root = pathlib.Path(tempfile.mkdtemp(prefix="kavro-host-"))
    root.chmod(0o755)
    (root / "var").mkdir(mode=0o755)
    (root / "var/lock").mkdir()
    (root / "var/lock").chmod(0o1777)
    host = MDHost(root)
    host.sim = raid1_dgs
    host.lock = root / "var/lock/kavro_md.lock"
    yield host
    shutil.rmtree(root)


def add_md_dg(host):
    host.add_md_dg(4, members=[Member(32, "nvme0n1")], vds=[VD(0, "md127", UUID, 1 << 30)])
    host.save_md_conf()


def run_as_nobody(args, host):
    return subprocess.run(
        as_nobody([str(KAVROCTL), *args, "--daemon-port", str(host.sim.port)]),
        capture_output=True, text=True, env=host.env(), timeout=60, stdin=subprocess.DEVNULL)


def list_ids(host, noun, key, user=None):
    """The IDs a JSON list shows, run as root or (user="nobody") as nobody."""
    args = ["list", noun, "--format", "json"]
    if user is None:
        record = ok(run(args, host.root, port=host.sim.port, env=host.env())).json()
    else:
        p = run_as_nobody(args, host)
        assert p.returncode == 0, p
        record = json.loads(p.stdout)
    return [item[key] for item in record["Result"]]


class NobodyHolds:
    """nobody holding flock on the lock path (creating it as flock(1) does)."""

    def __init__(self, path):
        self.proc = subprocess.Popen(as_nobody(["flock", "-x", str(path), "sleep", "600"]))
        deadline = time.monotonic() + 10
        while not self.held(path):
            assert time.monotonic() < deadline, "nobody did not take the lock"
            time.sleep(0.02)

    @staticmethod
    def held(path):
        try:
            fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW)
        except FileNotFoundError:
            return False
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            return False
        except BlockingIOError:
            return True
        finally:
            os.close(fd)

    def stop(self):
        self.proc.kill()
        self.proc.wait()


def plant(host, kind, victim):
    lock = str(host.lock)
    if kind == "held file":
        return NobodyHolds(lock)
    shell = {
        "file": f"touch {lock}",
        "link": f"ln -s {victim} {lock}",
        "directory": f"mkdir {lock}",
    }[kind]
    subprocess.run(as_nobody(["sh", "-c", shell]), check=True)
    assert host.lock.lstat().st_uid == NOBODY
    return None


@pytest.mark.parametrize("kind", ["held file", "file", "link", "directory"])
def test_what_another_user_plants_does_not_stop_roots_md_commands(shared_host, kind, tmp_path):
    host = shared_host
    add_md_dg(host)
    victim = tmp_path / "victim"
    victim.write_text("root's\n")
    holder = plant(host, kind, victim)
    try:
        assert list_ids(host, "dg", "DgId") == [0, 1, 2, 4]
        assert list_ids(host, "pd", "PdId") == [0, 1, 2, 3, 4, 5, 6, 7, 32]
        assert list_ids(host, "vd", "DgId") == [4]
        d = ok(run(["describe", "dg", "4"], host.root, port=host.sim.port, env=host.env()))
        assert d.err == "Describe drive group successfully.\n"
        # Root's own lock file took the name: private, and what was planted is gone.
        st = host.lock.lstat()
        assert stat.S_ISREG(st.st_mode) and st.st_uid == 0
        assert stat.S_IMODE(st.st_mode) == 0o600
        assert sorted(os.listdir(host.lock.parent)) == ["kavro_md.lock"]
        assert victim.read_text() == "root's\n"
    finally:
        if holder:
            holder.stop()


def test_without_md_configuration_the_lock_file_is_not_looked_at(shared_host):
    host = shared_host
    holder = NobodyHolds(host.lock)
    try:
        started = time.monotonic()
        assert list_ids(host, "dg", "DgId") == [0, 1, 2]
        assert list_ids(host, "pd", "PdId") == [0, 1, 2, 3, 4, 5, 6, 7]
        assert list_ids(host, "vd", "VdId") == []
        d = run(["describe", "dg", "4"], host.root, port=host.sim.port, env=host.env())
        assert (d.code, d.err) == (2, "Describe drive group DG4 failed: DG4 does not exist\n")
        dl = run(["delete", "dg", "4"], host.root, port=host.sim.port, env=host.env())
        assert (dl.code, dl.err) == (233, "Delete drive group failed: Failed to delete some DGs.\n"
                                          "Delete drive group DG4 failed: DG4 not found\n")
        assert time.monotonic() - started < 9  # nothing waited for the lock
        assert host.lock.lstat().st_uid == NOBODY  # left as it was
    finally:
        holder.stop()


def test_monitoring_account_lists_where_no_md_configuration_is(shared_host):
    host = shared_host
    # Root's lock file is there from an earlier MD command; nobody may not open it.
    add_md_dg(host)
    list_ids(host, "dg", "DgId")
    assert stat.S_IMODE(host.lock.stat().st_mode) == 0o600
    os.remove(host.path("/etc/kavro/kavro_md.conf"))
    assert list_ids(host, "dg", "DgId", user="nobody") == [0, 1, 2]
    assert list_ids(host, "pd", "PdId", user="nobody") == [0, 1, 2, 3, 4, 5, 6, 7]
    assert list_ids(host, "vd", "DgId", user="nobody") == []

    # With MD-backed DGs the lock is needed, and nobody cannot have root's.
    add_md_dg(host)
    before = host.lock.stat().st_ino
    p = run_as_nobody(["list", "dg"], host)
    assert (p.returncode, p.stdout) == (9, "")
    assert p.stderr.splitlines()[-1] == (
        f"List drive group failed: Failed to lock MD config: {host.lock} is owned by uid 0, "
        f"not by uid {NOBODY}, and cannot be replaced: operation not permitted")
    assert host.lock.stat().st_ino == before
    assert sorted(os.listdir(host.lock.parent)) == ["kavro_md.lock"]
