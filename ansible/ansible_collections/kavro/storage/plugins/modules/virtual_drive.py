#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: virtual_drive
short_description: Declare the virtual drives of a drive group as a list of sizes
description:
  - Declares the whole virtual-drive (VD) layout of one drive group (DG) as a list
    of sizes, creating the missing VDs with C(kavroctl create virtual_drive) and,
    on request, deleting the others with C(kavroctl delete virtual_drive), by
    running C(kavroctl --format json) on the managed host.
  - VDs have no names, only IDs the daemon assigns (the lowest free one of the DG),
    so the layout is positional. Entry I(i) of I(sizes) is VD I(i). A missing VD
    is created; missing ones are created in ascending order, so each gets exactly
    the ID of its entry, also when an earlier one was deleted by hand.
  - A VD counts as its entry when it is at least the declared size and larger by
    less than 1 MiB (the daemon rounds a size up to its allocation unit).
  - A VD whose size differs from its entry is a conflict, and so are VDs beyond the
    end of the list unless I(prune=true). The module then fails and changes
    nothing. Sizes are never changed and no VD is deleted unless asked for, since
    either would destroy data.
  - I(state=absent) deletes every VD of the DG.
version_added: "1.0.0"
author:
  - Vantrel storage team (!UNKNOWN)
options:
  dg_id:
    description: ID of the DG. Exactly one of I(dg_id) and I(pds) is required.
    type: int
  pds:
    description:
      - The DG whose members are exactly these PD IDs (in any order), as declared
        with M(kavro.storage.drive_group). Exactly one of I(dg_id) and I(pds) is
        required.
      - A DG that holds only some of them, or others too, is a conflict.
    type: list
    elements: int
  sizes:
    description:
      - The sizes of VD0, VD1, ... of the DG, each a number of bytes or a size text
        as C(kavroctl) reads it (C(100G) and C(100GB) are 10^11 bytes, C(100GiB) is
        100 * 2^30 bytes).
      - The last entry may be C(rest), a VD over the largest free extent of the DG
        when it is created; any existing VD matches it.
      - Required when I(state=present).
    type: list
    elements: raw
  prune:
    description: Delete the VDs beyond the end of I(sizes) instead of failing.
    type: bool
    default: false
  force:
    description:
      - Delete VDs even when exported or under a consistency check
        (C(kavroctl delete virtual_drive --force)).
    type: bool
    default: false
  state:
    description:
      - C(present) makes the DG's VDs match I(sizes); C(absent) deletes all VDs of
        the DG.
    type: str
    default: present
    choices: [present, absent]
extends_documentation_fragment:
  - kavro.storage.kavroctl
attributes:
  check_mode:
    description: Can run in check mode and report what would change, without changing it.
    support: full
    details:
      - When the DG does not exist yet (its creation was only checked), check mode
        reports every VD of I(sizes) as to be created instead of failing.
  diff_mode:
    description: Shows the records before and after the change in diff mode.
    support: full
seealso:
  - module: kavro.storage.drive_group
"""

EXAMPLES = r"""
- name: VD0 of 100 GB and VD1 of 200 GiB on the RAID5 DG of PD0-PD2
  kavro.storage.virtual_drive:
    pds: [0, 1, 2]
    sizes: [100G, 200GiB]

- name: Add VD2 over the rest of the DG's free space
  kavro.storage.virtual_drive:
    pds: [0, 1, 2]
    sizes: [100G, 200GiB, rest]

- name: Keep only VD0, deleting VD1 and VD2
  kavro.storage.virtual_drive:
    dg_id: 0
    sizes: [100G]
    prune: true

- name: Remove all VDs of DG0
  kavro.storage.virtual_drive:
    dg_id: 0
    state: absent
"""

RETURN = r"""
dg_id:
  description: ID of the DG; null when it does not exist.
  returned: always
  type: int
  sample: 0
virtual_drives:
  description:
    - The DG's VDs as C(kavroctl list virtual_drive --format json) prints them
      (VdId, DgId, Size, DevPath, State, Exported), by VD ID.
  returned: always
  type: list
  elements: dict
  sample:
    - VdId: 0
      DgId: 0
      Size: 100000002048
      DevPath: /dev/kvd0n0
      State: OPTIMAL
      Exported: false
error_code:
  description: kavroctl's ErrorCode when a kavroctl command failed.
  returned: failure
  type: int
  sample: 9
error_message:
  description: kavroctl's ErrorMessage when a kavroctl command failed.
  returned: failure
  type: str
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kavro.storage.plugins.module_utils.args import module_kwargs
from ansible_collections.kavro.storage.plugins.module_utils.kavroctl import run_module
from ansible_collections.kavro.storage.plugins.module_utils.plan import (
    REST, Conflict, check_vd_sizes, find_dg, plan_virtual_drives)


def _find_dg_id(module, kavroctl):
    """The DG's ID, or None when there is no such DG."""
    params = module.params
    if params["pds"] is not None:
        group = find_dg(params["pds"], kavroctl.describe_groups())
        return None if group is None else group["DgId"]
    ids = [g["DgId"] for g in kavroctl.list("drive_group")]
    return params["dg_id"] if params["dg_id"] in ids else None


def _vds_of(kavroctl, dg_id):
    if dg_id is None:
        return []
    vds = [vd for vd in kavroctl.list("virtual_drive") if vd["DgId"] == dg_id]
    return sorted(vds, key=lambda vd: vd["VdId"])


def _layout(vds):
    return [{"vd_id": vd["VdId"], "size": vd["Size"]} for vd in vds]


def run(module, kavroctl):
    params = module.params
    try:
        if params["state"] == "present":
            check_vd_sizes(params["sizes"])
        dg_id = _find_dg_id(module, kavroctl)
    except (Conflict, ValueError) as e:
        module.fail_json(msg=str(e))
    where = "DG%d" % params["dg_id"] if params["dg_id"] is not None else \
        "the drive group of PDs %s" % ", ".join(str(p) for p in params["pds"])
    if dg_id is None and params["state"] == "present" and not module.check_mode:
        module.fail_json(msg="%s does not exist" % where)

    vds = _vds_of(kavroctl, dg_id)
    try:
        plan = plan_virtual_drives(params["sizes"], params["state"], vds, params["prune"])
    except (Conflict, ValueError) as e:
        module.fail_json(msg="%s: %s" % (where, e), virtual_drives=vds, dg_id=dg_id)
    changed = bool(plan["create"] or plan["delete"])
    before = _layout(vds)
    after = [entry for entry in before if entry["vd_id"] not in plan["delete"]]
    after += [{"vd_id": i, "size": size} for i, size in plan["create"]]
    after.sort(key=lambda entry: entry["vd_id"])
    if dg_id is None and changed:
        module.warn("%s does not exist yet; check mode assumes an empty one" % where)

    if changed and not module.check_mode:
        if plan["delete"]:
            kavroctl.run("delete", "virtual_drive", dg_id, *(
                plan["delete"] + (["--force"] if params["force"] else [])))
        for vd_id, size in plan["create"]:
            args = [dg_id] if size == REST else [dg_id, size]
            created = kavroctl.run("create", "virtual_drive", *args)
            if created["VdId"] != vd_id:
                module.fail_json(msg="DG%d gave the new VD the ID %d where VD%d was declared; "
                                 "its VD IDs changed while the module ran"
                                 % (dg_id, created["VdId"], vd_id),
                                 virtual_drives=_vds_of(kavroctl, dg_id), dg_id=dg_id)
        vds = _vds_of(kavroctl, dg_id)

    result = dict(changed=changed, dg_id=dg_id, virtual_drives=vds)
    if module._diff:
        result["diff"] = dict(before={"dg_id": dg_id, "virtual_drives": before},
                              after={"dg_id": dg_id, "virtual_drives": after})
    module.exit_json(**result)


def main():
    run_module(AnsibleModule(supports_check_mode=True, **module_kwargs("virtual_drive")), run)


if __name__ == "__main__":
    main()
