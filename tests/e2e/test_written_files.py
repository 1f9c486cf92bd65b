"""The files and directories the client makes: their modes under any umask,
the temporary file of a write that a signal ends, and what killed runs left
(removed by the next run, and nothing else)."""

import fcntl
import os
import pathlib
import signal
import stat
import subprocess
import time

import pytest

from kvenv import KAVROCTL, Simulator, ok, run
from md_fixture import VD, Member, MDHost

NOBODY = 65534
ALL_TIME = ["--start-time", "2000-01-01 00:00:00"]


def with_umask(mask):
    return lambda: os.umask(mask)


def modes(root):
    """{path below root: mode} of everything under root."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            p = pathlib.Path(dirpath, name)
            out[str(p.relative_to(root))] = stat.S_IMODE(p.lstat().st_mode)
    return out


def test_nothing_world_writable_under_umask_000(sim, host_root, tmp_path):
    """The log with its directories, the MD lock with its directory, the MD
    configuration rewritten by delete dg, a list event output file: the
    modes are the client's own, whatever the umask."""
    md = MDHost(host_root)
    md.add_md_dg(4, members=[Member(32, "nvme0n1")],
                 vds=[VD(0, "md127", "3aaa0122:29827cfa:5331ad66:ca767371", 1 << 30)])
    md.add_md_dg(5, members=[Member(33, "nvme1n1")], vds=[])
    md.save_md_conf()
    before = set(modes(host_root))
    env = dict(md.env())
    for args in (["list", "dg"], ["delete", "dg", "4"]):
        p = subprocess.run([str(KAVROCTL), *args, "--daemon-port", str(sim.port)], env=env,
                           capture_output=True, text=True, preexec_fn=with_umask(0), timeout=60)
        assert p.returncode == 0, p
    out = tmp_path / "events.txt"
    (host_root / "opt/vantrel/l10n").mkdir(parents=True, exist_ok=True)
    (host_root / "opt/vantrel/l10n/en-us.json").write_text("{}")
    p = subprocess.run([str(KAVROCTL), "list", "event", "-o", str(out), "--daemon-port",
                        str(sim.port)], env=env, capture_output=True, text=True,
                       preexec_fn=with_umask(0), timeout=60)
    assert p.returncode == 0, p
    made = {k: v for k, v in modes(host_root).items()
            if k not in before or k == "etc/kavro/kavro_md.conf"}
    for fixture in ("opt/vantrel/l10n", "opt/vantrel/l10n/en-us.json", "fake-mdadm/calls.log"):
        made.pop(fixture, None)
    assert made == {"opt": 0o755, "opt/vantrel": 0o755, "opt/vantrel/logs": 0o755,
                    "opt/vantrel/logs/kavroctl.log": 0o600,
                    "var": 0o755, "var/lock": 0o755, "var/lock/kavro_md.lock": 0o600,
                    "etc/kavro/kavro_md.conf": 0o644}
    assert stat.S_IMODE(out.stat().st_mode) == 0o600


# --- a write that a signal ends -----------------------------------------------------


@pytest.fixture(scope="module")
def big_sim(tmp_path_factory):
    """A simulator with enough events that writing them out takes a while; its
    state directory (with the catalogue) is the host root."""
    s = Simulator(tmp_path_factory.mktemp("big"), ["--seed-events", "300000"])
    yield s
    s.stop()


def default_signals():
    # A run started in the background by a shell inherits SIGINT ignored, and
    # the client keeps ignored signals ignored: these runs get them as usual.
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        signal.signal(sig, signal.SIG_DFL)


def list_events(sim, target):
    env = dict(os.environ, KAVRO_HOST_ROOT=str(sim.state_dir))
    return subprocess.Popen([str(KAVROCTL), "list", "event", *ALL_TIME, "-o", str(target),
                             "--daemon-port", str(sim.port)], env=env,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                            preexec_fn=default_signals)


def temporaries(directory, target="ev.txt"):
    return sorted(n for n in os.listdir(directory) if n.startswith(f".{target}.tmp-"))


def stop_while_writing(sim, target):
    """A list event run stopped (SIGSTOP) while its temporary file exists;
    None when the run finished before it could be caught."""
    proc = list_events(sim, target)
    while proc.poll() is None:
        if temporaries(target.parent):
            proc.send_signal(signal.SIGSTOP)
            if temporaries(target.parent):
                return proc
            proc.send_signal(signal.SIGCONT)
            break
    proc.communicate()
    return None


def caught_writing(sim, target):
    for _ in range(30):
        proc = stop_while_writing(sim, target)
        if proc:
            return proc
    pytest.fail("never caught list event while it wrote its output file")


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT, signal.SIGHUP])
def test_a_signal_removes_the_temporary_file(big_sim, tmp_path, sig):
    target = tmp_path / "ev.txt"
    target.write_text("yesterday's\n")
    proc = caught_writing(big_sim, target)
    proc.send_signal(sig)
    proc.send_signal(signal.SIGCONT)
    proc.communicate(timeout=60)
    assert proc.returncode == -sig  # still ended by the signal
    assert temporaries(tmp_path) == []
    assert target.read_text() == "yesterday's\n"


def test_next_run_removes_what_a_killed_run_left_and_nothing_else(big_sim, tmp_path):
    target = tmp_path / "ev.txt"
    proc = caught_writing(big_sim, target)
    proc.kill()
    proc.send_signal(signal.SIGCONT)
    proc.communicate(timeout=60)
    [left] = temporaries(tmp_path)
    left = tmp_path / left
    old = time.time() - 60

    def plant(name, *, owner=0, age=old, locked=False, link=False):
        p = tmp_path / name
        if link:
            p.symlink_to(tmp_path / "elsewhere")
        else:
            p.write_text("partial")
            os.lchown(p, owner, owner)
        os.utime(p, (age, age), follow_symlinks=False)
        return p

    young = plant(".ev.txt.tmp-Young1", age=time.time())
    theirs = plant(".ev.txt.tmp-Theirs", owner=NOBODY)
    held = plant(".ev.txt.tmp-Held01")
    link = plant(".ev.txt.tmp-Link01", link=True)
    other = plant(".other.txt.tmp-AbC123")
    odd = plant(".ev.txt.tmp-toolong")
    holder = open(held)
    fcntl.flock(holder, fcntl.LOCK_EX)  # a writer still at work
    os.utime(left, (old, old))  # as if the next run came a minute later

    proc = list_events(big_sim, target)
    out, err = proc.communicate(timeout=60)
    holder.close()
    assert (proc.returncode, err) == (0, "List event successfully.\n")
    assert not left.exists()
    for kept in (young, theirs, held, link, other, odd):
        assert os.path.lexists(kept), kept.name
    assert target.stat().st_size > 0


def test_mount_dependency_removes_a_stale_drop_in_left_with_temporaries(sim, host_root, tmp_path):
    """A killed update left a temporary file in a drop-in directory that is
    no longer wanted: the directory goes all the same."""
    systemd = host_root / "etc/systemd/system"
    stale_dir = systemd / "mnt-old.mount.d"
    stale_dir.mkdir(parents=True)
    (stale_dir / "override.conf").write_text("[Unit]\nBindsTo=kavro.service\nAfter=kavro.service\n")
    left = stale_dir / ".override.conf.tmp-Xy12Za"
    left.write_text("[Unit]\nBindsTo=kav")
    old = time.time() - 60
    os.utime(left, (old, old))
    (host_root / "etc/fstab").write_text("")
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    (bin_dir / "systemctl").write_text("#!/bin/sh\nexit 0\n")
    (bin_dir / "systemctl").chmod(0o755)
    r = run(["update", "mount_dependency", "--format", "json"], host_root, port=sim.port,
            env={"PATH": f"{bin_dir}:{os.environ['PATH']}"})
    assert r.code == 0, r
    assert r.json()["Result"]["RemovedDependencies"] == ["/mnt/old"]
    assert not stale_dir.exists()
