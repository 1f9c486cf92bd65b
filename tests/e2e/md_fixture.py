"""Fixture host trees for MD-backed drive groups, for end-to-end runs of kavroctl.

Lays out under a root directory (the KAVRO_HOST_ROOT of the run) what the MD
state reader looks at: NVMe namespaces in /sys/block, MD arrays in sysfs with
their /dev/disk/by-id/md-uuid-* links, the answers of the stand-in mdadm
(tests/fixtures/md/bin/mdadm) and /etc/kavro/kavro_md.conf. The same layout
is built for unit tests by tests/fixtures/md/md_fixture.h.

kavro_md.conf is written through the md_conf_tool test program (JSON to the
binary encoding and back), found from the conf_tool argument, the
KAVRO_MD_CONF_TOOL environment variable or a build directory of the checkout.

Example:
    host = MDHost(tmp_path)
    host.add_md_dg(4, mode="RAID1",
                   members=[Member(32, "nvme0n1"), Member(33, "nvme1n1", state="faulty")],
                   vds=[VD(0, "md127", "3aaa0122:29827cfa:5331ad66:ca767371", 1 << 30)])
    host.save_md_conf()
    subprocess.run([kavroctl, "list", "drive_group"], env=host.env(), ...)
"""

import contextlib
import fcntl
import glob
import json
import os
import shutil
import subprocess
from dataclasses import dataclass, field
from typing import Optional

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
FAKE_MDADM_BIN = os.path.join(REPO, "tests", "fixtures", "md", "bin")

MD_CONF = "/etc/kavro/kavro_md.conf"
MD_LOCK = "/var/lock/kavro_md.lock"


@dataclass
class Slot:
    """One member slot of an MD array: the member's kernel device name."""
    device: str
    state: str = "in_sync"         # md/dev-<device>/state
    recovery_start: str = "none"   # md/dev-<device>/recovery_start; a number: rebuilding


@dataclass
class Member:
    """A member PD of an MD-backed DG, on NVMe namespace `nvme` (e.g. nvme0n1)."""
    pd_id: int
    nvme: str
    nqn: str = ""                  # default: derived from the PD ID
    state: str = "in_sync"
    recovery_start: str = "none"
    in_arrays: bool = True         # False: the device is no member of the DG's arrays
    present: bool = True           # False: no such namespace in /sys/block
    model: str = "KV-NVMe-1T"
    slot_id: str = ""
    capacity: int = 1 << 40


@dataclass
class VD:
    """An MD-backed VD: one MD array /dev/<md>."""
    vd_id: int
    md: str
    uuid: str
    capacity: int
    array_state: str = "clean"
    degraded: str = "0"
    sync_completed: str = "none"
    level: str = "raid1"
    linked: bool = True            # False: no /dev/disk/by-id/md-uuid-<uuid> link
    mdadm_knows: bool = True       # False: mdadm fails for the array


def unknown_varint(field_number: int, value: int) -> bytes:
    """Wire bytes of a varint field, to append as a field the schema lacks."""
    def varint(n):
        out = bytearray()
        while True:
            b = n & 0x7F
            n >>= 7
            if n:
                out.append(b | 0x80)
            else:
                out.append(b)
                return bytes(out)
    return varint(field_number << 3) + varint(value)


def find_conf_tool(conf_tool: Optional[str] = None) -> str:
    if conf_tool:
        return conf_tool
    env = os.environ.get("KAVRO_MD_CONF_TOOL")
    if env:
        return env
    # The build under test, as the end-to-end suite names it.
    build = os.environ.get("KAVRO_BUILD_DIR")
    if build and os.path.exists(os.path.join(build, "md_conf_tool")):
        return os.path.join(build, "md_conf_tool")
    found = sorted(glob.glob(os.path.join(REPO, "build*", "md_conf_tool")))
    if not found:
        raise FileNotFoundError(
            "md_conf_tool not found: build it or set KAVRO_MD_CONF_TOOL")
    return found[0]


class MDHost:
    """A fixture host tree rooted at `root`."""

    def __init__(self, root, conf_tool: Optional[str] = None):
        self.root = os.fspath(root)
        self.conf_tool = conf_tool
        self.config = {"pd_map": {}, "dg_map": {}}

    # --- plain files ---------------------------------------------------
    def path(self, abs_path: str) -> str:
        return self.root + abs_path

    def write(self, abs_path: str, content, mode: str = "w"):
        p = self.path(abs_path)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with open(p, mode) as f:
            f.write(content)

    def symlink(self, target: str, abs_path: str):
        p = self.path(abs_path)
        os.makedirs(os.path.dirname(p), exist_ok=True)
        if os.path.lexists(p):
            os.remove(p)
        os.symlink(target, p)

    def remove(self, abs_path: str):
        p = self.path(abs_path)
        if os.path.islink(p) or os.path.isfile(p):
            os.remove(p)
        elif os.path.isdir(p):
            shutil.rmtree(p)

    def env(self, base=None) -> dict:
        """The environment for a run: the host root and the stand-in mdadm first on PATH."""
        e = dict(os.environ if base is None else base)
        e["KAVRO_HOST_ROOT"] = self.root
        e["PATH"] = FAKE_MDADM_BIN + os.pathsep + e.get("PATH", "/usr/bin:/bin")
        return e

    # --- devices and arrays --------------------------------------------
    def add_nvme(self, name: str, nqn: str):
        """NVMe namespace /dev/<name> whose subsystem NQN is nqn."""
        self.write(f"/sys/block/{name}/device/subsysnqn", nqn + "\n")
        self.write(f"/dev/{name}", "")

    def add_array(self, name="md127", uuid="", slots=(), level="raid1", metadata="1.2",
                  md_name="host:0", array_state="clean", degraded="0", sync_completed="none",
                  size_sectors=2048, mdadm_devices=None, mdadm_knows=True, mdadm_stderr="",
                  linked=True):
        """MD array /dev/<name>; slots holds a Slot or None (no device) per slot number."""
        block = f"/sys/devices/virtual/block/{name}"
        md = block + "/md/"
        self.remove(block)
        self.write(block + "/size", f"{size_sectors}\n")
        self.write(md + "array_state", array_state + "\n")
        self.write(md + "degraded", degraded + "\n")
        self.write(md + "sync_completed", sync_completed + "\n")
        for i, s in enumerate(slots):
            if s is None:
                continue
            self.write(f"{md}dev-{s.device}/state", s.state + "\n")
            self.write(f"{md}dev-{s.device}/recovery_start", s.recovery_start + "\n")
            self.symlink(f"dev-{s.device}", f"{md}rd{i}")
        self.symlink(f"../devices/virtual/block/{name}", f"/sys/block/{name}")
        self.write(f"/dev/{name}", "")
        if uuid and linked:
            self.symlink(f"../../{name}", f"/dev/disk/by-id/md-uuid-{uuid}")
        self.remove(f"/fake-mdadm/{name}.export")
        self.remove(f"/fake-mdadm/{name}.stderr")
        os.makedirs(self.path("/fake-mdadm"), exist_ok=True)
        if not mdadm_knows:
            return
        lines = [f"MD_LEVEL={level}",
                 f"MD_DEVICES={len(slots) if mdadm_devices is None else mdadm_devices}",
                 f"MD_METADATA={metadata}", f"MD_UUID={uuid}", f"MD_NAME={md_name}"]
        for i, s in enumerate(slots):
            if s is not None:
                lines += [f"MD_DEVICE_dev_{s.device}_ROLE={i}",
                          f"MD_DEVICE_dev_{s.device}_DEV=/dev/{s.device}"]
        self.write(f"/fake-mdadm/{name}.export", "\n".join(lines) + "\n")
        if mdadm_stderr:
            self.write(f"/fake-mdadm/{name}.stderr", mdadm_stderr)

    def mdadm_calls(self) -> list:
        """The argument lines the stand-in mdadm was called with."""
        try:
            with open(self.path("/fake-mdadm/calls.log")) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def add_md_dg(self, dg_id: int, members, vds, mode: str = "RAID1", capacity: int = 0):
        """An MD-backed DG: its NVMe namespaces, one array per VD over the
        members' first partitions, and its entries in self.config (written by
        save_md_conf)."""
        for m in members:
            if not m.nqn:
                m.nqn = f"nqn.2024-01.io.kavro:pd{m.pd_id}"
            if m.present:
                self.add_nvme(m.nvme, m.nqn)
        for v in vds:
            slots = [Slot(f"{m.nvme}p1", m.state, m.recovery_start) if m.in_arrays else None
                     for m in members]
            self.add_array(name=v.md, uuid=v.uuid, slots=slots, level=v.level,
                           array_state=v.array_state, degraded=v.degraded,
                           sync_completed=v.sync_completed, size_sectors=v.capacity // 512,
                           mdadm_knows=v.mdadm_knows, linked=v.linked)
        dg = {"id": dg_id, "mode": mode,
              "pds": {str(m.pd_id): m.nqn for m in members},
              "vds": {str(v.vd_id): {"id": v.vd_id, "md_uuid": v.uuid, "dg_id": dg_id,
                                     "capacity": str(v.capacity)} for v in vds},
              "capacity": str(capacity or sum(v.capacity for v in vds))}
        self.config["dg_map"][str(dg_id)] = dg
        for m in members:
            self.config["pd_map"][str(m.pd_id)] = {
                "id": m.pd_id, "guid": m.nqn, "dg_id": dg_id, "model": m.model,
                "slot_id": m.slot_id, "capacity": str(m.capacity)}
        return dg

    # --- kavro_md.conf and its lock --------------------------------------
    def save_md_conf(self, extra: bytes = b""):
        self.write_md_conf(self.config, extra)

    def write_md_conf(self, config: dict, extra: bytes = b""):
        """Encodes config (JSON form of kvapi.MDConfig) into kavro_md.conf,
        followed by extra raw bytes (e.g. unknown_varint(15, 1))."""
        out = subprocess.run([find_conf_tool(self.conf_tool), "encode"],
                             input=json.dumps(config).encode(), capture_output=True, check=True)
        self.write(MD_CONF, out.stdout + extra, "wb")

    def md_conf_bytes(self) -> Optional[bytes]:
        try:
            with open(self.path(MD_CONF), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def read_md_conf(self) -> Optional[dict]:
        """kavro_md.conf decoded to JSON form (unknown fields dropped), or None."""
        data = self.md_conf_bytes()
        if data is None:
            return None
        out = subprocess.run([find_conf_tool(self.conf_tool), "decode"], input=data,
                             capture_output=True, check=True)
        return json.loads(out.stdout)

    @property
    def lock_path(self) -> str:
        return self.path(MD_LOCK)

    @contextlib.contextmanager
    def hold_lock(self):
        """Holds the MD configuration lock from this process (another process
        than the kavroctl under test) for the body of a with statement."""
        os.makedirs(os.path.dirname(self.lock_path), exist_ok=True)
        # 0600, as kavroctl makes it: a lock file others could open is replaced.
        fd = os.open(self.lock_path, os.O_RDONLY | os.O_CREAT, 0o600)
        os.fchmod(fd, 0o600)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX)
            yield
        finally:
            os.close(fd)
