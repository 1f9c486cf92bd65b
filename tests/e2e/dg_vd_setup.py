"""Setup of drive groups and virtual drives in the simulator through kavroctl
itself, for the drive-group and virtual-drive tests."""

from kvenv import run

NQN = "nqn.2023-04.com.vantrel:nvm-subsys-sn-KSIM{:06d}"


def kv(sim, host_root, *args):
    """Runs one setup command and insists that it succeeds."""
    r = run(list(args), host_root, port=sim.port)
    assert r.code == 0, r
    return r


def add_pds(sim, host_root, count):
    """PD0 .. PD<count-1> on the first simulated drives."""
    kv(sim, host_root, "create", "pd", "-q", *[NQN.format(i) for i in range(count)])


def add_dg(sim, host_root, mode, *pd_ids):
    kv(sim, host_root, "create", "dg", "-q", mode, *[str(i) for i in pd_ids])


def add_vd(sim, host_root, dg_id, size=None):
    kv(sim, host_root, "create", "vd", str(dg_id), *([size] if size else []))
