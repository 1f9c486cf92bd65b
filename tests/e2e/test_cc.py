"""The consistency-check commands against the simulator: argument checks,
the requests sent, and a check's life (schedule, manual task on two DGs,
describe while it runs and after it completes, stop)."""

import datetime
import time
import zoneinfo

import pytest

from kvenv import grpc_call, linux_only, ok, raw_add_pds, requests, run

ZONE = "Europe/Berlin"


def kv(sim, root, *args, fmt=None):
    extra = ["--format", fmt] if fmt else []
    return run([*args, "--daemon-port", str(sim.port), *extra], root, env={"TZ": ZONE})


def local_text(epoch):
    if epoch == 0:
        return ""
    t = datetime.datetime.fromtimestamp(epoch, zoneinfo.ZoneInfo(ZONE))
    return t.strftime("%Y-%m-%d %H:%M:%S %z %Z")


def add_clean_raid1s(sim, count):
    """count RAID1 DGs, optimal at once (force-clean, so a check finds errors)."""
    raw_add_pds(sim, 2 * count)
    for i in range(count):
        assert grpc_call(sim, "DriveGroupCreate", "DriveGroupCreateRequest",
                         f"pd_ids: {2 * i} pd_ids: {2 * i + 1} mode: DGM_RAID1 "
                         "init_type: DGIT_FORCE_CLEAN") is not None
    sim.clear_calls()


@pytest.mark.parametrize("args, method, sent", [
    (["schedule_mode", "daily", "2022/05/01", "13"], "CCSetScheduleMode",
     {"mode": "CCS_DAILY", "base_epoch": "1651402800"}),
    # The day the clocks go forward: 13:00 is already summer time.
    (["schedule_mode", "hourly", "2023/03/26", "13"], "CCSetScheduleMode",
     {"mode": "CCS_HOURLY", "base_epoch": "1679828400"}),
    (["schedule_mode", "off"], "CCSetScheduleMode", {"mode": "CCS_OFF", "base_epoch": "0"}),
    (["schedule_mode", "continuously"], "CCSetScheduleMode",
     {"mode": "CCS_CONTINUOUSLY", "base_epoch": "0"}),
    (["policy", "auto_fix"], "CCSetPolicy", {"policy": "CCP_AUTO_FIX"}),
    (["policy", "stop_on_error"], "CCSetPolicy", {"policy": "CCP_STOP_ON_ERROR"}),
    (["excluded_dgs", "none"], "CCSetExcludedDGs", {"dg_ids": []}),
    (["excluded_dgs", "0-1", "3", "1"], "CCSetExcludedDGs", {"dg_ids": [0, 1, 3]}),
])
@linux_only("the Windows runtime reads POSIX TZ strings, not zone names, and DST by US rules")
def test_set_requests(sim, host_root, args, method, sent):
    r = kv(sim, host_root, "set", "consistency_check", *args)
    assert (r.code, r.out, r.err) == (0, "", "Set consistency check successfully.\n"), r
    assert requests(sim, method) == [sent]


@pytest.mark.parametrize("args, code, message", [
    (["schedule_mode"], 3, "Requires at least 2 argument(s)"),
    (["schedule_mode", "Daily", "2022/05/01", "13"], 3, "Unknown schedule_mode value: Daily"),
    (["schedule_mode", "off", "2022/05/01"], 3, "Need exactly 2 arguments"),
    (["schedule_mode", "weekly", "2022/05/01"], 3, "Need exactly 4 arguments"),
    (["schedule_mode", "daily", "2023/02/30", "1"], 3, "Invalid date: 2023/02/30"),
    (["schedule_mode", "daily", "2023/13/01", "1"], 3, "Invalid month: 13"),
    (["schedule_mode", "daily", "2023/02/01", "24"], 3, "Invalid hour: 24"),
    (["schedule_mode", "daily", "2023-02-01", "1"], 3, "Failed to parse date: 2023-02-01"),
    (["policy", "auto_fix", "x"], 3, "Need exactly 2 arguments"),
    (["policy", "fix"], 3, "Unknown consistency check policy: fix"),
    (["speed", "high"], 3, "Unknown consistency check config: speed"),
    (["excluded_dgs", "4"], 2, "Out of range: Min=0, Max=3, Input=4"),
    (["excluded_dgs", "none", "1"], 2, 'parsing "none": invalid syntax'),
])
def test_set_refusals_send_nothing(sim, host_root, args, code, message):
    r = kv(sim, host_root, "set", "cc", *args)
    assert r.code == code, r
    assert r.err.startswith("Set consistency check failed: " + message + "\n")
    assert ("Usage:\n  kavroctl set consistency_check" in r.err) == (code == 3)
    assert [c for c in sim.calls() if c["method"].startswith("CC")] == []


@pytest.mark.parametrize("args, code, message", [
    ([], 3, "Requires at least 1 argument(s)"),
    (["auto_task"], 3, "only manual_task supported"),
    (["manual_task", "0", "5"], 3, "Invalid DG IDs: Out of range: Min=0, Max=3, Input=5"),
    (["manual_task", "-p", "fix"], 3, "Unknown consistency check policy: fix"),
])
def test_start_refusals(sim, host_root, args, code, message):
    r = kv(sim, host_root, "start", "consistency_check", *args)
    assert r.code == code
    assert r.err.startswith("Start consistency check failed: " + message + "\nUsage:\n")
    assert requests(sim, "CCStartManualTask") == []


@pytest.mark.parametrize("args, message", [
    ([], "Requires exactly 1 argument(s)"),
    (["current_task", "x"], "Requires exactly 1 argument(s)"),
    (["all"], "Unknown task: all (Expects: current_task)"),
])
def test_stop_refusals(sim, host_root, args, message):
    r = kv(sim, host_root, "stop", "cc", *args)
    assert r.code == 3
    assert r.err.startswith("Stop consistency check failed: " + message + "\nUsage:\n")
    assert requests(sim, "CCStopCurrentTask") == []


def describe_lines(d):
    """The default describe text, built from the JSON record."""
    ids = " ".join(str(i) for i in d["ExcludedDgs"] or [])
    out = [f"{'Schedule Mode:':<20}{d['ScheduleMode']}",
           f"{'Schedule Base:':<20}{local_text(d['ScheduleBaseTime'])}",
           f"{'Excluded DGs:':<20}[{ids}]",
           f"{'Policy:':<20}{d['Policy']}",
           f"{'Next Schedule:':<20}{local_text(d['NextScheduleTime'])}"]
    task = d["CurrentTask"]
    if task["Running"]:
        out.append(f"{'Current Task:':<20}{len(task['SubTasks'])} DG(s)")
        for sub in task["SubTasks"]:
            if sub["Aborted"]:
                status = "Aborted"
            elif sub["StartedEpoch"] == 0 and sub["EndEpoch"] == 0:
                status = "Pending"
            elif sub["EndEpoch"] == 0:
                status = f"Checking (progress: {sub['CurPos'] * 100 / sub['EndPos']:.2f}%)"
            else:
                status = "Completed"
            out += [f"{'':<20}-DG{sub['DgId']}: {status}",
                    f"{'':<20}\tStart Time: {local_text(sub['StartedEpoch'])}",
                    f"{'':<20}\tEnd Time: {local_text(sub['EndEpoch'])}"]
    return "".join(l + "\n" for l in out)


def describe(sim, root):
    j = ok(kv(sim, root, "describe", "cc", fmt="json"))
    assert j.err == "Describe consistency check successfully.\n"
    text = ok(kv(sim, root, "describe", "consistency_check", "ignored"))
    return j.json()["Result"], text.out


def test_fresh_daemon_describes_an_idle_check(sim, host_root):
    d, text = describe(sim, host_root)
    assert d == {"ScheduleMode": "off", "ScheduleBaseTime": 0, "ExcludedDgs": None,
                 "Policy": "stop_on_error", "NextScheduleTime": 0,
                 "CurrentTask": {"Running": False, "StartedEpoch": 0, "EndEpoch": 0, "Policy": 0,
                                 "CurIdx": 0, "SubTasks": None}}
    assert text == ("Schedule Mode:      off\nSchedule Base:      \nExcluded DGs:       []\n"
                    "Policy:             stop_on_error\nNext Schedule:      \n")


@linux_only("the Windows runtime reads POSIX TZ strings, not zone names, and DST by US rules")
def test_running_task_frozen_in_time(sim_factory, host_root):
    # Time stands still: the first DG's check starts and stays at 0 %.
    s = sim_factory("--time-scale", "0")
    add_clean_raid1s(s, 2)
    ok(kv(s, host_root, "set", "cc", "schedule_mode", "weekly", "2030/01/07", "3"))
    ok(kv(s, host_root, "set", "cc", "excluded_dgs", "2-3"))
    r = kv(s, host_root, "start", "cc", "manual_task", "0", "1", "-p", "auto_fix")
    assert (r.code, r.err) == (0, "Start consistency check successfully.\n")
    assert requests(s, "CCStartManualTask") == [{"dg_ids": [0, 1], "policy": "CCP_AUTO_FIX"}]
    d, text = describe(s, host_root)
    assert d["ScheduleMode"] == "weekly"
    assert local_text(d["ScheduleBaseTime"]) == "2030-01-07 03:00:00 +0100 CET"
    assert d["ExcludedDgs"] == [2, 3]
    task = d["CurrentTask"]
    assert task["Running"] and task["Policy"] == 2
    assert [(t["DgId"], t["StartedEpoch"] > 0, t["EndEpoch"]) for t in task["SubTasks"]] == \
        [(0, True, 0), (1, False, 0)]
    assert text == describe_lines(d)
    assert "-DG0: Checking (progress: 0.00%)\n" in text and "-DG1: Pending\n" in text
    r = kv(s, host_root, "stop", "consistency_check", "current_task")
    assert (r.code, r.err) == (0, "Stop consistency check successfully.\n")
    assert len(requests(s, "CCStopCurrentTask")) == 1
    d, text = describe(s, host_root)
    assert not d["CurrentTask"]["Running"]
    assert all(t["Aborted"] for t in d["CurrentTask"]["SubTasks"])
    assert text == describe_lines(d) and text.count("\n") == 5
    r = kv(s, host_root, "stop", "cc", "current_task")
    assert r.code == 9 and r.err.startswith("Stop consistency check failed: ")


def test_task_runs_to_completion(sim_factory, host_root):
    s = sim_factory("--time-scale", "20")
    add_clean_raid1s(s, 2)
    ok(kv(s, host_root, "set", "cc", "policy", "auto_fix"))  # repairs the force-clean DGs
    ok(kv(s, host_root, "start", "cc", "manual_task"))
    assert requests(s, "CCStartManualTask") == [{"dg_ids": [], "policy": "CCP_NONE"}]
    d, text = describe(s, host_root)
    assert d["CurrentTask"]["Running"]
    # The check moves on between the two describe calls; the frozen test
    # above compares the whole text.
    assert "\nCurrent Task:       2 DG(s)\n" in text and "-DG0: " in text and "-DG1: " in text
    deadline = time.monotonic() + 30
    while d["CurrentTask"]["Running"] and time.monotonic() < deadline:
        time.sleep(0.3)
        d, text = describe(s, host_root)
    task = d["CurrentTask"]
    assert not task["Running"]
    assert [(t["DgId"], t["Aborted"], t["EndEpoch"] >= t["StartedEpoch"] > 0)
            for t in task["SubTasks"]] == [(0, False, True), (1, False, True)]
    assert text == describe_lines(d) and text.count("\n") == 5
