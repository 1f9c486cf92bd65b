"""scripts/demo.sh on a shared machine: another simulator (on a storage host,
the real daemon) holds the default port 50056. The demo must run on a port of
its own and pass, or stop with a clear message; it never sends that other
daemon a single call. The demo runs on the binaries under test
(KAVRO_DEMO_SKIP_BUILD), so it neither installs nor builds anything."""

import json
import os
import re
import shlex
import signal
import subprocess
import time

import pytest

from kvenv import KAVROCTL, KAVRO_SERVER, REPO

DEFAULT_PORT = 50056


class PortHolder:
    """Whoever holds the default port: a simulator of this test that records
    every call it receives, or, when the port was already taken, something of
    the machine's own (whose calls this test cannot see; the demo's output
    then shows which ports it used)."""

    def __init__(self, workdir):
        workdir.mkdir(parents=True)
        self.record = workdir / "calls.jsonl"
        self.log_path = workdir / "server.log"
        with open(self.log_path, "w") as log:
            self.proc = subprocess.Popen(
                [str(KAVRO_SERVER), "--port", str(DEFAULT_PORT), "--record", str(self.record),
                 "--state-dir", str(workdir / "state")], stdout=log, stderr=subprocess.STDOUT)
        deadline = time.monotonic() + 30
        while "listening on" not in self.log_path.read_text():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                self.stop()  # the port is someone else's
                self.proc = None
                break
            time.sleep(0.02)

    def calls(self):
        if not self.record.exists():
            return []
        return [json.loads(l) for l in self.record.read_text().splitlines() if l]

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(timeout=10)


@pytest.fixture
def holder(tmp_path):
    h = PortHolder(tmp_path / "other")
    yield h
    h.stop()


def fake_build_dir(tmp_path, fail_on=None):
    """A build directory (its path with a blank) with the binaries under test;
    its kavro_server notes each start in servers-started. With fail_on, its
    kavroctl fails (exit 7) whenever that word is among its arguments."""
    build = tmp_path / "build dir"
    build.mkdir()
    server = build / "kavro_server"
    server.write_text("#!/bin/sh\n"
                      f'echo "$*" >> {shlex.quote(str(build / "servers-started"))}\n'
                      f'exec {shlex.quote(str(KAVRO_SERVER))} "$@"\n')
    server.chmod(0o755)
    if fail_on is None:
        (build / "kavroctl").symlink_to(KAVROCTL)
    else:
        wrapper = build / "kavroctl"
        wrapper.write_text(
            "#!/bin/sh\n"
            f'for a in "$@"; do [ "$a" = {fail_on} ] && {{ echo injected >&2; exit 7; }}; done\n'
            f'exec {shlex.quote(str(KAVROCTL))} "$@"\n')
        wrapper.chmod(0o755)
    return build


def run_demo(tmp_path, build, **env):
    full_env = {k: v for k, v in os.environ.items() if k != "KAVRO_DEMO_PORT"}
    full_env.update(KAVRO_DEMO_SKIP_BUILD="1", KAVRO_BUILD_DIR=str(build),
                    KAVRO_DEMO_STATE=str(tmp_path / "demo-state"), **env)
    return subprocess.run(["bash", str(REPO / "scripts" / "demo.sh")], env=full_env,
                          capture_output=True, text=True, timeout=300,
                          stdin=subprocess.DEVNULL)


def ports_used(out):
    return {int(p) for p in re.findall(r"--daemon-port (\d+)", out)}


def test_demo_runs_on_its_own_port_while_another_holds_the_default(holder, tmp_path):
    build = fake_build_dir(tmp_path)
    proc = run_demo(tmp_path, build)
    assert proc.returncode == 0, proc.stdout + proc.stderr
    # Both simulators of the demo (before and after the restore) came from
    # the build directory KAVRO_BUILD_DIR names, not from ./build.
    assert len((build / "servers-started").read_text().splitlines()) == 2
    assert "The demo passed" in proc.stdout
    used = ports_used(proc.stdout)
    assert used and DEFAULT_PORT not in used, used
    # The listening line of the demo's own simulator named each port it used.
    listening = {int(p) for p in re.findall(r"listens on 127\.0\.0\.1:(\d+)", proc.stdout)}
    assert used <= listening
    assert "Restore config kavro.conf successfully." in proc.stderr
    assert holder.calls() == []


@pytest.mark.parametrize("case", ["port-forced-onto-the-taken-one", "a-step-fails"])
def test_demo_stops_loudly_and_never_reaches_the_other_daemon(holder, tmp_path, case):
    if case == "port-forced-onto-the-taken-one":
        proc = run_demo(tmp_path, fake_build_dir(tmp_path), KAVRO_DEMO_PORT=str(DEFAULT_PORT))
        expected = [
            "sim.sh: kavro_server exited before listening (port 50056)",
            "cannot listen on 127.0.0.1:50056",
            "demo.sh: the simulator did not start",
        ]
    else:
        proc = run_demo(tmp_path, fake_build_dir(tmp_path, fail_on="describe"))
        expected = ['demo.sh: "kavroctl describe drive_group 0" failed with exit status 7; '
                    "stopping the demo"]
    assert proc.returncode != 0, proc.stdout + proc.stderr
    for text in expected:
        assert text in proc.stderr, proc.stderr
    assert "The demo passed" not in proc.stdout
    assert DEFAULT_PORT not in ports_used(proc.stdout)
    assert holder.calls() == []
    # The demo's own simulator is stopped on the way out.
    assert not (tmp_path / "demo-state" / "kavro_server.pid").exists()
