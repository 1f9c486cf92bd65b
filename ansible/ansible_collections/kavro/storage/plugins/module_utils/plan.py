# -*- coding: utf-8 -*-
"""What the kavro.storage modules change, decided from the records kavroctl
lists and the state a task declares.

Pure functions of their inputs: nothing here runs kavroctl or needs Ansible,
so the rules are unit-tested on their own. A declaration that cannot be met
without touching something the task does not own raises Conflict; the module
then fails before it changes anything."""

from __future__ import absolute_import, division, print_function

__metaclass__ = type

import re
from decimal import Decimal, InvalidOperation

MODES = ("RAID0", "RAID1", "RAID10", "RAID5", "RAID6")

# The daemon rounds a VD's size up to its allocation unit (4 KiB blocks here;
# a coarser unit elsewhere), so a VD counts as the declared size when it is at
# least that size and larger by less than this.
VD_SIZE_SLACK = 1024 * 1024

# The last entry of a VD size list may take whatever free space the DG has.
REST = "rest"

_DECIMAL_UNITS = {"k": 1, "m": 2, "g": 3, "t": 4, "p": 5, "e": 6}


class Conflict(Exception):
    """The declared state contradicts what the host holds; nothing may change."""


def parse_size(value):
    """A size as bytes: an integer, or a size text read as kavroctl reads it
    (10G and 10GB are 10**10 bytes, 10GiB is 10 * 2**30, 1.5T is allowed).
    Raises ValueError with the reason."""
    if isinstance(value, bool):
        raise ValueError("not a size: %r" % (value,))
    if isinstance(value, int):
        return value
    text = str(value)
    match = re.match(r"[0-9.,]*", text)
    number_text = match.group(0).replace(",", "")
    try:
        number = Decimal(number_text)
    except InvalidOperation:
        raise ValueError("not a size: %s" % text)
    unit = text[match.end():].strip().lower()
    if unit in ("", "b"):
        factor = 1
    elif unit.rstrip("b") in _DECIMAL_UNITS and len(unit) <= 2:
        factor = 1000 ** _DECIMAL_UNITS[unit.rstrip("b")]
    elif unit[:1] in _DECIMAL_UNITS and unit[1:] in ("i", "ib"):
        factor = 1024 ** _DECIMAL_UNITS[unit[:1]]
    else:
        raise ValueError("unhandled size name: %s" % unit)
    size = int(number * factor)
    if size >= 2 ** 64:
        raise ValueError("too large: %s" % text)
    return size


# ---------------------------------------------------------------------------
# Physical drives


def _controller_or_range(device):
    """True for names kavroctl expands or the daemon resolves to another name
    (/dev/nvme3 is its lowest namespace, /dev/nvme0-3 four controllers): the
    PD they make never lists under that name, so a second run could not
    recognise it."""
    return re.match(r"^/dev/nvme[0-9]+([-,][0-9,\-]*)?$", device) is not None


def check_devices(devices):
    """The declared device names, duplicates dropped, or ValueError."""
    seen = []
    for device in devices:
        if not isinstance(device, str) or not device:
            raise ValueError("device names must be non-empty texts")
        if _controller_or_range(device):
            raise ValueError(
                "%s names a controller or a range; name each namespace "
                "(/dev/nvme0n1) or NQN so that the PD it becomes can be found again" % device)
        if not (device.startswith("/dev/") or device.startswith("nqn.")):
            raise ValueError(
                "%s is neither a device path (/dev/...) nor an NQN (nqn. ...)" % device)
        if device not in seen:
            seen.append(device)
    return seen


def pd_of_device(device, pds):
    """The PD record listed under this device path or NQN, or None."""
    for pd in pds:
        if device in (pd.get("Devpath"), pd.get("Guid")):
            return pd
    return None


def _in_dg(pd):
    return pd.get("DgId", "N/A") != "N/A"


def plan_physical_drives(devices, state, pds):
    """What to do for the declared devices given the listed PDs.

    Returns a dict: create (device names to take over, in declared order),
    delete (PD IDs to release, ascending), pds (the PD records of the devices
    that already are PDs). A PD still in a drive group cannot be released:
    that is a Conflict naming the group, since releasing it means deleting
    the group first."""
    devices = check_devices(devices)
    found = [(d, pd_of_device(d, pds)) for d in devices]
    existing = [pd for _, pd in found if pd is not None]
    if state == "present":
        return {"create": [d for d, pd in found if pd is None], "delete": [], "pds": existing}
    members = [pd for pd in existing if _in_dg(pd)]
    if members:
        raise Conflict("; ".join(
            "PD%d (%s) is a member of DG%s: remove its virtual drives and the drive group first"
            % (pd["PdId"], pd.get("Devpath", ""), pd["DgId"]) for pd in members))
    return {"create": [], "delete": sorted({pd["PdId"] for pd in existing}), "pds": existing}


# ---------------------------------------------------------------------------
# Drive groups


def check_pd_ids(pd_ids):
    """The declared member list, or ValueError: kavroctl would silently drop a
    repeated ID, and the group it made would never match the declaration."""
    seen = set()
    for pd_id in pd_ids:
        if pd_id in seen:
            raise ValueError("PD %d is listed twice in pds" % pd_id)
        if pd_id < 0 or pd_id > 31:
            raise ValueError("PD ID %d is outside 0-31" % pd_id)
        seen.add(pd_id)
    return list(pd_ids)


def describe_dg(group):
    return "DG%d (%s on PDs %s)" % (group["DgId"], group["Mode"],
                                    ", ".join(str(p) for p in group["PdIds"]))


def find_dg(pd_ids, groups):
    """The DG whose members are exactly these PDs (in any order), None when no
    DG holds any of them; Conflict when some of them are in a DG with other
    members."""
    wanted = set(pd_ids)
    overlapping = [g for g in groups if wanted & set(g["PdIds"])]
    for group in overlapping:
        if set(group["PdIds"]) == wanted:
            return group
    if overlapping:
        raise Conflict("no drive group has exactly PDs %s: %s" % (
            ", ".join(str(p) for p in pd_ids),
            "; ".join(describe_dg(g) for g in overlapping)))
    return None


def plan_drive_group(mode, pd_ids, state, groups):
    """What to do for one declared DG given the described DGs (records with
    DgId, Mode and PdIds in member order).

    Returns a dict: action ("create", "delete" or None) and group (the
    matching DG record, or None). A DG with exactly these members in this
    order and this mode is the declared one. Any other DG on some of the
    PDs is a Conflict, for both states: it is never deleted or rebuilt here,
    since that would destroy its data."""
    pd_ids = check_pd_ids(pd_ids)
    wanted = set(pd_ids)
    overlapping = [g for g in groups if wanted & set(g["PdIds"])]
    for group in overlapping:
        same_members = list(group["PdIds"]) == pd_ids
        if same_members and (mode is None or group["Mode"] == mode):
            return {"action": None if state == "present" else "delete", "group": group}
    if overlapping:
        declared = "%s on PDs %s" % (mode or "a drive group", ", ".join(str(p) for p in pd_ids))
        raise Conflict("declared %s, but %s: change the declaration or remove that "
                       "drive group by hand" % (
                           declared, "; ".join("%s exists" % describe_dg(g) for g in overlapping)))
    if state == "present":
        return {"action": "create", "group": None}
    return {"action": None, "group": None}


# ---------------------------------------------------------------------------
# Virtual drives


def check_vd_sizes(sizes):
    """The declared sizes as bytes (REST kept as is), or ValueError."""
    parsed = []
    for index, size in enumerate(sizes):
        if isinstance(size, str) and size.strip().lower() == REST:
            if index != len(sizes) - 1:
                raise ValueError("only the last size may be %r" % REST)
            parsed.append(REST)
            continue
        try:
            value = parse_size(size)
        except ValueError as e:
            raise ValueError("size %s of VD%d: %s" % (size, index, e))
        if value <= 0:
            raise ValueError("size %s of VD%d is not above zero" % (size, index))
        parsed.append(value)
    return parsed


def size_matches(actual, wanted):
    return wanted == REST or wanted <= actual < wanted + VD_SIZE_SLACK


def plan_virtual_drives(sizes, state, vds, prune=False):
    """What to do with one DG's VDs given its listed VD records.

    The declared list describes the DG's whole layout: entry i is VD i. The
    daemon gives a new VD the lowest free ID, so creating the missing entries
    in ascending order fills exactly those IDs. A VD whose size differs from
    its entry is a Conflict (sizes are never changed and data never dropped);
    VDs beyond the list are a Conflict too unless prune is set, when they are
    deleted. state absent deletes every VD of the DG.

    Returns a dict: create (list of (vd_id, size) in creation order, size in
    bytes or REST) and delete (VD IDs, highest first, as kavroctl sends them)."""
    by_id = {vd["VdId"]: vd for vd in vds}
    if state == "absent":
        return {"create": [], "delete": sorted(by_id, reverse=True)}
    sizes = check_vd_sizes(sizes)
    problems = []
    for vd_id, wanted in enumerate(sizes):
        vd = by_id.get(vd_id)
        if vd is not None and not size_matches(vd["Size"], wanted):
            problems.append("VD%d is %d bytes, declared %d" % (vd_id, vd["Size"], wanted))
    extras = sorted((i for i in by_id if i >= len(sizes)), reverse=True)
    if extras and not prune:
        problems.append("%s not declared (set prune to delete)" % ", ".join(
            "VD%d (%d bytes)" % (i, by_id[i]["Size"]) for i in sorted(extras)))
    if problems:
        raise Conflict("; ".join(problems))
    create = [(i, s) for i, s in enumerate(sizes) if i not in by_id]
    return {"create": create, "delete": extras}
