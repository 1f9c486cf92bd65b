"""kavro_server in directories it shares with others: it changes the mode of
no directory it did not create, removes no file that is not its own, and
writes its call record through no symlink."""

import os
import stat
import subprocess

from kvenv import KAVRO_SERVER, Simulator


def test_shared_state_dir_keeps_its_mode_and_foreign_files(tmp_path):
    shared = tmp_path / "shared"
    (shared / "state" / "etc" / "kavro").mkdir(parents=True)
    state = shared / "state"
    os.chmod(state, 0o1777)
    foreign = [state / ".x.tmp-1", state / "etc" / ".kavro.conf.tmp-AbC123",
               state / "etc" / "kavro" / "notes.tmp-1"]
    own = state / "etc" / "kavro" / ".kavro.conf.tmp-AbC123"
    for path in [*foreign, own]:
        path.write_text("half")
    sim = Simulator(shared)
    try:
        assert stat.S_IMODE(state.stat().st_mode) == 0o1777
        assert all(path.exists() for path in foreign)
        assert not own.exists()
    finally:
        assert sim.stop() == 0


def test_record_through_a_symlink_is_refused(tmp_path):
    target = tmp_path / "theirs.txt"
    target.write_text("theirs\n")
    os.chmod(target, 0o644)
    link = tmp_path / "calls.jsonl"
    link.symlink_to(target)
    proc = subprocess.run([str(KAVRO_SERVER), "--port", "0", "--record", str(link),
                           "--state-dir", str(tmp_path / "state")],
                          capture_output=True, text=True, timeout=30)
    assert proc.returncode == 2
    assert proc.stderr.startswith(f"kavro_server: cannot open the record {link}: ")
    assert target.read_text() == "theirs\n"
    assert stat.S_IMODE(target.stat().st_mode) == 0o644
    assert not (tmp_path / "state").exists()
