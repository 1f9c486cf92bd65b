import pytest

from kvenv import Simulator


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
