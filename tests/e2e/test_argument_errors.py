"""Bad arguments of the drive commands, in one table: each is refused before
anything is sent, with its status line (and the usage for an argument error),
the same message in the JSON record, the exit status, and no call of the
command's methods reaching the simulator, whose drives stay as they were."""

import pytest

from kvenv import pd_ids, run

NOUNS = {"pd": "physical drive", "dg": "drive group", "vd": "virtual drive"}
# The usage line that follows the status line of an argument error.
USES = {
    ("list", "pd"): "list physical_drive [flags]",
    ("list", "dg"): "list drive_group [flags]",
    ("list", "vd"): "list virtual_drive [flags]",
    ("describe", "pd"): "describe physical_drive <PD_ID> [flags]",
    ("describe", "dg"): "describe drive_group <DG_ID> [flags]",
    ("describe", "vd"): "describe virtual_drive <DG_ID> <VD_ID> [flags]",
    ("edit", "pd"): "edit physical_drive <PD_ID> <Attribute> <Value> [flags]",
    ("delete", "pd"): "delete physical_drive <PD_ID>... [flags]",
    ("replace", "pd"): "replace physical_drive <OLD_PD_ID> <NEW_DEV_[NQN|WWID|PATH]> [flags]",
}
LISTS = ("DriveGroupList", "VirtualDriveList")
HOTSPARE = "(Expects: [none global 0 1 2])"
PREFIXES = "(Expects: [/dev/nvme /dev/sd kavro.blk: t10. naa. nqn. uuid. eui.])"

# (simulator fixture, command line, exit status, message, methods never called)
# "sim" has no drives; "free_pds" PD0-7; "raid1_dgs" PD0-7 with DG0-2 of PD0-5.
CASES = [
    ("sim", ["list", "pd", "extra"], 3, "Requires no argument", ["PhysicalDriveList"]),
    ("sim", ["list", "pd", "--free", "--dg-id", "1"], 3,
     "Cannot specify DG when listing free PDs", ["PhysicalDriveList"]),
    ("sim", ["list", "pd", "-f", "-d", "4"], 3,
     "Cannot specify DG when listing free PDs", ["PhysicalDriveList"]),
    ("sim", ["list", "dg", "0"], 3, "Requires no argument", LISTS),
    ("sim", ["list", "dg", "-d", "a1-3b"], 3, "Specified DG ID in incorrect format: a1-3b", LISTS),
    ("sim", ["list", "dg", "-d", "0,x"], 3, "Specified DG ID in incorrect format: x", LISTS),
    ("sim", ["list", "dg", "-d", "1-2-3"], 3, "Specified DG ID in incorrect format: 1-2-3", LISTS),
    ("sim", ["list", "vd", "extra"], 3, "Requires no argument", LISTS),
    ("sim", ["list", "vd", "-d", "2147483648"], 3,
     "Specified DG ID in incorrect format: 2147483648", LISTS),
    ("sim", ["list", "vd", "-v", "one"], 3, "Specified VD ID in incorrect format: one", LISTS),
    # The DG filter is checked first.
    ("sim", ["list", "vd", "-v", "one", "-d", "two"], 3,
     "Specified DG ID in incorrect format: two", LISTS),

    ("sim", ["describe", "pd"], 3, "Requires exactly 1 argument(s)", ["PhysicalDriveDescribe"]),
    ("sim", ["describe", "pd", "1", "2"], 3, "Requires exactly 1 argument(s)",
     ["PhysicalDriveDescribe"]),
    ("sim", ["describe", "pd", "abc"], 3,
     'Specified PD ID incorrect format: parsing "abc": invalid syntax', ["PhysicalDriveDescribe"]),
    ("sim", ["describe", "pd", "4294967296"], 3,
     'Specified PD ID incorrect format: parsing "4294967296": value out of range',
     ["PhysicalDriveDescribe"]),
    ("sim", ["describe", "pd", "1.5"], 3,
     'Specified PD ID incorrect format: parsing "1.5": invalid syntax', ["PhysicalDriveDescribe"]),
    ("sim", ["describe", "dg"], 3, "Requires exactly 1 argument(s)", ["DriveGroupDescribe"]),
    ("sim", ["describe", "dg", "0", "1"], 3, "Requires exactly 1 argument(s)",
     ["DriveGroupDescribe"]),
    ("sim", ["describe", "dg", "8"], 3,
     'Specified DG ID incorrect format: parsing "8": value out of range', ["DriveGroupDescribe"]),
    ("sim", ["describe", "dg", "--", "-9"], 3,
     'Specified DG ID incorrect format: parsing "-9": value out of range', ["DriveGroupDescribe"]),
    ("sim", ["describe", "dg", "x"], 3,
     'Specified DG ID incorrect format: parsing "x": invalid syntax', ["DriveGroupDescribe"]),
    ("sim", ["describe", "dg", "0x1"], 3,
     'Specified DG ID incorrect format: parsing "0x1": invalid syntax', ["DriveGroupDescribe"]),
    ("sim", ["describe", "vd", "0"], 3, "Requires exactly 2 argument(s)",
     ["VirtualDriveDescribe"]),
    ("sim", ["describe", "vd", "0", "1", "2"], 3, "Requires exactly 2 argument(s)",
     ["VirtualDriveDescribe"]),
    ("sim", ["describe", "vd", "0", "x"], 3,
     'Specified VD ID incorrect format: parsing "x": invalid syntax', ["VirtualDriveDescribe"]),
    ("sim", ["describe", "vd", "x", "0"], 3,
     'Specified DG ID incorrect format: parsing "x": invalid syntax', ["VirtualDriveDescribe"]),
    ("sim", ["describe", "vd", "x", "y"], 3,
     'Specified DG ID incorrect format: parsing "x": invalid syntax', ["VirtualDriveDescribe"]),
    ("sim", ["describe", "vd", "2147483648", "0"], 3,
     'Specified DG ID incorrect format: parsing "2147483648": value out of range',
     ["VirtualDriveDescribe"]),
    ("sim", ["describe", "vd", "--", "0", "-2147483649"], 3,
     'Specified VD ID incorrect format: parsing "-2147483649": value out of range',
     ["VirtualDriveDescribe"]),

    ("raid1_dgs", ["edit", "pd", "0", "marker"], 3, "Requires at least 3 argument(s)",
     ["PhysicalDriveEdit"]),
    ("raid1_dgs", ["edit", "pd"], 3, "Requires at least 3 argument(s)", ["PhysicalDriveEdit"]),
    ("raid1_dgs", ["edit", "pd", "a", "marker", "offline"], 3,
     'Specified PD ID incorrect format: parsing "a": invalid syntax', ["PhysicalDriveEdit"]),
    ("raid1_dgs", ["edit", "pd", "32", "marker", "offline"], 3,
     "Specified PD ID incorrect format: Out of range: Min=0, Max=31, Input=32",
     ["PhysicalDriveEdit"]),
    ("raid1_dgs", ["edit", "pd", "0-32", "marker", "offline"], 3,
     "Specified PD ID incorrect format: Invalid ID range: Min=0, Max=31, Input=0-32",
     ["PhysicalDriveEdit"]),
    ("raid1_dgs", ["edit", "pd", "0,", "marker", "offline"], 3,
     'Specified PD ID incorrect format: parsing "": invalid syntax', ["PhysicalDriveEdit"]),
    ("raid1_dgs", ["edit", "pd", "0", "colour", "red"], 3,
     "Unknown attribute: colour (Expects: [marker hotspare locating])", ["PhysicalDriveEdit"]),
    ("raid1_dgs", ["edit", "pd", "0", "marker", "Offline"], 3,
     "Invalid marker value: Offline (Expects: [offline online bad good])", ["PhysicalDriveEdit"]),
    ("raid1_dgs", ["edit", "pd", "0", "locating", "on"], 3,
     "Invalid locating value: on (Expects: [start stop])", ["PhysicalDriveEdit"]),
    ("raid1_dgs", ["edit", "pd", "6", "hotspare", "3"], 3,
     f"Invalid hotspare value: 3 {HOTSPARE}", ["PhysicalDriveEdit"]),
    ("raid1_dgs", ["edit", "pd", "6", "hotspare", "4"], 3,
     f"Invalid hotspare value: 4 {HOTSPARE}", ["PhysicalDriveEdit"]),
    ("raid1_dgs", ["edit", "pd", "6", "hotspare", "0-1", "3"], 3,
     f"Invalid hotspare value: 3 {HOTSPARE}", ["PhysicalDriveEdit"]),
    ("raid1_dgs", ["edit", "pd", "6", "hotspare", "0,3"], 3,
     f"Invalid hotspare value: 3 {HOTSPARE}", ["PhysicalDriveEdit"]),
    ("raid1_dgs", ["edit", "pd", "6", "hotspare", "0-1,4"], 3,
     f"Invalid hotspare value: 0-1,4 {HOTSPARE}", ["PhysicalDriveEdit"]),
    ("raid1_dgs", ["edit", "pd", "6", "hotspare", "Global"], 3,
     f"Invalid hotspare value: Global {HOTSPARE}", ["PhysicalDriveEdit"]),

    ("free_pds", ["delete", "pd"], 3, "Requires at least 1 argument(s)", ["PhysicalDriveDelete"]),
    ("free_pds", ["delete", "pd", "34"], 3,
     "Specified PD ID in incorrect format: Out of range: Min=0, Max=33, Input=34",
     ["PhysicalDriveDelete"]),
    ("free_pds", ["delete", "pd", "0", "1-34"], 3,
     "Specified PD ID in incorrect format: Invalid ID range: Min=0, Max=33, Input=1-34",
     ["PhysicalDriveDelete"]),
    ("free_pds", ["delete", "pd", "x"], 3,
     'Specified PD ID in incorrect format: parsing "x": invalid syntax', ["PhysicalDriveDelete"]),
    ("free_pds", ["delete", "pd", "--", "-1"], 3,
     "Specified PD ID in incorrect format: Out of range: Min=0, Max=33, Input=-1",
     ["PhysicalDriveDelete"]),
    # Refusals that are not argument errors: no usage follows.
    ("free_pds", ["delete", "pd", "32"], 9,
     "Cannot delete imported bootable PD: 32, please delete the DG directly.",
     ["PhysicalDriveDelete"]),
    ("free_pds", ["delete", "pd", "33", "0-32", "33"], 9,
     "Cannot delete imported bootable PD: 33,32, please delete the DG directly.",
     ["PhysicalDriveDelete"]),

    ("sim", ["replace", "pd", "0"], 3, "Requires exactly 2 argument(s)",
     ["PhysicalDriveReplace"]),
    ("sim", ["replace", "pd", "0", "/dev/nvme1", "/dev/nvme2"], 3,
     "Requires exactly 2 argument(s)", ["PhysicalDriveReplace"]),
    ("sim", ["replace", "pd", "x", "/dev/nvme1"], 3,
     'Specified incorrect PD ID format: parsing "x": invalid syntax', ["PhysicalDriveReplace"]),
    ("sim", ["replace", "pd", "", "/dev/nvme1"], 3,
     'Specified incorrect PD ID format: parsing "": invalid syntax', ["PhysicalDriveReplace"]),
    ("sim", ["replace", "pd", "0-1", "/dev/nvme1"], 3,
     'Specified incorrect PD ID format: parsing "0-1": invalid syntax', ["PhysicalDriveReplace"]),
    ("sim", ["replace", "pd", "2147483648", "/dev/nvme1"], 3,
     'Specified incorrect PD ID format: parsing "2147483648": value out of range',
     ["PhysicalDriveReplace"]),
    ("sim", ["replace", "pd", "--", "-2147483649", "/dev/nvme1"], 3,
     'Specified incorrect PD ID format: parsing "-2147483649": value out of range',
     ["PhysicalDriveReplace"]),
    ("sim", ["replace", "pd", "0", "sdb"], 3, f"Invalid prefix: sdb {PREFIXES}",
     ["PhysicalDriveReplace"]),
    ("sim", ["replace", "pd", "0", "/dev/vda"], 3, f"Invalid prefix: /dev/vda {PREFIXES}",
     ["PhysicalDriveReplace"]),
    ("sim", ["replace", "pd", "x", "sdb"], 3,
     'Specified incorrect PD ID format: parsing "x": invalid syntax', ["PhysicalDriveReplace"]),
]


@pytest.mark.parametrize("setup, argv, code, message, unsent", CASES,
                         ids=[" ".join(c[1]) or "-" for c in CASES])
def test_argument_errors_send_nothing(request, host_root, setup, argv, code, message, unsent):
    sim = request.getfixturevalue(setup)
    verb, noun, *args = argv
    before = pd_ids(sim)
    # Flags first, so that arguments after "--" stay last.
    port = ["--daemon-port", str(sim.port)]
    r = run([verb, noun, *port, *args], host_root)
    assert (r.code, r.out) == (code, ""), r
    status = f"{verb.capitalize()} {NOUNS[noun]} failed: {message}"
    if code == 3:
        assert r.err.startswith(f"{status}\nUsage:\n  kavroctl {USES[verb, noun]}\n"), r
    else:
        assert r.err == status + "\n"
    r = run([verb, noun, *port, "--format", "json", *args], host_root)
    assert r.code == code
    assert r.json() == {"ErrorCode": code, "ErrorMessage": message, "Result": None}
    for method in unsent:
        assert sim.calls(method) == [], method
    assert pd_ids(sim) == before
