"""edit, delete and replace physical_drive against the simulator: argument
checks, the requests sent, per-PD result lines, JSON and completion."""


import pytest

from kvenv import pd_ids, raw_add_pds, raw_add_raid1, requests, run

NQN = "nqn.2023-04.com.vantrel:nvm-subsys-sn-KSIM{:06d}"


def pd_command(verb, args, root, sim, fmt):
    # Flags first, so that arguments after "--" stay last.
    flags = ["--daemon-port", str(sim.port)] + (["--format", fmt] if fmt else [])
    return run([verb, "pd", *flags, *args], root)


# ---------------------------------------------------------------- edit

EDIT_USE = "edit physical_drive <PD_ID> <Attribute> <Value>"


def edit(args, root, sim, fmt=None):
    return pd_command("edit", args, root, sim, fmt)


def edits(sim):
    return [(r["pd_id"], r["attr"], r["val"]) for r in requests(sim, "PhysicalDriveEdit")]


@pytest.mark.parametrize("ids,sent", [("0-2", [0, 1, 2]), ("0,0", [0, 0]), ("7,2-3,7", [7, 2, 3, 7])])
def test_edit_sends_one_call_per_pd_in_order(host_root, free_pds, ids, sent):
    r = edit([ids, "locating", "start"], host_root, free_pds)
    assert r.code == 0, r
    assert edits(free_pds) == [(i, "locating", "start") for i in sent]
    assert r.out == ""
    assert r.err == "Edit physical drive successfully.\n" + "".join(
        f"Edit physical drive PD{i} successfully.\n" for i in sent)


def test_edit_success_in_json_leaves_the_empty_list_null(host_root, free_pds):
    r = edit(["1-2", "locating", "stop"], host_root, free_pds, fmt="json")
    assert r.code == 0
    assert r.json() == {"ErrorCode": 0, "ErrorMessage": "",
                        "Result": {"SuccessfulPdIds": [1, 2], "FailedPdIds": None}}


def test_edit_partial_failure(host_root, raid1_dgs):
    # PD6 is in no drive group, so it cannot be taken offline; PD9 does not exist.
    r = edit(["0,6,9,1", "marker", "offline"], host_root, raid1_dgs)
    assert r.code == 233  # 1001
    assert edits(raid1_dgs) == [(i, "marker", "offline") for i in (0, 6, 9, 1)]
    assert r.err == ("Edit physical drive failed: Failed to edit some PDs.\n"
                     "Edit physical drive PD0 successfully.\n"
                     "Edit physical drive PD1 successfully.\n"
                     "Edit physical drive PD6 failed: PD6 is not a member of a drive group\n"
                     "Edit physical drive PD9 failed: PD9 does not exist\n")
    r = edit(["6,9", "marker", "offline"], host_root, raid1_dgs, fmt="json")
    assert r.code == 233
    assert r.json() == {
        "ErrorCode": 1001, "ErrorMessage": "Failed to edit some PDs.",
        "Result": {"SuccessfulPdIds": None, "FailedPdIds": [
            {"Id": 6, "ErrorCode": 9, "ErrorMessage": "PD6 is not a member of a drive group"},
            {"Id": 9, "ErrorCode": 5, "ErrorMessage": "PD9 does not exist"}]}}


def test_edit_call_failures_are_recorded_per_pd(host_root, sim_factory):
    s = sim_factory("--fault", "PhysicalDriveEdit=14:daemon going away")
    r = edit(["0-1", "locating", "start"], host_root, s)
    assert r.code == 233
    assert r.err == ("Edit physical drive failed: Failed to edit some PDs.\n"
                     "Edit physical drive PD0 failed: daemon going away\n"
                     "Edit physical drive PD1 failed: daemon going away\n")


@pytest.mark.parametrize("values,sent", [
    (["0-1", "2"], "0,1,2"),
    (["1", "1", "0"], "1,0"),
    (["2,0"], "2,0"),
    (["002"], "2"),
    (["global", "1"], "global"),
    (["none"], "none"),
    # The IDs do not all expand: the first value alone is checked and sent as typed.
    (["0", "global"], "0"),
])
def test_edit_hotspare_value_sent(host_root, raid1_dgs, values, sent):
    r = edit(["6", "hotspare", *values], host_root, raid1_dgs)
    assert r.code == 0, r
    assert edits(raid1_dgs) == [(6, "hotspare", sent)]


def test_edit_hotspare_without_drive_groups_offers_words_only(host_root, free_pds):
    r = edit(["6", "hotspare", "0"], host_root, free_pds, fmt="json")
    assert r.code == 3
    assert r.json() == {"ErrorCode": 3, "Result": None,
                        "ErrorMessage": "Invalid hotspare value: 0 (Expects: [none global])"}


def test_edit_help_lists_the_attribute_table(host_root):
    out = run(["edit", "pd", "-h"], host_root).out
    assert out.startswith("Edit physical drive setting\n\nUsage:\n  kavroctl " + EDIT_USE + " [flags]\n\n"
                          "Aliases:\n  physical_drive, pd\n\nExamples:\n"
                          "  # Manually mark PD0 state to offline\n    kavroctl edit pd 0 marker offline\n\n")
    assert ("  # Set PD0 as the hotspare for DG0, DG1 and DG2\n    kavroctl edit pd 0 hotspare 0-1 2\n\n"
            "  # Start locating PD0\n    kavroctl edit pd 0 locating start\n\n"
            "<Attribute> <Value>:\n\n"
            "  marker: offline\n          online\n          bad\n          good\n\n"
            "  hotspare: none\n            global\n            <DG_ID>\n\n"
            "  locating: start\n            stop\n") in out


def complete(words, root, sim):
    return run(["__completeNoDesc", *words[:2], "--daemon-port", str(sim.port), *words[2:]], root).out


@pytest.mark.parametrize("words,expected", [
    (["edit", "pd", ""], "0\n1\n2\n3\n4\n5\n6\n7\n:4\n"),
    (["edit", "pd", "5"], "5\n:4\n"),
    (["edit", "pd", "0", ""], "marker\nhotspare\nlocating\n:4\n"),
    (["edit", "pd", "0", "lo"], "locating\n:4\n"),
    (["edit", "pd", "0", "hotspare", ""], "none\nglobal\n0\n1\n2\n:4\n"),
    (["edit", "pd", "0", "hotspare", "g"], "global\n:2\n"),
    (["edit", "pd", "0", "marker", "o"], "offline\nonline\n:2\n"),
    (["edit", "pd", "0", "hotspare", "0", ""], ":4\n"),
])
def test_edit_completion(host_root, raid1_dgs, words, expected):
    assert complete(words, host_root, raid1_dgs) == expected


# ---------------------------------------------------------------- delete

DELETE_USE = "delete physical_drive <PD_ID>... [flags]"


def delete(args, root, sim, fmt=None):
    return pd_command("delete", args, root, sim, fmt)


def test_delete_expands_and_deduplicates_ids(host_root, free_pds):
    r = delete(["0-2", "5", "5"], host_root, free_pds)
    assert r.code == 0, r
    assert requests(free_pds, "PhysicalDriveDelete") == [{"pd_ids": [0, 1, 2, 5], "replace": False}]
    assert r.out == ""
    assert r.err == ("Delete physical drive successfully.\n"
                     "Delete physical drive PD0 successfully.\n"
                     "Delete physical drive PD1 successfully.\n"
                     "Delete physical drive PD2 successfully.\n"
                     "Delete physical drive PD5 successfully.\n")
    assert pd_ids(free_pds) == [3, 4, 6, 7]


def test_delete_success_in_json_writes_an_empty_failed_list(host_root, free_pds):
    r = delete(["7,3"], host_root, free_pds, fmt="json")
    assert r.code == 0
    assert r.json() == {"ErrorCode": 0, "ErrorMessage": "",
                        "Result": {"SuccessfulPdIds": [7, 3], "FailedPdIds": []}}
    assert '"FailedPdIds": []' in r.out


def test_delete_partial_failure(host_root, raid1_dgs):
    # PD2 is a member of DG1 and stays; PD6 and PD7 are deleted.
    r = delete(["6", "2", "7"], host_root, raid1_dgs)
    assert r.code == 233
    assert r.err == ("Delete physical drive failed: Failed to delete some PDs.\n"
                     "Delete physical drive PD6 successfully.\n"
                     "Delete physical drive PD7 successfully.\n"
                     "Delete physical drive PD2 failed: PD2 is a member of DG1; "
                     "delete the drive group or replace the PD first\n")
    assert pd_ids(raid1_dgs) == [0, 1, 2, 3, 4, 5]
    r = delete(["1-2", "9"], host_root, raid1_dgs, fmt="json")
    assert r.code == 233
    assert r.json()["Result"] == {"SuccessfulPdIds": [], "FailedPdIds": [
        {"Id": 1, "ErrorCode": 9,
         "ErrorMessage": "PD1 is a member of DG0; delete the drive group or replace the PD first"},
        {"Id": 2, "ErrorCode": 9,
         "ErrorMessage": "PD2 is a member of DG1; delete the drive group or replace the PD first"},
        {"Id": 9, "ErrorCode": 5, "ErrorMessage": "PD9 does not exist"}]}


@pytest.mark.parametrize("fmt", ["default", "json"])
def test_delete_call_failure(host_root, sim_factory, fmt):
    s = sim_factory("--fault", "PhysicalDriveDelete=10:config busy")
    r = delete(["0"], host_root, s, fmt=fmt)
    assert r.code == 10
    assert r.err == "Delete physical drive failed: config busy\n"
    if fmt == "json":
        assert r.json() == {"ErrorCode": 10, "ErrorMessage": "config busy", "Result": None}
    else:
        assert r.out == ""


@pytest.mark.parametrize("words,expected", [
    (["delete", "pd", ""], "0\n1\n2\n3\n4\n5\n6\n7\n:4\n"),
    # Each given ID is replaced by the last candidate, so the order changes.
    (["delete", "pd", "0", "1", ""], "7\n6\n2\n3\n4\n5\n:4\n"),
    (["delete", "pd", "0", "1", "2", "3", "4", "5", "6", ""], "7\n:2\n"),
    (["delete", "pd", "0", "1", "2", "3", "4", "5", "6", "7"], "7\n:2\n"),
    (["delete", "pd", "0", "1", "2", "3", "4", "5", "6", "7", ""], ":2\n"),
])
def test_delete_completion(host_root, free_pds, words, expected):
    assert complete(words, host_root, free_pds) == expected


def test_delete_help(host_root):
    out = run(["delete", "pd", "--help"], host_root).out
    assert out.startswith("Delete a physical drive\n\nUsage:\n  kavroctl " + DELETE_USE + "\n\n"
                          "Aliases:\n  physical_drive, pd\n\nExamples:\n"
                          "  # Delete PD0\n    kavroctl delete physical_drive 0\n\n"
                          "  # Delete PD0, 1, 2 and 5\n    kavroctl delete physical_drive 0-2 5\n\n"
                          "Flags:\n")


# ---------------------------------------------------------------- replace

REPLACE_USE = "replace physical_drive <OLD_PD_ID> <NEW_DEV_[NQN|WWID|PATH]> [flags]"
REPLACE_PREFIXES = "[/dev/nvme /dev/sd kavro.blk: t10. naa. nqn. uuid. eui.]"


def replace(args, root, sim, fmt=None):
    return pd_command("replace", args, root, sim, fmt)


@pytest.mark.parametrize("fmt", ["default", "json"])
def test_replace_sends_the_pd_and_the_name_as_typed(host_root, sim_factory, fmt):
    s = sim_factory("--time-scale", "1000000")
    raw_add_pds(s, 2)
    raw_add_raid1(s, 0, 1)
    r = replace(["0", "/dev/nvme6n1"], host_root, s, fmt=fmt)
    assert r.code == 0, r
    assert requests(s, "PhysicalDriveReplace") == [{"old_pd": 0, "new_dev_id": "/dev/nvme6n1"}]
    assert r.err == "Replace physical drive successfully.\n"
    if fmt == "json":
        assert r.json() == {"ErrorCode": 0, "ErrorMessage": "", "Result": None}
    else:
        assert r.out == ""


@pytest.mark.parametrize("args,old_pd", [
    (["+7", "eui.0011"], 7), (["007", "kavro.blk:x"], 7), (["--", "-1", "naa.5"], -1),
    (["2147483647", "t10.x"], 2147483647), (["--", "-2147483648", "uuid.x"], -2147483648),
])
def test_replace_pd_id_forms(host_root, sim, args, old_pd):
    replace(args, host_root, sim)
    assert requests(sim, "PhysicalDriveReplace") == [{"old_pd": old_pd, "new_dev_id": args[-1]}]


def test_replace_daemon_refusal(host_root, free_pds):
    r = replace(["7", NQN.format(6)], host_root, free_pds, fmt="json")
    assert r.code == 9
    message = "PD7 is not a member of a drive group; there is nothing to replace"
    assert r.err == f"Replace physical drive failed: {message}\n"
    assert r.json() == {"ErrorCode": 9, "ErrorMessage": message, "Result": None}


def test_replace_help_and_no_completion(host_root, sim):
    out = run(["replace", "pd", "-h"], host_root).out
    assert out.startswith("Replace a physical drive\n\nUsage:\n  kavroctl " + REPLACE_USE + "\n\n"
                          "Aliases:\n  physical_drive, pd\n\nExamples:\n"
                          "  # Replace PD0 with /dev/nvme1\n    kavroctl replace physical_drive 0 /dev/nvme1\n\n")
    assert complete(["replace", "pd", ""], host_root, sim) == ":0\n"
