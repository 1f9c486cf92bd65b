"""list event and delete event against the simulator: the window and severity
sent, lines built from a fixture catalogue in the local time zone (with and
without daylight saving), sorting, JSON, --output, catalogue failures and the
pruning requests."""

import datetime
import json
import os
import resource
import shutil
import signal
import stat
import subprocess
import time
import zoneinfo

import pytest

from kvenv import KAVROCTL, Simulator, linux_only, owner_only, requests, run

LIST_FAILED = "List event failed: "

CATALOGUE = {
    "PD_FAILED": {"code": 1005, "severity": "ERROR",
                  "messages": {"1": "PD${pd_id} failed",
                               "2": "PD${pd_id} (${guid}) marked bad by ${who}"}},
    "ODD": {"code": 7, "severity": "INFO",
            "messages": {"1": "a ${x${y} b ${} c ${v} d"}},
}

# In reply (ID) order; epochs out of order on purpose. 1679792400 is the
# moment Berlin's clocks went forward in 2023.
EVENTS = [
    {"id": 1, "epoch": 1679792400, "severity": 30, "message_version": 2, "event_type": 1005,
     "event_keys": {"pd_id": "3", "guid": "nqn.a<&>", "who": "${pd_id}"}},
    {"id": 2, "epoch": 1679792399, "severity": 10, "message_version": 1, "event_type": 7,
     "event_keys": {"x${y": "X", "": "E", "v": "V"}},
    {"id": 3, "epoch": 1679792399, "severity": 50, "message_version": 1, "event_type": 0,
     "event_keys": {"detail": "free ${pd_id} text", "pd_id": "9"}},
    {"id": 4, "epoch": 1698796800, "severity": 25, "message_version": 1, "event_type": 4242,
     "event_keys": {}},
    {"id": 5, "epoch": 1698796800, "severity": 40, "message_version": 9, "event_type": 1005,
     "event_keys": {"pd_id": "1"}},
]
WINDOW = ["--start-time", "2023-01-01 00:00:00", "--end-time", "2023-12-31 00:00:00"]

TEXTS = {  # the text after "[time][severity] " by ID
    1: "PD3 (nqn.a<&>) marked bad by ${pd_id}",
    2: "a X b E c V d",
    3: "free ${pd_id} text",
    4: "",
    5: "",
}
NAMES = {10: "INFO", 20: "WARNING", 30: "ERROR", 40: "CRITICAL", 50: "FATAL"}
SORTED_IDS = [2, 3, 1, 4, 5]


def local_text(epoch, zone):
    t = datetime.datetime.fromtimestamp(epoch, zoneinfo.ZoneInfo(zone))
    return t.strftime("%Y-%m-%d %H:%M:%S %z %Z")


def line(event, zone):
    name = NAMES.get(event["severity"], "UNKNOWN")
    return f"[{local_text(event['epoch'], zone)}][{name}] {TEXTS[event['id']]}"


@pytest.fixture
def catalogue_root(host_root):
    path = host_root / "opt/vantrel/l10n"
    path.mkdir(parents=True)
    (path / "en-us.json").write_text(json.dumps(CATALOGUE))
    return host_root


@pytest.fixture
def esim(tmp_path):
    """A simulator whose log holds EVENTS (and its own start-up events of now)."""
    state = tmp_path / "esim" / "state"
    state.mkdir(parents=True)
    (state / "events.jsonl").write_text("".join(json.dumps(e) + "\n" for e in EVENTS))
    s = Simulator(tmp_path / "esim")
    yield s
    s.stop()


def kv(sim, root, *args, tz="Europe/Berlin", fmt=None, stdin=None, timeout=30):
    extra = ["--format", fmt] if fmt else []
    return run([*args, "--daemon-port", str(sim.port), *extra], root, env={"TZ": tz}, stdin=stdin,
               timeout=timeout)


@linux_only("the Windows runtime reads POSIX TZ strings, not zone names, and DST by US rules")
@pytest.mark.parametrize("zone", ["Europe/Berlin", "Asia/Shanghai", "America/St_Johns"])
def test_lines_sorted_filled_and_in_local_time(esim, catalogue_root, zone):
    r = kv(esim, catalogue_root, "list", "event", *WINDOW, tz=zone)
    assert (r.code, r.err) == (0, "List event successfully.\n"), r
    by_id = {e["id"]: e for e in EVENTS}
    assert r.out == "".join(line(by_id[i], zone) + "\n" for i in SORTED_IDS)
    if zone == "Europe/Berlin":  # the second before and the second of the change
        assert r.out.startswith("[2023-03-26 01:59:59 +0100 CET][INFO] a X b E c V d\n"
                                "[2023-03-26 01:59:59 +0100 CET][FATAL] free ${pd_id} text\n"
                                "[2023-03-26 03:00:00 +0200 CEST][ERROR] PD3")
    assert requests(esim, "EventList") == [
        {"starttime": "1672531200", "endtime": "1703980800", "severity": "EVS_ALL"}]


@linux_only("the Windows runtime reads POSIX TZ strings, not zone names, and DST by US rules")
def test_json_record(esim, catalogue_root):
    r = kv(esim, catalogue_root, "list", "ev", *WINDOW, fmt="json")
    assert (r.code, r.err) == (0, "List event successfully.\n"), r
    by_id = {e["id"]: e for e in EVENTS}
    assert r.json() == {"ErrorCode": 0, "ErrorMessage": "", "Result": [
        {"Id": i, "Epoch": by_id[i]["epoch"], "Severity": NAMES.get(by_id[i]["severity"], "UNKNOWN"),
         "MessageVersion": by_id[i]["message_version"], "EventType": by_id[i]["event_type"],
         "Message": line(by_id[i], "Europe/Berlin")} for i in SORTED_IDS]}
    # Four-blank indentation and HTML-safe escapes, as every record.
    assert '\n        {\n            "Id": 2,\n' in r.out
    assert "nqn.a\\u003c\\u0026\\u003e" in r.out


@pytest.mark.parametrize("fmt, out, err", [
    (None, "", "List event successfully.\nNo events can be listed\n"),
    ("json", '{\n    "ErrorCode": 0,\n    "ErrorMessage": "",\n    "Result": []\n}\n',
     "List event successfully.\n"),
])
def test_empty_window(esim, catalogue_root, fmt, out, err):
    r = kv(esim, catalogue_root, "list", "event", "--start-time", "2000-01-01 00:00:00",
           "--end-time", "2000-01-02 00:00:00", fmt=fmt)
    assert (r.code, r.out, r.err) == (0, out, err)


def test_default_window_is_the_last_calendar_year(esim, catalogue_root):
    before = int(time.time())
    r = kv(esim, catalogue_root, "list", "event", "ignored-argument", tz="Europe/Berlin")
    after = int(time.time())
    assert r.code == 0, r
    [req] = requests(esim, "EventList")
    end = int(req["endtime"])
    assert before <= end <= after
    now = datetime.datetime.fromtimestamp(end, zoneinfo.ZoneInfo("Europe/Berlin"))
    year_ago = now.replace(year=now.year - 1) if not (now.month == 2 and now.day == 29) \
        else now.replace(year=now.year - 1, month=3, day=1)
    assert int(req["starttime"]) == int(year_ago.timestamp())
    assert req["severity"] == "EVS_ALL"
    # Only the simulator's own start-up events of today are in the window.
    assert r.out and all(l.startswith("[" + now.strftime("%Y-")) for l in r.out.splitlines())


@pytest.mark.parametrize("word, sent", [
    ("WARN", "EVS_WARN"), ("warn", "EVS_WARN"), ("Warning", "EVS_WARN"), ("info", "EVS_INFO"),
    ("CRITICAL", "EVS_CRITICAL"), ("fatal", "EVS_FATAL"),
])
def test_severity_words(esim, catalogue_root, word, sent):
    r = kv(esim, catalogue_root, "list", "event", "-s", word, *WINDOW)
    assert r.code == 0, r
    assert requests(esim, "EventList")[0]["severity"] == sent


@pytest.mark.parametrize("args, message", [
    (["-s", "error"], "Unknown severity: error"),
    (["--severity", "Errors"], "Unknown severity: Errors"),
    (["--start-time", "2023-11-01"],
     'Parsing datetime "2023-11-01" as "yyyy-MM-dd hh:mm:ss" failed'),
    (["--end-time", "2023-02-29 00:00:00"],
     'Parsing datetime "2023-02-29 00:00:00" as "yyyy-MM-dd hh:mm:ss" failed'),
])
def test_argument_errors_send_nothing(esim, catalogue_root, args, message):
    r = kv(esim, catalogue_root, "list", "event", *args)
    assert r.code == 3, r
    assert r.err.startswith(LIST_FAILED + message + "\nUsage:\n  kavroctl list event [flags]\n")
    assert r.out == ""
    # The message is one line, in JSON too.
    r = kv(esim, catalogue_root, "list", "event", *args, "--format", "json")
    assert (r.code, r.json()["ErrorMessage"]) == (3, message)
    assert requests(esim, "EventList") == []


def test_start_time_is_utc(esim, catalogue_root):
    r = kv(esim, catalogue_root, "list", "event", "--start-time", "2023-11-01 00:00:00",
           tz="Asia/Shanghai")
    assert r.code == 0, r
    assert requests(esim, "EventList")[0]["starttime"] == "1698796800"


@pytest.mark.parametrize("fmt", [None, "json"])
def test_output_file_truncated_and_private(esim, catalogue_root, tmp_path, fmt):
    target = tmp_path / "existing.txt"
    target.write_text("old content that is longer than nothing\n" * 100)
    r = kv(esim, catalogue_root, "list", "event", *WINDOW, "-o", str(target), fmt=fmt)
    plain = kv(esim, catalogue_root, "list", "event", *WINDOW, fmt=fmt)
    assert (r.code, r.out, r.err) == (0, "", "List event successfully.\n")
    assert target.read_text() == plain.out
    created = tmp_path / "new.txt"
    r = kv(esim, catalogue_root, "list", "event", *WINDOW, "--output", str(created), fmt=fmt)
    assert r.code == 0
    assert owner_only(created)
    assert created.read_text() == plain.out


OLD = "the listing of yesterday\n"


def temporaries(directory):
    return sorted(p.name for p in directory.iterdir() if ".tmp-" in p.name)


@linux_only("errno texts")
def test_failure_keeps_the_output_file(esim, host_root, tmp_path):
    target = tmp_path / "out.json"
    target.write_text(OLD)
    r = kv(esim, host_root, "list", "event", "-o", str(target), fmt="json")  # no catalogue
    assert r.code == 2
    # No file is written, so the failure record stays on standard output.
    assert json.loads(r.out)["ErrorCode"] == 2
    assert target.read_text() == OLD
    assert temporaries(tmp_path) == []
    missing_dir = tmp_path / "no" / "such.txt"
    r = kv(esim, host_root, "list", "event", "-o", str(missing_dir))
    assert (r.code, r.out) == (2, "")
    assert r.err == f"{LIST_FAILED}open {missing_dir}: no such file or directory\n"


@pytest.mark.parametrize("args", [["-s", "bogus"], ["--start-time", "2023-11-01"],
                                  ["--end-time", "yesterday"]])
def test_bad_arguments_leave_the_output_file_alone(esim, catalogue_root, tmp_path, args):
    target = tmp_path / "ev.txt"
    target.write_text(OLD)
    r = kv(esim, catalogue_root, "list", "event", "-o", str(target), *args)
    assert r.code == 3, r
    assert target.read_text() == OLD
    assert temporaries(tmp_path) == []
    assert requests(esim, "EventList") == []


@pytest.mark.parametrize("kind, what", [
    ("link", "a symbolic link"),
    ("dangling link", "a symbolic link"),
    ("fifo", "a FIFO"),
    ("device", "a device"),
    ("directory", "a directory"),
])
@linux_only("symbolic links, FIFOs and devices as output targets")
def test_output_target_must_be_a_regular_file(esim, catalogue_root, tmp_path, kind, what):
    """Someone else's symbolic link in a shared directory is never written
    through, a FIFO never waited on; all is refused before the daemon call."""
    shared = tmp_path / "shared"
    shared.mkdir()
    victim = tmp_path / "victim.conf"
    victim.write_text("root's own file\n")
    target = shared / "events.txt"
    if kind == "link":
        target.symlink_to(victim)
    elif kind == "dangling link":
        target.symlink_to(tmp_path / "created")
    elif kind == "fifo":
        os.mkfifo(target)
    elif kind == "device":
        try:
            os.mknod(target, stat.S_IFCHR | 0o666, os.makedev(1, 3))  # like /dev/null
        except PermissionError:
            pytest.skip("device nodes cannot be made here")
    else:
        target.mkdir()
    r = kv(esim, catalogue_root, "list", "event", *WINDOW, "-o", str(target), timeout=10)
    assert (r.code, r.out) == (2, "")
    assert r.err == f"{LIST_FAILED}{target} is {what}, not a regular file\n"
    assert victim.read_text() == "root's own file\n"
    assert not (tmp_path / "created").exists()
    assert os.path.lexists(target)
    assert temporaries(shared) == []
    assert requests(esim, "EventList") == []


FULL_DISK = r"""
set -e
mount -t tmpfs -o size=64k tmpfs "$DIR"
printf 'the listing of yesterday\n' > "$DIR/ev.txt"
set +e
"$@" > "$OUT/stdout" 2> "$OUT/stderr"
echo $? > "$OUT/rc"
cat "$DIR/ev.txt" > "$OUT/after"
ls -A "$DIR" > "$OUT/listing"
"""


def list_onto_a_full_disk(how, sim, tmp_path):
    """Runs list event -o into a directory where writing stops at 64 KiB:
    a tmpfs of that size in a mount namespace of its own (ENOSPC), or a
    file-size limit (EFBIG). Returns exit status, stdout, stderr, the
    target's contents afterwards and the directory's entries."""
    directory = tmp_path / "small"
    directory.mkdir()
    out = tmp_path / "captured"
    out.mkdir()
    argv = [str(KAVROCTL), "list", "event", "-o", str(directory / "ev.txt"), "--daemon-port",
            str(sim.port)]
    env = dict(os.environ, KAVRO_HOST_ROOT=str(sim.state_dir), DIR=str(directory), OUT=str(out))
    if how == "full tmpfs":
        unshare = shutil.which("unshare")
        probe = unshare and subprocess.run([unshare, "-m", "sh", "-c", f"mount -t tmpfs tmpfs {out}"],
                                           capture_output=True)
        if not probe or probe.returncode != 0:
            pytest.skip("no private mount namespace for a small tmpfs here")
        subprocess.run([unshare, "-m", "sh", "-c", FULL_DISK, "sh", *argv], env=env, timeout=60,
                       check=True)
        return (int((out / "rc").read_text()), (out / "stdout").read_text(),
                (out / "stderr").read_text(), (out / "after").read_text(),
                (out / "listing").read_text().split())

    def limit_file_size():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (64 * 1024, 64 * 1024))

    (directory / "ev.txt").write_text(OLD)
    p = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=60,
                       preexec_fn=limit_file_size)
    return (p.returncode, p.stdout, p.stderr, (directory / "ev.txt").read_text(),
            sorted(x.name for x in directory.iterdir()))


@linux_only("a small tmpfs or a file-size limit")
@pytest.mark.parametrize("how, reason", [("full tmpfs", "no space left on device"),
                                         ("file-size limit", "file too large")])
def test_write_failure_is_a_failure_and_keeps_the_old_file(sim_factory, tmp_path, how, reason):
    s = sim_factory("--seed-events", "3000")  # some hundred kilobytes of lines
    code, out, err, after, listing = list_onto_a_full_disk(how, s, tmp_path)
    target = tmp_path / "small" / "ev.txt"
    assert (code, out) == (2, "")
    assert err == f"{LIST_FAILED}write {target}: {reason}\n"
    assert after == OLD
    assert listing == ["ev.txt"]


@linux_only("a small tmpfs or a file-size limit")
@pytest.mark.parametrize("fmt", ["default", "json"])
def test_standard_output_that_cannot_be_written_fails_the_command(sim_factory, tmp_path, fmt):
    """The shell's redirection onto a full disk: the listing is not all there,
    so the exit status must not say it is."""
    s = sim_factory("--seed-events", "3000")

    def limit_file_size():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (64 * 1024, 64 * 1024))

    with open(tmp_path / "ev.txt", "w") as out:
        p = subprocess.run([str(KAVROCTL), "list", "event", "--format", fmt, "--daemon-port",
                            str(s.port)], env=dict(os.environ, KAVRO_HOST_ROOT=str(s.state_dir)),
                           stdout=out, stderr=subprocess.PIPE, text=True, timeout=60,
                           preexec_fn=limit_file_size)
    assert (p.returncode, p.stderr) == (
        2, "List event successfully.\nwrite standard output: file too large\n")


@pytest.mark.parametrize("content, error", [
    (None, "open {path}: no such file or directory"),
    ("{\"A\": {\"code\": 1,}", "parse error at line 1, column 18: syntax error while parsing object "
                               "key - unexpected '}'; expected string literal"),
    ("[]", "event catalogue is not a JSON object"),
    ('{"A": {"code": "1005"}}', 'event catalogue member "A": "code" is not a 64-bit integer'),
])
def test_catalogue_failures(esim, host_root, content, error):
    path = host_root / "opt/vantrel/l10n/en-us.json"
    if content is not None:
        path.parent.mkdir(parents=True)
        path.write_text(content)
    error = error.replace("{path}", str(path))
    # Even an empty window needs the catalogue.
    r = kv(esim, host_root, "list", "event", "--start-time", "2000-01-01 00:00:00",
           "--end-time", "2000-01-01 00:00:00")
    assert (r.code, r.out) == (2, "")
    assert r.err == f"Get Event List failed: {error}\n{LIST_FAILED}{error}\n"
    assert requests(esim, "EventList") == []


def test_duplicate_codes_keep_one_member(esim, host_root):
    path = host_root / "opt/vantrel/l10n/en-us.json"
    path.parent.mkdir(parents=True)
    path.write_text('{"A": {"code": 1005, "messages": {"2": "first ${pd_id}"}},'
                    ' "B": {"code": 1005, "messages": {"2": "second ${pd_id}"}}}')
    r = kv(esim, host_root, "list", "event", *WINDOW)
    assert r.code == 0, r
    [failed] = [l for l in r.out.splitlines() if "[ERROR]" in l]
    assert failed.endswith("] first 3") or failed.endswith("] second 3")


@pytest.mark.parametrize("fault, code, message", [
    ("EventList=13:internal trouble", 13, "internal trouble"),
    # A code outside gRPC's list is carried as the integer sent (1001 exits 233).
    ("EventList=1001:some parts failed", 233, "some parts failed"),
    ("EventList=8:Sent message larger than max (9 vs. 4)", 8,
     "Sent message larger than max (9 vs. 4) (the event list is too large for one reply; narrow "
     "it with --start-time, --end-time or --severity, or prune it with delete event)"),
])
def test_daemon_failure(sim_factory, catalogue_root, fault, code, message):
    s = sim_factory("--fault", fault)
    r = kv(s, catalogue_root, "list", "event")
    assert (r.code, r.out, r.err) == (code, "", LIST_FAILED + message + "\n")


def test_seeded_log_larger_than_the_default_receive_limit(sim_factory, tmp_path):
    s = sim_factory("--seed-events", "60000")
    root = s.state_dir  # the simulator installs its catalogue there
    r = kv(s, root, "list", "event", fmt="json")
    assert r.code == 0, r.err
    events = r.json()["Result"]
    assert len(events) >= 60000
    keys = [(e["Epoch"], e["Id"]) for e in events]
    assert keys == sorted(keys)
    assert all("${" not in e["Message"] for e in events if e["EventType"] != 0)


@pytest.mark.parametrize("args, epoch, entries", [
    (["-e", "0"], "0", 0),
    (["--entries", "1000"], "0", 1000),
    (["-d", "2022/05/20"], "1652997600", -1),
    (["-d", "2023/03/26", "-e", "5"], "1679785200", 5),  # the day the clocks change
    (["-d", "2022/13/00"], "1672441200", -1),  # 31 December 2022
    (["-d", "+2022/05/20", "extra"], "1652997600", -1),
])
@linux_only("the Windows runtime reads POSIX TZ strings, not zone names, and DST by US rules")
def test_delete_event_requests(sim, host_root, args, epoch, entries):
    r = kv(sim, host_root, "delete", "event", *args)
    assert (r.code, r.out, r.err) == (0, "", "Delete event successfully.\n")
    assert requests(sim, "EventDelete") == [{"epoch": epoch, "entries": entries}]


@pytest.mark.parametrize("args, message", [
    (["-e", "-2"], "Argument 'max_entries' cannot be negative"),
    ([], "Requires at least 1 argument(s)"),
    (["-d", "2022-05-20"], "Failed to parse date: 2022-05-20"),
    (["-d", "2022/05"], "Failed to parse date: 2022/05"),
    (["-d", "2022/May/20"], "Failed to parse date: 2022/May/20"),
])
def test_delete_event_refusals(sim, host_root, args, message):
    r = kv(sim, host_root, "delete", "ev", *args)
    assert r.code == 3
    assert r.err.startswith("Delete event failed: " + message + "\nUsage:\n")
    assert requests(sim, "EventDelete") == []


def test_delete_event_daemon_error_and_json(sim_factory, host_root):
    s = sim_factory("--fault", "EventDelete=9:busy")
    r = kv(s, host_root, "delete", "event", "-e", "0", fmt="json")
    assert (r.code, r.err) == (9, "Delete event failed: busy\n")
    assert r.json() == {"ErrorCode": 9, "ErrorMessage": "busy", "Result": None}
