"""kavro-eventd against the real simulator: what it tells in each state
(member offline, a rebuild after a replace, a failed DG, the daemon stopped
and started, the log pruned), the journal lines with their priorities, the
variables the hooks get, refused and slow hooks, mail through msmtp into a
real SMTP server on loopback, configuration errors, signals, and a kill -9
loop in which no event is lost."""

import json
import os
import pathlib
import random
import re
import shutil
import signal
import socket
import subprocess
import time

import pytest

from kvenv import BUILD, KAVRO_SERVER, listening_port, run

EVENTD = BUILD / "kavro-eventd"
HOST = socket.gethostname()
NQN = "nqn.2023-04.com.vantrel:nvm-subsys-sn-KSIM{:06d}"
FAST = ("--time-scale", "1000000")  # every initialisation or rebuild done by the next call

RECORDER = """#!/usr/bin/python3
import json, os
with open({out!r}, "a") as f:
    f.write(json.dumps(dict(os.environ)) + "\\n")
"""


def wait_for(predicate, timeout=20, what="the outcome"):
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out waiting for {what}")
        time.sleep(0.05)


class Daemon:
    """A kavro_server on a port of its own, restartable on that port with its
    state kept (the client is pointed at one port for good)."""

    def __init__(self, workdir, *extra):
        self.workdir = pathlib.Path(workdir)
        self.state_dir = self.workdir / "state"
        self.extra = extra
        self.port = 0
        self.proc = None
        self.starts = 0
        self.start()

    def start(self):
        self.workdir.mkdir(parents=True, exist_ok=True)
        log_path = self.workdir / f"server{self.starts}.log"
        self.starts += 1
        with open(log_path, "w") as log:
            self.proc = subprocess.Popen(
                [str(KAVRO_SERVER), "--port", str(self.port), "--state-dir", str(self.state_dir),
                 *self.extra], stdout=log, stderr=subprocess.STDOUT)
        self.port = listening_port(self.proc, log_path)

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            self.proc.wait(timeout=10)

    def kv(self, *args):
        r = run(list(args), self.state_dir, port=self.port)
        assert r.code == 0, r
        return r

    def event_ids(self):
        return [e["Id"] for e in self.kv("list", "event", "--start-time", "1970-01-01 00:00:00",
                                         "--format", "json").json()["Result"]]


@pytest.fixture
def daemon_factory(tmp_path):
    started = []

    def make(*extra):
        d = Daemon(tmp_path / f"daemon{len(started)}", *extra)
        started.append(d)
        return d

    yield make
    for d in started:
        d.stop()


@pytest.fixture
def raid5(daemon_factory):
    """PD0-PD3, DG0 a RAID5 of PD0-PD2 (OPTIMAL), PD3 free."""
    d = daemon_factory(*FAST)
    d.kv("create", "pd", "-q", *[NQN.format(i) for i in range(4)])
    d.kv("create", "dg", "-q", "RAID5", "0-2")
    return d


class Eventd:
    """kavro-eventd with a configuration, a hook directory holding one hook
    that records its environment, and a state directory of its own."""

    def __init__(self, tmp, daemon, **config):
        self.tmp = pathlib.Path(tmp)
        self.daemon = daemon
        self.hook_dir = self.tmp / "hooks"
        self.hook_dir.mkdir(parents=True)
        self.hook_dir.chmod(0o755)
        self.records_path = self.tmp / "hook.jsonl"
        self.add_hook("50-record", RECORDER.format(out=str(self.records_path)))
        self.conf_path = self.tmp / "eventd.conf"
        self.config = {"interval": "1", "hook_dir": str(self.hook_dir),
                       "state_dir": str(self.tmp / "state"), **config}
        self.write_config()
        self.proc = None
        self.runs = 0

    def add_hook(self, name, text, mode=0o755):
        path = self.hook_dir / name
        path.write_text(text)
        path.chmod(mode)
        return path

    def write_config(self, text=None):
        if text is None:
            text = "".join(f"{k} = {v}\n" for k, v in self.config.items())
        self.conf_path.write_text(text)
        self.conf_path.chmod(0o644)

    def argv(self, *args):
        return [str(EVENTD), "--config", str(self.conf_path), "--daemon-port",
                str(self.daemon.port), *args]

    def env(self):
        return dict(os.environ, KAVRO_HOST_ROOT=str(self.daemon.state_dir))

    def oneshot(self, *args):
        return subprocess.run(self.argv("--oneshot", *args), capture_output=True, text=True,
                              env=self.env(), timeout=60, stdin=subprocess.DEVNULL)

    def start(self, *args):
        self.log_path = self.tmp / f"eventd{self.runs}.log"
        self.runs += 1
        with open(self.log_path, "w") as log:
            self.proc = subprocess.Popen(self.argv(*args), stdout=subprocess.DEVNULL, stderr=log,
                                         env=self.env(), stdin=subprocess.DEVNULL)
        return self.proc

    def journal(self):
        return self.log_path.read_text()

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
            return self.proc.wait(timeout=20)
        return self.proc.returncode if self.proc else None

    def records(self, cls=None):
        if not self.records_path.exists():
            return []
        recs = [json.loads(l) for l in self.records_path.read_text().splitlines() if l]
        return [r for r in recs if cls is None or r["KAVRO_EVENT_CLASS"] == cls]

    def told(self):
        """What the recording hook got, as short tuples."""
        out = []
        for r in self.records():
            cls = r["KAVRO_EVENT_CLASS"]
            if cls == "event":
                out.append((cls, r["KAVRO_EVENT_SEVERITY"], r["KAVRO_EVENT_MESSAGE"]))
            elif cls in ("dg-state", "pd-state"):
                out.append((cls, r["KAVRO_EVENT_SEVERITY"], r["KAVRO_PREVIOUS_STATE"],
                            r["KAVRO_STATE"]))
            else:
                out.append((cls, r["KAVRO_EVENT_SEVERITY"]))
        return out


@pytest.fixture
def eventd_factory(tmp_path):
    made = []

    def make(daemon, **config):
        e = Eventd(tmp_path / f"eventd{len(made)}", daemon, **config)
        made.append(e)
        return e

    yield make
    for e in made:
        if e.proc and e.proc.poll() is None:
            e.proc.kill()
            e.proc.wait()


def states_and_daemon(told):
    return [t for t in told if t[0] != "event"]


def test_first_start_tells_bad_states_once_without_replaying_the_log(raid5, eventd_factory):
    raid5.kv("edit", "pd", "1", "marker", "offline")
    ev = eventd_factory(raid5)
    first = ev.oneshot()
    assert first.returncode == 0, first.stderr
    assert first.stderr == ("<3>dg-state DG0: ERROR: DG0 is DEGRADED\n"
                            "<4>pd-state PD1: WARNING: PD1 is OFFLINE\n")
    assert ev.told() == [("dg-state", "ERROR", "", "DEGRADED"),
                         ("pd-state", "WARNING", "", "OFFLINE")]
    dg = ev.records("dg-state")[0]
    kavro_vars = {k: v for k, v in dg.items() if k.startswith("KAVRO_") and k != "KAVRO_HOST_ROOT"}
    assert kavro_vars == {
        "KAVRO_EVENT_CLASS": "dg-state", "KAVRO_EVENT_SEVERITY": "ERROR",
        "KAVRO_EVENT_MESSAGE": "DG0 is DEGRADED", "KAVRO_EVENT_TIME": dg["KAVRO_EVENT_TIME"],
        "KAVRO_DG_ID": "0", "KAVRO_STATE": "DEGRADED", "KAVRO_PREVIOUS_STATE": "",
        "KAVRO_HOSTNAME": HOST}
    assert abs(int(dg["KAVRO_EVENT_TIME"]) - time.time()) < 60
    # Hooks get a clean environment: nothing of kavro-eventd's own.
    assert "KAVRO_HOST_ROOT" not in dg and dg["PATH"].startswith("/usr/local/sbin:")

    # A quiet poll tells nothing, and the state file is left as it was.
    state_file = ev.tmp / "state/state.json"
    mtime = state_file.stat().st_mtime_ns
    assert stat_mode(state_file) == 0o600 and stat_mode(ev.tmp / "state") == 0o700
    quiet = ev.oneshot()
    assert (quiet.returncode, quiet.stderr) == (0, "")
    assert len(ev.records()) == 2
    assert state_file.stat().st_mtime_ns == mtime


def test_a_poll_asks_the_daemon_only_for_what_it_compares(daemon_factory, eventd_factory,
                                                          tmp_path):
    calls = tmp_path / "calls.jsonl"
    daemon = daemon_factory(*FAST, "--record", str(calls))
    daemon.kv("create", "pd", "-q", *[NQN.format(i) for i in range(3)])
    calls.unlink()
    ev = eventd_factory(daemon)
    poll = ev.oneshot()
    assert (poll.returncode, poll.stderr) == (0, "")
    methods = [json.loads(l)["method"] for l in calls.read_text().splitlines()]
    # The PDs, the DGs and the log: no SMART log per PD, no VDs, no check.
    assert [m for m in methods if m != "Ping"] == ["PhysicalDriveList", "DriveGroupList",
                                                   "EventList"]


def stat_mode(path):
    return path.stat().st_mode & 0o777


def test_member_offline_rebuild_after_replace_and_failed_dg(daemon_factory, eventd_factory):
    # Slow enough to see the rebuild under way: 960 GB at 10x take some seconds.
    d = daemon_factory("--time-scale", "10")
    d.kv("create", "pd", "-q", *[NQN.format(i) for i in range(4)])
    d.kv("create", "dg", "-q", "-f", "RAID5", "0-2")
    ev = eventd_factory(d)
    ev.start()
    wait_for(lambda: (ev.tmp / "state/state.json").exists(), what="the first poll")
    assert ev.records() == []

    d.kv("edit", "pd", "1", "marker", "offline")
    wait_for(lambda: len(states_and_daemon(ev.told())) >= 2, what="the offline member")
    d.kv("replace", "pd", "1", "/dev/nvme3n1")
    wait_for(lambda: ("pd-state", "INFO", "REBUILD (in-progress)", "ONLINE") in ev.told(),
             timeout=120, what="the end of the rebuild")
    wait_for(lambda: ("dg-state", "INFO", "RECOVERY", "OPTIMAL") in ev.told(), what="OPTIMAL")
    d.kv("edit", "pd", "0", "marker", "offline")
    d.kv("edit", "pd", "2", "marker", "offline")
    wait_for(lambda: any(t[-1] == "FAILED" for t in ev.told()), what="the failed DG")
    time.sleep(2)  # a few quiet polls more: nothing is told twice
    assert ev.stop() == 0

    told = ev.told()
    assert states_and_daemon(told) == [
        ("dg-state", "ERROR", "OPTIMAL", "DEGRADED"),
        ("pd-state", "WARNING", "ONLINE", "OFFLINE"),
        ("dg-state", "WARNING", "DEGRADED", "RECOVERY"),
        ("pd-state", "INFO", "OFFLINE", "REBUILD (in-progress)"),
        ("dg-state", "INFO", "RECOVERY", "OPTIMAL"),
        ("pd-state", "INFO", "REBUILD (in-progress)", "ONLINE"),
        ("dg-state", "CRITICAL", "OPTIMAL", "FAILED"),
        ("pd-state", "WARNING", "ONLINE", "OFFLINE"),
        ("pd-state", "WARNING", "ONLINE", "OFFLINE"),
    ]
    # Every event of the log since the start, once each and in log order.
    events = [r for r in ev.records("event")]
    log = d.kv("list", "event", "--start-time", "1970-01-01 00:00:00", "--format",
               "json").json()["Result"]
    new_ids = [e["Id"] for e in log if e["Id"] > min(int(r["KAVRO_EVENT_ID"]) for r in events) - 1]
    assert [int(r["KAVRO_EVENT_ID"]) for r in events] == new_ids
    texts = [r["KAVRO_EVENT_MESSAGE"] for r in events]
    assert f"PD1 ({NQN.format(1)}) of DG0 marked offline" in texts
    assert "DG0 has failed" in texts
    # The journal has one line per notification with its priority prefix.
    journal = ev.journal()
    assert "<2>dg-state DG0: CRITICAL: DG0 is FAILED (was OPTIMAL)\n" in journal
    assert "<2>event " in journal and ": CRITICAL: DG0 has failed\n" in journal
    assert len(re.findall(r"^<\d>(event|dg-state|pd-state) ", journal, re.M)) == len(told)


def test_daemon_down_and_up_and_a_pruned_log_after_restart(raid5, eventd_factory):
    ev = eventd_factory(raid5, down_after="3")
    ev.start()
    wait_for(lambda: (ev.tmp / "state/state.json").exists(), what="the first poll")
    raid5.kv("delete", "event", "-e", "0")  # IDs start again from 1 at the next start
    raid5.stop()
    wait_for(lambda: ev.records("daemon-down"), what="daemon-down")
    down = ev.records("daemon-down")[0]
    assert down["KAVRO_EVENT_SEVERITY"] == "CRITICAL"
    assert down["KAVRO_EVENT_MESSAGE"] == (
        "the daemon has not answered 3 polls in a row: KAVRO service is not running")
    time.sleep(2)
    raid5.start()
    wait_for(lambda: ev.records("daemon-up"), what="daemon-up")
    # The restarted daemon's start event has ID 1 again: it is new, and told.
    wait_for(lambda: ev.records("event"), what="the start event")
    raid5.kv("edit", "pd", "3", "hotspare", "global")
    wait_for(lambda: len(ev.records("event")) >= 2, what="the hot-spare event")
    time.sleep(2)
    assert ev.stop() == 0
    told = [t[0] for t in ev.told()]
    assert told[:2] == ["daemon-down", "daemon-up"] and told[-1] == "pd-state"
    assert told.count("daemon-down") == 1 and told.count("daemon-up") == 1
    # The log holds only what the restarted daemon wrote: all of it is new.
    assert [int(r["KAVRO_EVENT_ID"]) for r in ev.records("event")] == raid5.event_ids()
    assert raid5.event_ids()[0] == 1
    assert ev.records("event")[0]["KAVRO_EVENT_MESSAGE"].startswith("KAVRO service ")
    assert ev.told()[-1] == ("pd-state", "INFO", "UNCONFIGURED_GOOD", "HOTSPARE")
    journal = ev.journal()
    assert "<2>daemon-down: CRITICAL: the daemon has not answered 3 polls in a row" in journal
    assert "<6>daemon-up: INFO: the daemon answers again\n" in journal


def test_kill_9_loses_no_event(raid5, eventd_factory):
    ev = eventd_factory(raid5)
    ev.start()
    wait_for(lambda: (ev.tmp / "state/state.json").exists(), what="the first poll")
    first_id = raid5.event_ids()[-1] + 1
    rng = random.Random(29)
    kills = 0
    for i in range(25):
        # Each toggle of the locate LED is one event.
        raid5.kv("edit", "pd", str(i % 4), "locating", "start" if i % 8 < 4 else "stop")
        time.sleep(rng.uniform(0, 0.6))
        if rng.random() < 0.6:
            ev.proc.kill()
            ev.proc.wait()
            kills += 1
            ev.start()
    ids = [i for i in raid5.event_ids() if i >= first_id]
    assert len(ids) == 25
    told = lambda: [int(r["KAVRO_EVENT_ID"]) for r in ev.records("event")]
    wait_for(lambda: set(ids) <= set(told()), what="every event")
    assert ev.stop() == 0
    counts = {i: told().count(i) for i in ids}
    repeats = sum(c - 1 for c in counts.values())
    print(f"{kills} kills, {repeats} repeated notifications")
    assert set(told()) == set(ids)
    # Only the notifications of a poll cut short are told again: a few events
    # at most each time (a state never saved would repeat hundreds).
    assert repeats <= kills * 3


def test_refused_hooks_are_never_run(raid5, eventd_factory, tmp_path):
    ev = eventd_factory(raid5)
    marker = tmp_path / "ran"
    body = f"#!/bin/sh\necho $0 >> {marker}\n"
    ev.add_hook("10-group-writable", body, 0o775)
    ev.add_hook("20-other-writable", body, 0o757)
    foreign = ev.add_hook("30-foreign", body)
    os.chown(foreign, 65534, 65534)
    (ev.hook_dir / "40-link").symlink_to(ev.hook_dir / "50-record")
    ev.add_hook("60-not-executable", body, 0o644)
    ev.add_hook("70-backup~", body)
    ev.add_hook("80-ok", body)
    r = ev.oneshot("--test")
    assert r.returncode == 0, r.stderr
    d = ev.hook_dir
    assert [l for l in r.stderr.splitlines() if ": refused, " in l] == [
        f"<3>hook {d}/10-group-writable: refused, it is writable by its group",
        f"<3>hook {d}/20-other-writable: refused, it is writable by others",
        f"<3>hook {d}/30-foreign: refused, it is not owned by root (uid 65534)",
        f"<3>hook {d}/40-link: refused, it is a symbolic link (copy the hook instead)",
    ]
    assert marker.read_text().splitlines() == [f"{d}/80-ok"]
    assert len(ev.records("test")) == 1

    # A running program tells each refusal once, not at every notification.
    ev.start()
    wait_for(lambda: (ev.tmp / "state/state.json").exists(), what="the first poll")
    raid5.kv("edit", "pd", "1", "marker", "offline")
    wait_for(lambda: len(ev.records()) >= 5, what="the notifications")
    assert ev.stop() == 0
    assert ev.journal().count(": refused, ") == 4
    assert len(marker.read_text().splitlines()) == len(ev.records())

    # A directory others can write: no hook at all.
    d.chmod(0o757)
    records = len(ev.records())
    r = ev.oneshot("--test")
    assert r.returncode == 0
    assert f"<3>hook {d}: refused, the directory is writable by others; no hook runs\n" in r.stderr
    assert len(ev.records()) == records


def test_test_notification_and_hook_time_limit(raid5, eventd_factory, tmp_path):
    ev = eventd_factory(raid5, hook_timeout="1")
    ev.add_hook("10-slow", f"#!/bin/sh\necho started\nsleep 60\necho never >> {tmp_path}/x\n")
    ev.add_hook("20-fails", "#!/bin/sh\necho 'no route' >&2\nexit 3\n")
    start = time.monotonic()
    r = ev.oneshot("--test")
    took = time.monotonic() - start
    assert r.returncode == 1
    d = ev.hook_dir
    assert r.stderr == (
        f"<6>test: INFO: test notification from kavro-eventd on {HOST}\n"
        "<6>hook 10-slow: started\n"
        f"<3>hook {d}/10-slow failed for test: INFO: test notification from kavro-eventd on "
        f"{HOST}: timed out after 1 s, killed\n"
        "<6>hook 20-fails: no route\n"
        f"<3>hook {d}/20-fails failed for test: INFO: test notification from kavro-eventd on "
        f"{HOST}: exit status 3\n"
        "<4>no mail_to in the configuration: no test mail\n")
    assert took < 10
    # The slow hook's own process group went with it.
    assert not (tmp_path / "x").exists()
    rec = ev.records("test")
    assert len(rec) == 1 and rec[0]["KAVRO_EVENT_SEVERITY"] == "INFO"
    assert "KAVRO_EVENT_ID" not in rec[0] and "KAVRO_STATE" not in rec[0]
    # --test --oneshot reads nothing of the daemon and keeps no state.
    assert not (ev.tmp / "state").exists()


# Bad configuration lines: the text, and the message after "FILE:".
BAD_CONFIGS = [
    ("intervall = 5\n", "1: unknown key \"intervall\""),
    ("# fine\n\ninterval = 0\n", "3: interval: \"0\" is not a whole number from 1 to 86400"),
    ("interval = 5s\n", "1: interval: \"5s\" is not a whole number from 1 to 86400"),
    ("down_after = -1\n", "1: down_after: \"-1\" is not a whole number from 1 to 1000"),
    ("hook_timeout = 3601\n", "1: hook_timeout: \"3601\" is not a whole number from 1 to 3600"),
    ("hook_dir = etc/hooks\n", "1: hook_dir: \"etc/hooks\" is not an absolute path"),
    ("mail_to = root\nmail_to = admin\n", "2: mail_to: given again (first on line 1)"),
    ("mail_to = root, a b@c\n", None),
    ("mail_to = root>\n", "1: mail_to: \"root>\" is not a mail address"),
    ("mail_command = sendmail -t\n",
     "1: mail_command: \"sendmail\" is not an absolute path (the command runs without a shell "
     "or PATH)"),
    ("mail_min_severity = error\n", None),
    ("mail_min_severity = severe\n",
     "1: mail_min_severity: \"severe\" is not INFO, WARNING, ERROR, CRITICAL or FATAL"),
    ("interval 30\n", "1: \"interval 30\" is not a key = value line"),
]


@pytest.mark.parametrize("text,error", BAD_CONFIGS, ids=[c[0].strip() for c in BAD_CONFIGS])
def test_configuration_lines(raid5, eventd_factory, text, error):
    ev = eventd_factory(raid5)
    ev.write_config(text)
    r = subprocess.run(ev.argv("--test", "--oneshot"), capture_output=True, text=True,
                       env=ev.env(), timeout=30)
    if error is None:
        assert ev.oneshot().returncode == 0, r.stderr
    else:
        assert (r.returncode, r.stderr) == (1, f"<2>{ev.conf_path}:{error}\n")
        # Without --test the program does not start either.
        assert ev.oneshot().returncode == 1


def test_configuration_files_it_refuses(raid5, eventd_factory, tmp_path):
    ev = eventd_factory(raid5)
    missing = tmp_path / "missing.conf"
    cases = [(missing, f"<2>cannot read {missing}: no such file or directory\n"),
             (tmp_path, f"<2>{tmp_path} is not a regular file\n")]
    ev.conf_path.chmod(0o664)
    cases.append((ev.conf_path, f"<2>{ev.conf_path} is writable by its group or by others\n"))
    foreign = tmp_path / "foreign.conf"
    foreign.write_text("interval = 5\n")
    os.chown(foreign, 65534, 65534)
    cases.append((foreign, f"<2>{foreign} belongs to uid 65534, not to this process's user\n"))
    for path, message in cases:
        r = subprocess.run([str(EVENTD), "--config", str(path), "--test", "--oneshot"],
                           capture_output=True, text=True, env=ev.env(), timeout=30)
        assert (r.returncode, r.stderr) == (1, message), path


def test_default_configuration_missing_means_defaults(raid5, tmp_path):
    # With the host root at a tree without /etc/kavro/eventd.conf, the default
    # hook and state directories are used, under that root.
    root = tmp_path / "root"
    (root / "etc/kavro/eventd.d").mkdir(parents=True)
    r = subprocess.run([str(EVENTD), "--test", "--oneshot"], capture_output=True, text=True,
                       env=dict(os.environ, KAVRO_HOST_ROOT=str(root)), timeout=30)
    assert r.returncode == 0, r.stderr
    assert r.stderr.startswith(f"<6>test: INFO: test notification from kavro-eventd on {HOST}\n")


def test_command_line_errors():
    for args, message in [(["--bogus"], "unknown argument \"--bogus\""),
                          (["--daemon-port", "0"],
                           "invalid --daemon-port \"0\": a port from 1 to 65535"),
                          (["--config"], "--config needs a value")]:
        r = subprocess.run([str(EVENTD), *args], capture_output=True, text=True, timeout=30)
        assert r.returncode == 2
        assert r.stderr.startswith(f"kavro-eventd: {message}\nUsage: kavro-eventd ")
    r = subprocess.run([str(EVENTD), "--help"], capture_output=True, text=True, timeout=30)
    assert r.returncode == 0 and r.stdout.startswith("Usage: kavro-eventd [--config FILE]")


def test_sighup_rereads_the_configuration_and_sigterm_stops(raid5, eventd_factory, tmp_path):
    ev = eventd_factory(raid5)
    ev.start()
    wait_for(lambda: (ev.tmp / "state/state.json").exists(), what="the first poll")
    other = tmp_path / "other-hooks"
    other.mkdir()
    other.chmod(0o755)
    other_out = tmp_path / "other.jsonl"
    (other / "10-record").write_text(RECORDER.format(out=str(other_out)))
    (other / "10-record").chmod(0o755)
    ev.config["hook_dir"] = str(other)
    ev.write_config()
    ev.proc.send_signal(signal.SIGHUP)
    wait_for(lambda: "configuration re-read" in ev.journal(), what="the re-read")
    raid5.kv("edit", "pd", "1", "marker", "offline")
    wait_for(lambda: other_out.exists() and len(other_out.read_text().splitlines()) >= 4,
             what="the hook of the new directory")
    assert ev.records() == []
    # A broken configuration on SIGHUP: the old one stays.
    ev.write_config("interval = never\n")
    ev.proc.send_signal(signal.SIGHUP)
    wait_for(lambda: "the configuration stays as it was" in ev.journal(), what="the refusal")
    assert f"<3>{ev.conf_path}:1: interval: \"never\" is not a whole number from 1 to 86400; " \
           "the configuration stays as it was\n" in ev.journal()
    assert ev.proc.poll() is None
    start = time.monotonic()
    assert ev.stop() == 0
    assert time.monotonic() - start < 5


class Smtp:
    """A real SMTP server on loopback (aiosmtpd) that keeps what it receives."""

    def __init__(self):
        from aiosmtpd.controller import Controller  # python3-aiosmtpd

        self.messages = []
        outer = self

        class Handler:
            async def handle_DATA(self, server, session, envelope):
                outer.messages.append(envelope)
                return "250 OK"

        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.controller = Controller(Handler(), hostname="127.0.0.1", port=self.port)
        self.controller.start()

    def command(self):
        return f"{MSMTP} --host=127.0.0.1 --port={self.port} --from=kavro-eventd@localhost -t"

    def subjects(self):
        import email

        return [email.message_from_bytes(m.content)["Subject"] for m in self.messages]

    def stop(self):
        self.controller.stop()


MSMTP = shutil.which("msmtp") or "/usr/bin/msmtp"
needs_mail = pytest.mark.skipif(
    not os.path.exists(MSMTP), reason="msmtp is not installed (scripts/setup.sh test)")


@pytest.fixture
def smtp():
    pytest.importorskip("aiosmtpd")
    s = Smtp()
    yield s
    s.stop()


@needs_mail
def test_mail_through_msmtp_test_degraded_and_rate_limit(raid5, eventd_factory, smtp):
    ev = eventd_factory(raid5, mail_to="root@localhost", mail_command=smtp.command(),
                        notify_interval="4")
    r = ev.oneshot("--test")
    assert r.returncode == 0, r.stderr
    assert smtp.subjects() == [
        f"kavro-eventd {HOST}: test test: INFO test notification from kavro-eventd on {HOST}"]
    assert smtp.messages[0].rcpt_tos == ["root@localhost"]
    assert "<6>mail of test test sent to root@localhost\n" in r.stderr

    ev.start()
    wait_for(lambda: (ev.tmp / "state/state.json").exists(), what="the first poll")
    raid5.kv("edit", "pd", "1", "marker", "offline")
    wait_for(lambda: len(smtp.messages) >= 5, what="the mails of the offline member")
    # One mail per class and component: the DG's, the PD's and the two events'.
    subjects = smtp.subjects()[1:]
    assert sorted(subjects) == sorted([
        f"kavro-eventd {HOST}: dg-state DG0: ERROR DG0 is DEGRADED (was OPTIMAL)",
        f"kavro-eventd {HOST}: pd-state PD1: WARNING PD1 is OFFLINE (was ONLINE)",
        f"kavro-eventd {HOST}: event PD1: WARNING PD1 ({NQN.format(1)}) of DG0 marked offline",
        f"kavro-eventd {HOST}: event DG0: WARNING DG0 is DEGRADED",
    ])
    body = next(m.content.decode() for m in smtp.messages
                if b"Subject: kavro-eventd " + HOST.encode() + b": dg-state" in m.content)
    assert "\r\ndg-state on " + HOST + ": DG0\r\n" in body.replace("\n", "\r\n").replace(
        "\r\r\n", "\r\n")
    assert "Auto-Submitted: auto-generated" in body
    # Back online within the interval: what followed each mail comes in one
    # more mail of that kind once the interval has passed, the newest in
    # the subject and the rest counted.
    raid5.kv("edit", "pd", "1", "marker", "online")
    wait_for(lambda: len(smtp.messages) >= 9, timeout=30, what="the sequels")
    assert sorted(smtp.subjects()[5:]) == sorted([
        f"kavro-eventd {HOST}: dg-state DG0: INFO DG0 is OPTIMAL (was DEGRADED)",
        f"kavro-eventd {HOST}: pd-state PD1: INFO PD1 is ONLINE (was OFFLINE)",
        f"kavro-eventd {HOST}: event DG0: INFO DG0 is optimal again (+3 more)",
        f"kavro-eventd {HOST}: event PD1: INFO Rebuild of PD1 ({NQN.format(1)}) in DG0 "
        "completed (+2 more)",
    ])
    sequel = next(m.content.decode() for m in smtp.messages
                  if "event DG0: INFO DG0 is optimal again" in m.content.decode())
    assert "Before it, since the last mail of this kind (3 held back):" in sequel
    time.sleep(2)
    assert ev.stop() == 0
    journal = ev.journal()
    assert "<6>mail of dg-state DG0 sent to root@localhost\n" in journal


@needs_mail
def test_mail_command_failure_is_told_and_retried(raid5, eventd_factory, smtp, tmp_path):
    ev = eventd_factory(raid5, mail_to="root", mail_command="/bin/false")
    raid5.kv("edit", "pd", "1", "marker", "offline")
    r = ev.oneshot()
    assert r.returncode == 0
    assert "<3>mail of dg-state DG0 to root failed: exit status 1\n" in r.stderr
    # Held, and sent once the command works.
    ev.config["mail_command"] = smtp.command()
    ev.write_config()
    r = ev.oneshot()
    assert "<6>mail of dg-state DG0 sent to root\n" in r.stderr
    assert f"kavro-eventd {HOST}: dg-state DG0: ERROR DG0 is DEGRADED" in smtp.subjects()


class Webhook:
    """An HTTP server on loopback that keeps the bodies posted to it."""

    def __init__(self):
        import http.server
        import threading

        self.bodies = []
        outer = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                length = int(self.headers["Content-Length"])
                outer.bodies.append((self.headers["Content-Type"], self.rfile.read(length)))
                self.send_response(204)
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_port}/kavro"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def stop(self):
        self.server.shutdown()


@needs_mail
def test_example_hooks_work_as_shipped(raid5, eventd_factory, smtp, tmp_path):
    """The three examples, copied with their settings pointed at this test's
    mail server, web server and log file."""
    examples = pathlib.Path(__file__).resolve().parents[2] / "packaging/eventd/examples"
    ev = eventd_factory(raid5)
    web = Webhook()
    log = tmp_path / "kavro-events.log"
    try:
        for name, old, new in [
                ("10-mail", "/usr/sbin/sendmail -t", smtp.command()),
                ("20-webhook", "https://hooks.example.invalid/kavro", web.url),
                ("30-log", "/var/log/kavro-events.log", str(log))]:
            text = (examples / name).read_text()
            assert old in text
            ev.add_hook(name, text.replace(old, new))
        assert ev.oneshot().returncode == 0  # the first start: the log as it is
        raid5.kv("edit", "pd", "1", "marker", "offline")
        r = ev.oneshot()
        assert r.returncode == 0 and "failed" not in r.stderr, r.stderr
    finally:
        web.stop()
    # Four notifications: two events, the DG's and the PD's change.
    assert len(smtp.messages) == 4
    assert f"kavro-eventd {HOST}: dg-state ERROR" in smtp.subjects()
    posted = [json.loads(body) for _, body in web.bodies]
    assert {t for t, _ in web.bodies} == {"application/json"}
    dg = next(p for p in posted if p["class"] == "dg-state")
    assert dg == {"host": HOST, "class": "dg-state", "severity": "ERROR", "time": dg["time"],
                  "message": "DG0 is DEGRADED (was OPTIMAL)", "event_id": "", "dg_id": "0",
                  "pd_id": "", "state": "DEGRADED", "previous_state": "OPTIMAL"}
    assert len(posted) == 4  # all WARNING or worse
    lines = log.read_text().splitlines()
    assert len(lines) == 4
    assert re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ " + re.escape(HOST) +
                        r" pd-state WARNING id=- dg=- pd=1 state=OFFLINE previous=ONLINE "
                        r"PD1 is OFFLINE \(was ONLINE\)", lines[-1]), lines[-1]
