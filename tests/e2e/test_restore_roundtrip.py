"""The disaster-recovery round trip with the real simulator: its configuration
file is lost while it is down, restore config rebuilds it from the metadata
copies on the drive images, and the restarted simulator has every PD, DG and
VD back."""

import pytest

from kvenv import Simulator, run


def listing(sim, root):
    out = {}
    for noun in ("physical_drive", "drive_group", "virtual_drive"):
        r = run(["list", noun, "--format", "json"], root, port=sim.port)
        assert r.code == 0, r
        out[noun] = r.json()["Result"]
    return out


def test_restored_configuration_brings_everything_back(tmp_path):
    work = tmp_path / "sim"
    sim = Simulator(work, ["--time-scale", "1000000"])
    root = sim.state_dir
    try:
        for args in (["create", "physical_drive", "/dev/nvme0-4", "--quiet"],
                     ["create", "drive_group", "RAID5", "0-2", "--quiet"],
                     ["create", "drive_group", "RAID1", "3", "4", "--quiet"],
                     ["create", "virtual_drive", "0", "100GB"],
                     ["create", "virtual_drive", "0", "20GB"],
                     ["create", "virtual_drive", "1", "500GB"]):
            r = run(args, root, port=sim.port)
            assert r.code == 0, r
        before = listing(sim, root)
    finally:
        sim.stop()
    assert len(before["virtual_drive"]) == 3

    conf = root / "etc" / "kavro" / "kavro.conf"
    if not conf.exists():
        pytest.xfail("this simulator keeps its configuration elsewhere")
    conf.unlink()
    r = run(["restore", "config", "--auto"], root)
    assert r.code == 0, r
    assert r.err.splitlines()[-1] == "Restore config kavro.conf successfully."
    assert "Restore to /etc/kavro/kavro.conf\n" in r.out
    assert conf.exists()

    sim = Simulator(work, ["--time-scale", "1000000"])
    try:
        assert listing(sim, root) == before
    finally:
        sim.stop()
