"""kavro_server stops promptly on SIGTERM and SIGINT even while a call is held
by a fault delay of ten minutes: the calls in flight get a grace period of
two seconds, then they are cancelled and the process ends cleanly."""

import os
import signal
import subprocess
import time

import pytest

from kvenv import KAVROCTL, Simulator


def list_pd(sim):
    """kavroctl list pd against sim, started and left running."""
    return subprocess.Popen(
        [str(KAVROCTL), "list", "pd", "--daemon-port", str(sim.port)],
        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, stdin=subprocess.DEVNULL,
        env=dict(os.environ, KAVRO_HOST_ROOT=str(sim.state_dir)))


def wait_for_call(sim, method, timeout=20):
    deadline = time.monotonic() + timeout
    while not sim.calls(method):
        assert time.monotonic() < deadline, f"{method} never reached the simulator"
        time.sleep(0.02)


@pytest.mark.parametrize("sig", [signal.SIGTERM, signal.SIGINT])
def test_a_stalled_call_does_not_hold_the_shutdown(tmp_path, sig):
    sim = Simulator(tmp_path / "sim", ["--fault", "PhysicalDriveList=delay:600000"])
    client = list_pd(sim)
    try:
        wait_for_call(sim, "PhysicalDriveList")
        sim.proc.send_signal(sig)
        # Far below the delay; the grace period is two seconds.
        assert sim.proc.wait(timeout=30) == 0
        out, err = client.communicate(timeout=30)
    finally:
        client.kill()
        sim.stop()
    assert client.returncode == 14, err
    assert out == ""
    assert err == "List physical drive failed: the simulator is shutting down\n"


def test_a_call_in_flight_finishes_within_the_grace_period(tmp_path):
    sim = Simulator(tmp_path / "sim", ["--fault", "PhysicalDriveList=delay:500"])
    client = list_pd(sim)
    try:
        wait_for_call(sim, "PhysicalDriveList")
        sim.proc.send_signal(signal.SIGTERM)
        assert sim.proc.wait(timeout=30) == 0
        out, err = client.communicate(timeout=30)
    finally:
        client.kill()
        sim.stop()
    assert (client.returncode, out, err) == (0, "", "List physical drive successfully.\nNo PDs can be listed\n")
