#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: drive_group
short_description: Declare a RAID drive group on a set of physical drives
description:
  - Creates a drive group (DG) of the given mode on the given physical drives
    (PDs), or deletes it, by running C(kavroctl --format json) on the managed host.
  - A DG with exactly these members, in this order, and this mode is the declared
    one; it is left as it is.
  - A DG that holds some of these PDs with another mode, other members or another
    member order is a conflict. The module then fails and changes nothing, for
    both states; it never deletes or rebuilds a DG that differs from the
    declaration, since that would destroy the DG's data.
  - Deleting a DG that still holds virtual drives fails with the daemon's message;
    remove them first with M(kavro.storage.virtual_drive).
version_added: "1.0.0"
author:
  - Vantrel storage team (!UNKNOWN)
options:
  pds:
    description:
      - IDs of the member PDs, in member order (the order sets the layout, for
        RAID10 the mirrored pairs).
      - Each ID at most once.
    type: list
    elements: int
    required: true
  mode:
    description:
      - RAID level of the DG. Required when I(state=present).
      - With I(state=absent) and no I(mode), the DG with exactly the members
        I(pds) is deleted whatever its level.
    type: str
    choices: [RAID0, RAID1, RAID10, RAID5, RAID6]
  init:
    description:
      - Initialisation of a new DG (C(--background-init), C(--foreground-init),
        C(--force-clean) of C(kavroctl create drive_group)); C(default) lets the
        daemon choose.
      - Used only when the DG is created.
    type: str
    default: default
    choices: [default, background, foreground, force_clean]
  rebuild_speed:
    description:
      - Rebuild speed of the DG, set with C(kavroctl edit drive_group) when it
        differs from the DG's current setting. Left alone when not given.
    type: str
    choices: [low, normal, high]
  state:
    description:
      - C(present) creates the DG when no DG holds any of the PDs; C(absent)
        deletes the declared DG.
    type: str
    default: present
    choices: [present, absent]
extends_documentation_fragment:
  - kavro.storage.kavroctl
attributes:
  check_mode:
    description: Can run in check mode and report what would change, without changing it.
    support: full
  diff_mode:
    description: Shows the records before and after the change in diff mode.
    support: full
seealso:
  - module: kavro.storage.physical_drive
  - module: kavro.storage.virtual_drive
"""

EXAMPLES = r"""
- name: A RAID5 drive group on PD0, PD1 and PD2
  kavro.storage.drive_group:
    mode: RAID5
    pds: [0, 1, 2]
    rebuild_speed: high
  register: dg

- name: Show its ID
  ansible.builtin.debug:
    msg: "DG{{ dg.drive_group.DgId }}"

- name: Delete it again (its virtual drives must be gone)
  kavro.storage.drive_group:
    mode: RAID5
    pds: [0, 1, 2]
    state: absent
"""

RETURN = r"""
drive_group:
  description:
    - The declared DG as C(kavroctl describe drive_group --format json) prints it
      (DgId, Mode, Capacity, Free, Used, State, Progress, Status, PdIds, NumOfVds,
      Attrs); null when it does not exist (after I(state=absent), or in check
      mode before it is created).
  returned: always
  type: dict
  sample:
    DgId: 0
    Mode: RAID5
    PdIds: [0, 1, 2]
    NumOfVds: 0
    State: INIT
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
from ansible_collections.kavro.storage.plugins.module_utils.plan import Conflict, plan_drive_group

_INIT_FLAGS = {
    "default": [],
    "background": ["--background-init"],
    "foreground": ["--foreground-init"],
    "force_clean": ["--force-clean"],
}


def _summary(group):
    if group is None:
        return None
    summary = {"mode": group["Mode"], "pds": list(group["PdIds"])}
    if (group.get("Attrs") or {}).get("rebuild_speed") is not None:
        summary["rebuild_speed"] = group["Attrs"]["rebuild_speed"]
    return summary


def _find(groups, dg_id):
    for group in groups:
        if group["DgId"] == dg_id:
            return group
    return None


def run(module, kavroctl):
    params = module.params
    groups = kavroctl.describe_groups()
    try:
        plan = plan_drive_group(params["mode"], params["pds"], params["state"], groups)
    except (Conflict, ValueError) as e:
        module.fail_json(msg=str(e))
    group = plan["group"]
    before = _summary(group)
    after = before
    changed = plan["action"] is not None
    if plan["action"] == "create":
        after = {"mode": params["mode"], "pds": list(params["pds"])}
    elif plan["action"] == "delete":
        after = None
    speed = params["rebuild_speed"]
    edit_speed = (params["state"] == "present" and speed is not None
                  and (group is None or (group.get("Attrs") or {}).get("rebuild_speed") != speed))
    if edit_speed:
        changed = True
        after = dict(after, rebuild_speed=speed)

    if changed and not module.check_mode:
        if plan["action"] == "create":
            created = kavroctl.run("create", "drive_group", params["mode"],
                                   *(params["pds"] + _INIT_FLAGS[params["init"]] + ["--quiet"]))
            dg_id = created["DgId"]
        elif plan["action"] == "delete":
            kavroctl.run("delete", "drive_group", group["DgId"])
            dg_id = None
        else:
            dg_id = group["DgId"]
        if edit_speed:
            kavroctl.run("edit", "drive_group", dg_id, "rebuild_speed", speed)
        group = None if dg_id is None else _find(kavroctl.describe_groups(), dg_id)

    result = dict(changed=changed, drive_group=group)
    if module._diff:
        result["diff"] = dict(before={"drive_group": before}, after={"drive_group": after})
    module.exit_json(**result)


def main():
    run_module(AnsibleModule(supports_check_mode=True, **module_kwargs("drive_group")), run)


if __name__ == "__main__":
    main()
