"""Unit tests of the kavro.storage collection's pure parts: the planning rules
(what to create and delete given the listed records and the declaration), the
reading of kavroctl's JSON record, and the modules' argument specifications
against their documentation. No playbook runs here."""

import ast
import json
import pathlib

import pytest

from ansible_collections.kavro.storage.plugins.module_utils import args, kavroctl, plan

COLLECTION = pathlib.Path(__file__).resolve().parents[4]
MODULES = COLLECTION / "plugins" / "modules"


Conflict = plan.Conflict


# --- sizes -----------------------------------------------------------------

@pytest.mark.parametrize("text,size", [
    ("10G", 10 ** 10), ("10GB", 10 ** 10), ("10gib", 10 * 2 ** 30), ("10 GiB", 10 * 2 ** 30),
    ("1.5T", 1_500_000_000_000), ("1,000GB", 10 ** 12), ("4096", 4096), ("4096b", 4096),
    ("0.5", 0), (123, 123), ("1E", 10 ** 18), ("2KiB", 2048),
])
def test_parse_size_reads_what_kavroctl_reads(text, size):
    assert plan.parse_size(text) == size


@pytest.mark.parametrize("text,message", [
    ("10 gigabytes", "unhandled size name: gigabytes"),
    ("10XB", "unhandled size name: xb"),
    ("G", "not a size: G"),
    ("1.2.3G", "not a size: 1.2.3G"),
    ("20E", "too large: 20E"),
    (True, "not a size: True"),
])
def test_parse_size_refuses_what_kavroctl_refuses(text, message):
    with pytest.raises(ValueError, match="^" + message.replace(".", r"\.") + "$"):
        plan.parse_size(text)


# --- physical drives ---------------------------------------------------------

def pd(pd_id, dev, dg="N/A"):
    return {"PdId": pd_id, "DgId": dg, "Devpath": dev,
            "Guid": f"nqn.2023-04.com.vantrel:nvm-subsys-sn-KSIM{pd_id:06d}", "State": "ONLINE"}


PDS = [pd(0, "/dev/nvme0n1", "0"), pd(1, "/dev/nvme1n1", "0"), pd(4, "/dev/nvme4n1")]


@pytest.mark.parametrize("devices,state,create,delete", [
    # present: only devices that are no PD yet, in declared order, once each
    (["/dev/nvme3n1", "/dev/nvme0n1", "/dev/nvme2n1", "/dev/nvme3n1"], "present",
     ["/dev/nvme3n1", "/dev/nvme2n1"], []),
    (["/dev/nvme0n1", "/dev/nvme4n1"], "present", [], []),
    # a PD is recognised by its NQN as well as its path
    (["nqn.2023-04.com.vantrel:nvm-subsys-sn-KSIM000004"], "present", [], []),
    # absent: free PDs are released, devices that are no PD are already absent
    (["/dev/nvme4n1", "/dev/nvme7n1"], "absent", [], [4]),
    (["/dev/nvme7n1"], "absent", [], []),
])
def test_physical_drive_plan(devices, state, create, delete):
    result = plan.plan_physical_drives(devices, state, PDS)
    assert (result["create"], result["delete"]) == (create, delete)


def test_releasing_a_group_member_is_a_conflict_naming_the_group():
    with pytest.raises(Conflict, match=r"^PD1 \(/dev/nvme1n1\) is a member of DG0: remove"):
        plan.plan_physical_drives(["/dev/nvme4n1", "/dev/nvme1n1"], "absent", PDS)


@pytest.mark.parametrize("device,reason", [
    ("/dev/nvme3", "names a controller or a range"),
    ("/dev/nvme0-3", "names a controller or a range"),
    ("/dev/nvme1,2", "names a controller or a range"),
    ("sda", "neither a device path"),
    ("uuid.1234", "neither a device path"),
    ("", "non-empty"),
])
def test_device_names_that_could_not_be_found_again_are_refused(device, reason):
    with pytest.raises(ValueError, match=reason):
        plan.plan_physical_drives([device], "present", [])


# --- drive groups ------------------------------------------------------------

def dg(dg_id, mode, pd_ids):
    return {"DgId": dg_id, "Mode": mode, "PdIds": pd_ids}


GROUPS = [dg(0, "RAID5", [0, 1, 2]), dg(1, "RAID1", [4, 5])]


@pytest.mark.parametrize("mode,pds,state,action,dg_id", [
    ("RAID5", [0, 1, 2], "present", None, 0),       # exact match: present as it is
    ("RAID1", [6, 7], "present", "create", None),   # no DG on these PDs
    ("RAID5", [0, 1, 2], "absent", "delete", 0),
    (None, [4, 5], "absent", "delete", 1),          # absent without a mode: members decide
    ("RAID1", [6, 7], "absent", None, None),        # nothing there: already absent
])
def test_drive_group_plan(mode, pds, state, action, dg_id):
    result = plan.plan_drive_group(mode, pds, state, GROUPS)
    assert result["action"] == action
    assert (result["group"] or {}).get("DgId") == dg_id


@pytest.mark.parametrize("mode,pds,state", [
    ("RAID6", [0, 1, 2], "present"),     # other mode
    ("RAID5", [2, 1, 0], "present"),     # other member order
    ("RAID5", [0, 1, 2, 3], "present"),  # more members
    ("RAID1", [0, 1], "present"),        # fewer members
    ("RAID1", [3, 4], "present"),        # one PD of another DG
    ("RAID6", [0, 1, 2], "absent"),      # never deletes a DG that differs
    (None, [0, 1], "absent"),
])
def test_drive_group_overlap_with_another_declaration_is_a_conflict(mode, pds, state):
    with pytest.raises(Conflict, match=r"but DG\d \(RAID\d+ on PDs [0-9, ]+\) exists"):
        plan.plan_drive_group(mode, pds, state, GROUPS)


def test_conflict_names_every_overlapping_group():
    with pytest.raises(Conflict) as info:
        plan.plan_drive_group("RAID10", [0, 1, 4, 5], "present", GROUPS)
    assert "DG0 (RAID5 on PDs 0, 1, 2) exists" in str(info.value)
    assert "DG1 (RAID1 on PDs 4, 5) exists" in str(info.value)


@pytest.mark.parametrize("pds,reason", [([1, 2, 1], "PD 1 is listed twice"),
                                        ([0, 32], "outside 0-31")])
def test_member_lists_kavroctl_would_change_are_refused(pds, reason):
    with pytest.raises(ValueError, match=reason):
        plan.plan_drive_group("RAID5", pds, "present", [])


def test_find_dg_matches_the_member_set():
    assert plan.find_dg([2, 0, 1], GROUPS)["DgId"] == 0
    assert plan.find_dg([6, 7], GROUPS) is None
    with pytest.raises(Conflict):
        plan.find_dg([0, 1], GROUPS)


# --- virtual drives ----------------------------------------------------------

G = 10 ** 9


def vd(vd_id, size):
    return {"VdId": vd_id, "DgId": 0, "Size": size}


@pytest.mark.parametrize("sizes,vds,prune,create,delete", [
    # a fresh DG: every entry in order
    (["100G", "200G"], [], False, [(0, 100 * G), (1, 200 * G)], []),
    # rounded up by the daemon: still the declared size
    (["100G", "200G"], [vd(0, 100 * G + 2048), vd(1, 200 * G)], False, [], []),
    # VD1 deleted by hand: only it is created, and gets ID 1 back
    (["1G", "2G", "3G"], [vd(0, G), vd(2, 3 * G)], False, [(1, 2 * G)], []),
    # rest: created over the free space, any existing VD matches it
    (["1G", "rest"], [vd(0, G)], False, [(1, "rest")], []),
    (["1G", "REST"], [vd(0, G), vd(1, 777)], False, [], []),
    # prune: VDs beyond the list go, highest first
    (["1G"], [vd(0, G), vd(1, G), vd(2, G)], True, [], [2, 1]),
    ([], [vd(0, G)], True, [], [0]),
])
def test_virtual_drive_plan(sizes, vds, prune, create, delete):
    result = plan.plan_virtual_drives(sizes, "present", vds, prune)
    assert (result["create"], result["delete"]) == (create, delete)


def test_absent_deletes_every_vd_highest_first():
    result = plan.plan_virtual_drives(None, "absent", [vd(0, G), vd(3, G), vd(1, G)])
    assert result == {"create": [], "delete": [3, 1, 0]}


@pytest.mark.parametrize("sizes,vds,prune,message", [
    (["100G"], [vd(0, 50 * G)], False, "VD0 is 50000000000 bytes, declared 100000000000"),
    # larger by a whole MiB or more is another size
    (["100G"], [vd(0, 100 * G + 2 ** 20)], False, "VD0 is 100001048576 bytes"),
    (["1G"], [vd(0, G), vd(1, 5)], False, r"VD1 \(5 bytes\) not declared \(set prune to delete\)"),
    # a size conflict is not pruned away
    (["2G"], [vd(0, G), vd(1, G)], True, "VD0 is 1000000000 bytes"),
])
def test_virtual_drive_conflicts(sizes, vds, prune, message):
    with pytest.raises(Conflict, match=message):
        plan.plan_virtual_drives(sizes, "present", vds, prune)


@pytest.mark.parametrize("sizes,message", [
    (["rest", "1G"], "only the last size may be 'rest'"),
    (["0"], "size 0 of VD0 is not above zero"),
    (["1G", "0.5"], "size 0.5 of VD1 is not above zero"),
    (["1Q"], "size 1Q of VD0: unhandled size name: q"),
])
def test_virtual_drive_sizes_refused(sizes, message):
    with pytest.raises(ValueError, match=message):
        plan.plan_virtual_drives(sizes, "present", [])


# --- kavroctl's JSON record --------------------------------------------------

CMD = ["kavroctl", "x"]


def test_reply_result_of_a_success():
    out = json.dumps({"ErrorCode": 0, "ErrorMessage": "", "Result": {"DgId": 2}})
    assert kavroctl.parse_reply(CMD, 0, out, "") == {"DgId": 2}


def test_reply_failure_keeps_kavroctl_code_and_message():
    out = json.dumps({"ErrorCode": 9, "ErrorMessage": "DG0 has 1 VD(s); delete them first",
                      "Result": None})
    with pytest.raises(kavroctl.KavroCtlError) as info:
        kavroctl.parse_reply(CMD, 9, out, "Delete drive group failed: ...")
    kwargs = info.value.fail_kwargs()
    assert (kwargs["error_code"], kwargs["msg"]) == (9, "DG0 has 1 VD(s); delete them first")


def test_reply_partial_failure_names_the_failed_items():
    out = json.dumps({"ErrorCode": 1001, "ErrorMessage": "Failed to delete some DGs.",
                      "Result": {"SuccessfulDgIds": [1], "FailedDgIds": [
                          {"Id": 0, "ErrorCode": 9,
                           "ErrorMessage": "DG0 has 1 VD(s); delete them first"}]}})
    with pytest.raises(kavroctl.KavroCtlError) as info:
        kavroctl.parse_reply(CMD, 233, out, "")
    kwargs = info.value.fail_kwargs()
    assert kwargs["error_code"] == 1001
    assert kwargs["error_message"] == "Failed to delete some DGs."
    assert kwargs["msg"] == ("Failed to delete some DGs. "
                             "DG0: DG0 has 1 VD(s); delete them first (code 9)")


def test_reply_partial_create_names_the_failed_devices():
    out = json.dumps({"ErrorCode": 1001, "ErrorMessage": "Failed to create some PD(s)", "Result": [
        {"RequestedDevice": "/dev/nvme0n1", "ErrorCode": 0, "ErrorMessage": "", "PdId": 0},
        {"RequestedDevice": "/dev/nvme9n1", "ErrorCode": 5, "ErrorMessage": "no such device",
         "PdId": -1}]})
    with pytest.raises(kavroctl.KavroCtlError) as info:
        kavroctl.parse_reply(CMD, 233, out, "")
    assert info.value.text() == "Failed to create some PD(s) /dev/nvme9n1: no such device (code 5)"


@pytest.mark.parametrize("rc,out,err,code,message", [
    (0, "Unknown command foo\n", "", 2, "Unknown command foo"),
    (127, "", "kavroctl: not found\n", 127, "kavroctl: not found"),
    (0, "", "", 2, "kavroctl printed no JSON record"),
])
def test_reply_without_a_json_record_fails(rc, out, err, code, message):
    with pytest.raises(kavroctl.KavroCtlError) as info:
        kavroctl.parse_reply(CMD, rc, out, err)
    assert (info.value.code, info.value.message) == (code, message)


# --- argument specifications -------------------------------------------------

def _documentation_string(path):
    """The DOCUMENTATION text of a module or of a doc fragment's class."""
    for node in ast.walk(ast.parse(path.read_text())):
        if isinstance(node, ast.Assign) and getattr(node.targets[0], "id", "") == "DOCUMENTATION":
            return node.value.value
    raise AssertionError(f"{path} has no DOCUMENTATION")


def documentation(module_name):
    """A module's documentation with its doc fragments' options merged in, as
    ansible-doc shows it."""
    yaml = pytest.importorskip("yaml")
    doc = yaml.safe_load(_documentation_string(MODULES / f"{module_name}.py"))
    for fragment in doc.get("extends_documentation_fragment", []):
        name = fragment.removeprefix("kavro.storage.")
        extra = yaml.safe_load(_documentation_string(MODULES.parent / "doc_fragments" / f"{name}.py"))
        doc["options"] = {**(doc.get("options") or {}), **extra["options"]}
        doc["notes"] = doc.get("notes", []) + extra.get("notes", [])
    return doc


def test_every_module_file_has_a_spec():
    assert sorted(p.stem for p in MODULES.glob("*.py")) == sorted(args.MODULES)


@pytest.mark.parametrize("name", args.MODULES)
def test_spec_matches_documentation(name):
    spec = args.module_kwargs(name)["argument_spec"]
    options = documentation(name)["options"]
    assert sorted(options) == sorted(spec)
    for option, doc in options.items():
        assert doc["type"] == spec[option]["type"], option
        assert doc.get("default") == spec[option].get("default"), option
        assert doc.get("choices") == spec[option].get("choices"), option
        assert doc.get("elements") == spec[option].get("elements"), option
        assert bool(doc.get("required")) == bool(spec[option].get("required")), option


@pytest.mark.parametrize("name", args.MODULES)
def test_every_module_takes_the_daemon_port_and_kavroctl_path(name):
    spec = args.module_kwargs(name)["argument_spec"]
    assert spec["daemon_port"] == {"type": "int", "default": 50056}
    assert spec["kavroctl_path"] == {"type": "path", "default": "kavroctl"}


def test_module_kwargs_are_fresh_copies():
    args.module_kwargs("drive_group")["argument_spec"]["pds"]["required"] = False
    assert args.module_kwargs("drive_group")["argument_spec"]["pds"]["required"] is True


def _validate(name, params):
    arg_spec = pytest.importorskip("ansible.module_utils.common.arg_spec")
    ArgumentSpecValidator = arg_spec.ArgumentSpecValidator
    kwargs = args.module_kwargs(name)
    validator = ArgumentSpecValidator(
        kwargs["argument_spec"], mutually_exclusive=kwargs.get("mutually_exclusive"),
        required_if=kwargs.get("required_if"), required_one_of=kwargs.get("required_one_of"))
    return validator.validate(params)


@pytest.mark.parametrize("name,params,error", [
    ("drive_group", {"pds": [0, 1]}, "state is present but all of the following are missing: mode"),
    ("drive_group", {"pds": [0, 1], "mode": "raid1"}, "value of mode must be one of"),
    ("drive_group", {"mode": "RAID1"}, "missing required arguments: pds"),
    ("virtual_drive", {"sizes": ["1G"]}, "one of the following is required: dg_id, pds"),
    ("virtual_drive", {"dg_id": 0, "pds": [0], "sizes": []}, "mutually exclusive: dg_id|pds"),
    ("virtual_drive", {"dg_id": 0}, "state is present but all of the following are missing: sizes"),
    ("physical_drive", {"devices": ["/dev/nvme0n1"], "state": "gone"},
     "value of state must be one of"),
    ("facts", {"daemon_port": "x"}, "daemon_port"),
])
def test_argument_spec_refuses(name, params, error):
    errors = _validate(name, params).error_messages
    assert any(error in e for e in errors), errors


@pytest.mark.parametrize("name,params", [
    ("drive_group", {"pds": [0, 1], "state": "absent"}),
    ("virtual_drive", {"pds": [0, 1], "state": "absent"}),
    ("virtual_drive", {"dg_id": 0, "sizes": ["1G", 4096, "rest"]}),
    ("physical_drive", {"devices": ["/dev/nvme0n1"]}),
    ("facts", {}),
])
def test_argument_spec_accepts(name, params):
    result = _validate(name, params)
    assert result.error_messages == []
    assert result.validated_parameters["daemon_port"] == 50056
