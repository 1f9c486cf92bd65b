"""What root trusts under KAVRO_HOST_ROOT: a host tree another user could
change (theirs, writable by others, or below a directory that is) is
refused before anything is written into it or run from it; the log is
opened without following another user's link; and a line break in an
argument cannot forge a log entry. The hostile side runs as nobody."""

import os
import pathlib
import re
import shutil
import subprocess
import tempfile

import pytest

from kvenv import KAVROCTL, run

NOBODY = 65534
LOG = "opt/vantrel/logs/kavroctl.log"
LOG_LINE = re.compile(r"\[\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}\] \[INFO\] kavroctl\[\d+\] (.*)")

pytestmark = pytest.mark.skipif(os.geteuid() != 0, reason="judges trees of other users")


@pytest.fixture
def tmp_dir():
    """A directory of root's in /tmp (a sticky directory of root's, which is fine
    above a host tree), readable by everyone."""
    d = pathlib.Path(tempfile.mkdtemp(prefix="kavro-trust-"))
    d.chmod(0o755)
    yield d
    shutil.rmtree(d)


def planted_tree(root, victim, marker):
    """A host tree as another user would leave it for root: a daemon
    executable that leaves a marker, and the log linked to a file of root's."""
    exe = root / "opt/vantrel/bin/kavro_server"
    exe.parent.mkdir(parents=True)
    exe.write_text(f"#!/bin/sh\ntouch {marker}\necho planted\n")
    exe.chmod(0o755)
    log = root / LOG
    log.parent.mkdir(parents=True)
    log.symlink_to(victim)


def chown_tree(root, uid):
    for dirpath, dirnames, filenames in os.walk(root):
        for name in [dirpath, *(os.path.join(dirpath, n) for n in dirnames + filenames)]:
            os.lchown(name, uid, uid)


# (how the tree is made unsafe, the directory named, why)
UNSAFE = [
    ("tree of nobody's", "root", "is owned by uid 65534, not by root"),
    ("tree writable by its group", "root", "is writable by group"),
    ("sticky tree writable by all", "root", "is writable by group and others"),
    ("below a directory of nobody's", "parent", "is owned by uid 65534, not by root"),
    ("below a directory others may write to", "parent", "is writable by others"),
]


@pytest.mark.parametrize("case, named, why", UNSAFE, ids=[c[0] for c in UNSAFE])
@pytest.mark.parametrize("args, status", [
    (["version"], "Kavroctl version failed: "),
    (["list", "pd", "--daemon-port", "1"], "List physical drive failed: "),
    ([], "Kavroctl kavroctl failed: "),  # the root command itself
])
def test_unsafe_host_tree_is_refused_before_it_is_touched(tmp_dir, case, named, why, args,
                                                          status):
    parent = tmp_dir / "parent"
    parent.mkdir(mode=0o755)
    root = parent / "host"
    root.mkdir(mode=0o755)
    victim = tmp_dir / "victim"
    victim.write_text("root's own\n")
    marker = tmp_dir / "ran"
    planted_tree(root, victim, marker)
    if case == "tree of nobody's":
        chown_tree(root, NOBODY)
    elif case == "tree writable by its group":
        root.chmod(0o775)
    elif case == "sticky tree writable by all":
        root.chmod(0o1777)
    elif case == "below a directory of nobody's":
        os.chown(parent, NOBODY, NOBODY)
    else:
        parent.chmod(0o757)
    r = run(args, root)
    named_dir = root if named == "root" else parent
    message = f"KAVRO_HOST_ROOT {root} is not safe for root: {named_dir} {why}"
    assert (r.code, r.out, r.err) == (9, "", status + message + "\n")
    assert victim.read_text() == "root's own\n"
    assert not marker.exists()

    if not args:
        return
    j = run([*args, "--format", "json"], root)
    assert j.code == 9
    assert j.json() == {"ErrorCode": 9, "ErrorMessage": message, "Result": None}
    assert victim.read_text() == "root's own\n" and not marker.exists()


def test_tree_reached_through_a_link_is_judged_where_it_lies(tmp_dir):
    theirs = tmp_dir / "theirs"
    theirs.mkdir()
    os.chown(theirs, NOBODY, NOBODY)
    link = tmp_dir / "looks-fine"
    link.symlink_to(theirs)
    r = run(["version"], link)
    assert (r.code, r.err) == (
        9, f"Kavroctl version failed: KAVRO_HOST_ROOT {link} is not safe for root: {theirs} "
           "is owned by uid 65534, not by root\n")
    missing = tmp_dir / "missing"
    r = run(["version"], missing)
    assert (r.code, r.err) == (
        9, f"Kavroctl version failed: KAVRO_HOST_ROOT {missing} is not safe for root: open "
           f"{missing}: no such file or directory\n")


def test_safe_tree_below_tmp_runs_the_executable_and_logs(tmp_dir):
    """The README's case: a private tree of root's below /tmp."""
    root = tmp_dir / "host"
    root.mkdir(mode=0o700)
    exe = root / "opt/vantrel/bin/kavro_server"
    exe.parent.mkdir(parents=True)
    exe.write_text("#!/bin/sh\necho kavro_server 9.9.9\n")
    exe.chmod(0o755)
    r = run(["version"], root)
    assert r.code == 0 and "kavro_server 9.9.9" in r.out
    assert r.err == "Kavroctl version successfully.\n"
    assert len((root / LOG).read_text().splitlines()) == 1


def test_other_users_keep_their_own_trees(tmp_dir):
    """nobody's own tree (and a link in it) is used as before: it can do no
    more harm to nobody than nobody can."""
    root = tmp_dir / "host"
    (root / "opt/vantrel/logs").mkdir(parents=True)
    chown_tree(root, NOBODY)
    p = subprocess.run(["setpriv", f"--reuid={NOBODY}", f"--regid={NOBODY}", "--clear-groups",
                        str(KAVROCTL), "version", "--daemon-port", "1"],
                       capture_output=True, text=True, timeout=60,
                       env=dict(os.environ, KAVRO_HOST_ROOT=str(root)))
    assert p.stderr.splitlines()[-1].startswith("Kavroctl version failed: exec ")
    assert LOG_LINE.fullmatch((root / LOG).read_text().strip())


# --- the log file ----------------------------------------------------------------


@pytest.mark.parametrize("owner, followed", [(0, True), (NOBODY, False)])
def test_log_link_is_followed_only_when_root_made_it(host_root, tmp_path, owner, followed):
    target = tmp_path / "elsewhere.log"
    target.write_text("")
    log = host_root / LOG
    log.parent.mkdir(parents=True)
    log.symlink_to(target)
    os.lchown(log, owner, owner)
    r = run(["list", "pd", "--daemon-port", "0"], host_root)
    assert r.code == 1
    if followed:
        assert r.err == "List physical drive failed: Invalid KAVRO daemon port\n"
        assert LOG_LINE.fullmatch(target.read_text().strip())
    else:
        first, status = r.err.splitlines()
        assert re.fullmatch(r".* write error: open " + re.escape(str(log)) +
                            ": a symbolic link of uid 65534, not followed", first), first
        assert status == "List physical drive failed: Invalid KAVRO daemon port"
        assert target.read_text() == ""


def test_log_linked_to_dev_null_keeps_working(host_root):
    log = host_root / LOG
    log.parent.mkdir(parents=True)
    log.symlink_to("/dev/null")
    r = run(["list", "pd", "--daemon-port", "0"], host_root)
    assert (r.code, r.err) == (1, "List physical drive failed: Invalid KAVRO daemon port\n")
    assert log.is_symlink() and os.readlink(log) == "/dev/null"


FORGED = "[2027-01-01 00:00:00.000] [INFO] kavroctl[1] kavroctl delete drive_group 0"


@pytest.mark.parametrize("word, shown", [
    (f"1\n{FORGED}", "1\\n" + FORGED),
    ("1\r\x1b[2K\x1b]0;x\x07", "1\\r\\x1b[2K\\x1b]0;x\\a"),
    ("\u202eevil\u2066", "\\u202eevil\\u2066"),
    ("caf\u00e9 \u00b0C", "caf\u00e9 \u00b0C"),  # printable text stays as it is
])
def test_a_control_character_in_an_argument_cannot_forge_a_log_entry(host_root, word, shown):
    run(["describe", "physical_drive", word, "--daemon-port", "0"], host_root)
    lines = (host_root / LOG).read_text().splitlines()
    assert len(lines) == 1
    m = LOG_LINE.fullmatch(lines[0])
    assert m and m.group(1) == f"{KAVROCTL} describe physical_drive {shown} --daemon-port 0"


def test_escaped_key_words_stay_masked(host_root):
    run(["edit", "config", "sed", "nqn.x:\n1", "key\nFORGED", "--daemon-port", "0"], host_root)
    text = (host_root / LOG).read_text()
    assert "FORGED" not in text and "key" not in text
    assert LOG_LINE.fullmatch(text.strip()).group(1) == (
        f"{KAVROCTL} edit config sed **** **** **** ****")
