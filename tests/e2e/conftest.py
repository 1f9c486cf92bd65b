"""Fixtures shared by the end-to-end suite; the plain helpers they build on
(running kavroctl, the simulator, direct calls) are in kvenv.py, which test
files import."""

import pytest

from kvenv import BUILD, Simulator, raw_add_pds, raw_add_raid1
from md_fixture import MDHost


@pytest.fixture
def host_root(tmp_path):
    """An empty fixture host tree; kavroctl resolves every host path under it."""
    root = tmp_path / "host"
    root.mkdir()
    return root


@pytest.fixture
def sim(tmp_path):
    s = Simulator(tmp_path / "sim")
    yield s
    s.stop()


@pytest.fixture
def sim_factory(tmp_path):
    """Starts simulators with extra options; all are stopped afterwards."""
    started = []

    def make(*extra_args):
        s = Simulator(tmp_path / f"sim{len(started)}", extra_args)
        started.append(s)
        return s

    yield make
    for s in started:
        s.stop()


@pytest.fixture
def free_pds(sim_factory):
    """PD0-PD7 on the eight simulated drives, none in a drive group."""
    s = sim_factory("--time-scale", "1000000")
    raw_add_pds(s, 8)
    s.clear_calls()
    return s


@pytest.fixture
def raid1_dgs(sim_factory):
    """PD0-PD7; RAID1 drive groups DG0 (PD0, PD1), DG1 (PD2, PD3), DG2 (PD4, PD5);
    PD6 and PD7 free."""
    s = sim_factory("--time-scale", "1000000")
    raw_add_pds(s, 8)
    for a in (0, 2, 4):
        raw_add_raid1(s, a, a + 1)
    s.clear_calls()
    return s


@pytest.fixture
def md_host(host_root):
    """An MDHost on the fixture host tree, for tests to lay out MD-backed drive
    groups in (md_fixture.py), using the md_conf_tool of this build."""
    return MDHost(host_root, conf_tool=str(BUILD / "md_conf_tool"))
