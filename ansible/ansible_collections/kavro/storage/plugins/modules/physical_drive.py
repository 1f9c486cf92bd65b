#!/usr/bin/python
# -*- coding: utf-8 -*-

from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: physical_drive
short_description: Take block devices over as physical drives, or release them
description:
  - Makes each listed device a physical drive (PD) of the RAID service
    (C(kavroctl create physical_drive)), or releases the PDs on them
    (C(kavroctl delete physical_drive)), by running C(kavroctl --format json) on
    the managed host.
  - A device that already is a PD is left as it is; a device that is no PD counts
    as released. A device is recognised by the device path or the NQN that
    C(kavroctl list physical_drive) shows for its PD.
  - A PD that is still a member of a drive group is not released; the module
    fails, names the drive group and changes nothing. Remove the group's virtual
    drives and the group first.
version_added: "1.0.0"
author:
  - Vantrel storage team (!UNKNOWN)
options:
  devices:
    description:
      - The devices, each a namespace device path (C(/dev/nvme0n1)) or an NVMe
        subsystem NQN (C(nqn. ...)).
      - Controller paths (C(/dev/nvme0)) and ranges (C(/dev/nvme0-3)) are refused,
        since the PD they make lists under another name and a second run could not
        find it again.
    type: list
    elements: str
    required: true
  state:
    description: C(present) takes the devices over as PDs, C(absent) releases them.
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
notes:
  - When the daemon takes over only some of the devices, the module fails with
    kavroctl's partial-failure code 1001 and each failed device's message; the
    PDs that were made stay.
seealso:
  - module: kavro.storage.drive_group
  - module: kavro.storage.facts
"""

EXAMPLES = r"""
- name: Take three NVMe drives over as PDs
  kavro.storage.physical_drive:
    devices:
      - /dev/nvme0n1
      - /dev/nvme1n1
      - /dev/nvme2n1
  register: pds

- name: Their PD IDs
  ansible.builtin.debug:
    msg: "{{ pds.physical_drives | map(attribute='PdId') | list }}"

- name: Release them (they must be in no drive group)
  kavro.storage.physical_drive:
    devices: [/dev/nvme0n1, /dev/nvme1n1, /dev/nvme2n1]
    state: absent
"""

RETURN = r"""
physical_drives:
  description:
    - The PDs on the listed devices as C(kavroctl list physical_drive --format json)
      prints them (PdId, DgId, Devpath, Guid, Model, Capacity, SlotId, State,
      Progress, Status, Numa), in the order of I(devices). Devices that are no PD
      are left out.
  returned: always
  type: list
  elements: dict
  sample:
    - PdId: 0
      DgId: N/A
      Devpath: /dev/nvme0n1
      State: UNCONFIGURED_GOOD
error_code:
  description: kavroctl's ErrorCode when a kavroctl command failed.
  returned: failure
  type: int
  sample: 1001
error_message:
  description: kavroctl's ErrorMessage when a kavroctl command failed.
  returned: failure
  type: str
"""

from ansible.module_utils.basic import AnsibleModule
from ansible_collections.kavro.storage.plugins.module_utils.args import module_kwargs
from ansible_collections.kavro.storage.plugins.module_utils.kavroctl import run_module
from ansible_collections.kavro.storage.plugins.module_utils.plan import (
    Conflict, check_devices, pd_of_device, plan_physical_drives)


def _records(devices, pds):
    found = [pd_of_device(d, pds) for d in devices]
    return [pd for pd in found if pd is not None]


def run(module, kavroctl):
    params = module.params
    pds = kavroctl.list("physical_drive")
    try:
        devices = check_devices(params["devices"])
        plan = plan_physical_drives(devices, params["state"], pds)
    except (Conflict, ValueError) as e:
        module.fail_json(msg=str(e))
    before = [d for d in devices if pd_of_device(d, pds) is not None]
    if params["state"] == "present":
        after = list(devices)
    else:
        after = []
    changed = bool(plan["create"] or plan["delete"])

    if changed and not module.check_mode:
        if plan["create"]:
            kavroctl.run("create", "physical_drive", *(plan["create"] + ["--quiet"]))
        if plan["delete"]:
            kavroctl.run("delete", "physical_drive", *plan["delete"])
        pds = kavroctl.list("physical_drive")

    result = dict(changed=changed, physical_drives=_records(devices, pds))
    if module._diff:
        result["diff"] = dict(before={"physical_drives": before},
                              after={"physical_drives": after})
    module.exit_json(**result)


def main():
    run_module(AnsibleModule(supports_check_mode=True, **module_kwargs("physical_drive")), run)


if __name__ == "__main__":
    main()
