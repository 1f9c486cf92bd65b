"""Fixtures shared by the end-to-end suite; the plain helpers they build on
(running kavroctl, the simulator, direct calls) are in kvenv.py, which test
files import."""

import pytest

from kvenv import BUILD, WINDOWS, Simulator, raw_add_pds, raw_add_raid1
from md_fixture import MDHost

# Whole files of the suite that have no Windows counterpart, with the reason:
# skipped when the suite runs against a Windows build under Wine
# (KAVRO_PLATFORM=windows). Single tests are marked with kvenv.linux_only.
LINUX_ONLY_FILES = {
    "test_ansible.py": "the Ansible collection manages Linux hosts",
    "test_ansible_failures.py": "the Ansible collection manages Linux hosts",
    "test_ansible_collection.py": "the Ansible collection manages Linux hosts",
    "test_cockpit.py": "Cockpit, the Linux host's web console",
    "test_completion_shells.py": "bash, zsh and fish completion",
    "test_demo.py": "scripts/demo.sh",
    "test_dg_vd_icreate_pty.py": "pseudo-terminals",
    "test_eventd.py": "kavro-eventd, a Linux service",
    "test_fleet.py": "a fleet of Linux hosts through Ansible",
    "test_host_root_trust.py": "POSIX owners and modes of the host root's tree",
    "test_man_notes.py": "the man pages of the Linux build",
    "test_md_lock_trust.py": "Linux MD arrays and their lock's owners",
    "test_sim_shutdown.py": "the simulator's POSIX signals",
    "test_sim_state_links.py": "symbolic links and owners in the simulator's state tree",
    "test_written_files.py": "POSIX modes and links of the files written",
    "test_pd_icreate_pty.py": "pseudo-terminals",
    "test_prompts_pty.py": "pseudo-terminals",
    "test_lint_checkout_path.py": "the lint scripts",
    "test_md_dg_vd.py": "Linux MD arrays",
    "test_metrics.py": "the node exporter and Nagios plugins",
    "test_mount_dependency.py": "systemd mount units",
    "test_package.py": "Debian packages",
    "test_package_fresh_clone.py": "Debian packages",
    "test_units.py": "systemd units",
    "test_restore_config.py": "Linux block devices (Windows: windowslib's unit tests)",
    "test_restore_roundtrip.py": "Linux block devices (Windows: windowslib's unit tests)",
    "test_sim_shared_dirs.py": "Unix permissions of shared directories",
}


def pytest_collection_modifyitems(items):
    if not WINDOWS:
        return
    for item in items:
        reason = LINUX_ONLY_FILES.get(item.path.name)
        if reason:
            item.add_marker(pytest.mark.skip(reason=f"Linux only: {reason}"))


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
    if WINDOWS:
        pytest.skip("Linux only: MD arrays")
    return MDHost(host_root, conf_tool=str(BUILD / "md_conf_tool"))
