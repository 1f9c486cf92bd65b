// One dialog per action. Each says what will happen and shows the kavroctl
// command it runs; a destructive one names what it destroys and its confirm
// button says so. A failure keeps the dialog open with kavroctl's own
// message and exit status.
import { useState } from "react";
import {
    Alert, Button, Checkbox, CodeBlock, CodeBlockCode, Content, Form, FormGroup, FormSelect,
    FormSelectOption, List, ListItem, Modal, ModalBody, ModalFooter, ModalHeader, Radio, TextInput,
} from "@patternfly/react-core";

import { kavroctl } from "./kavroctl.js";
import { formatBytes } from "./records.js";
import { ErrorAlert } from "./widgets.jsx";

function commandText(command) {
    return ["kavroctl", command.verb, command.noun, ...(command.flags ?? []), ...(command.args ?? [])].join(" ");
}

// command: { verb, noun, flags, args } or null while the form is incomplete.
function ActionDialog({ title, danger, destroys, confirm, command, onClose, children }) {
    const [busy, setBusy] = useState(false);
    const [error, setError] = useState(null);
    const run = () => {
        setBusy(true);
        setError(null);
        kavroctl(command.verb, command.noun, { flags: command.flags, args: command.args })
                .then(() => onClose(true))
                .catch(err => {
                    setError(err);
                    setBusy(false);
                });
    };
    return (
        <Modal isOpen variant="medium" onClose={() => onClose(false)} aria-labelledby="kavro-dialog-title">
            <ModalHeader title={title} labelId="kavro-dialog-title" titleIconVariant={danger ? "danger" : undefined} />
            <ModalBody>
                {children}
                {destroys && (
                    <Alert isInline variant="danger" title="This destroys:" data-testid="destroys">
                        <List>{destroys.map(d => <ListItem key={d}>{d}</ListItem>)}</List>
                    </Alert>
                )}
                {command && (
                    <CodeBlock aria-label="Command">
                        <CodeBlockCode>{commandText(command)}</CodeBlockCode>
                    </CodeBlock>
                )}
                {error && <ErrorAlert error={error} title={`${title} failed`} />}
            </ModalBody>
            <ModalFooter>
                <Button variant={danger ? "danger" : "primary"} onClick={run} isDisabled={!command || busy}
                        isLoading={busy}>
                    {confirm}
                </Button>
                <Button variant="link" onClick={() => onClose(false)}>Cancel</Button>
            </ModalFooter>
        </Modal>
    );
}

function pdName(pd) {
    return `PD${pd.PdId} (${pd.Devpath})`;
}

// Picks items in the order they are ticked: the order of a DG's members.
function OrderedChoice({ items, chosen, setChosen, label, name }) {
    const toggle = (key, on) => setChosen(on ? [...chosen, key] : chosen.filter(k => k !== key));
    return items.map(item => {
        const at = chosen.indexOf(item.key);
        return (
            <Checkbox key={item.key} id={`${name}-${item.key}`} isChecked={at >= 0}
                      onChange={(_e, on) => toggle(item.key, on)}
                      label={`${label(item)}${at >= 0 ? ` — #${at + 1}` : ""}`} />
        );
    });
}

function TakeOver({ view, onClose }) {
    const [chosen, setChosen] = useState([]);
    const items = view.nvmes.map(d => ({ key: d.DevPath, drive: d }));
    return (
        <ActionDialog title="Take NVMe drives over" danger confirm="Take over"
                      destroys={chosen.length ? chosen.map(dev => `the end of ${dev}, where the daemon writes its metadata`) : null}
                      command={chosen.length ? { verb: "create", noun: "physical_drive", flags: ["--quiet"], args: chosen } : null}
                      onClose={onClose}>
            <Content component="p">The daemon takes the drives you tick over as physical drives (PDs), which can then form drive groups.</Content>
            <Form>
                <FormGroup role="group" label="Drives" fieldId="takeover" isStack>
                    <OrderedChoice items={items} chosen={chosen} setChosen={setChosen} name="takeover"
                                   label={i => `${i.key} — ${i.drive.Model}, ${formatBytes(i.drive.Capacity)}`} />
                </FormGroup>
            </Form>
        </ActionDialog>
    );
}

const MODES = ["RAID0", "RAID1", "RAID10", "RAID5", "RAID6"];

function CreateDg({ view, onClose }) {
    const [mode, setMode] = useState("RAID5");
    const [chosen, setChosen] = useState([]);
    const free = view.drives.filter(pd => !pd.inGroup && pd.State === "UNCONFIGURED_GOOD");
    const byId = new Map(free.map(pd => [String(pd.PdId), pd]));
    return (
        <ActionDialog title="Create a drive group" danger confirm="Create drive group"
                      destroys={chosen.length ? chosen.map(id => `all data on ${pdName(byId.get(id))}`) : null}
                      command={chosen.length ? { verb: "create", noun: "drive_group", flags: ["--quiet"], args: [mode, ...chosen] } : null}
                      onClose={onClose}>
            <Content component="p">
                The members are initialised, in the order ticked (their positions in the group), and
                the new group serves virtual drives at once.
            </Content>
            <Form>
                <FormGroup label="RAID level" fieldId="dg-mode">
                    <FormSelect id="dg-mode" value={mode} onChange={(_e, v) => setMode(v)}>
                        {MODES.map(m => <FormSelectOption key={m} value={m} label={m} />)}
                    </FormSelect>
                </FormGroup>
                <FormGroup role="group" label="Members, in order" fieldId="dg-members" isStack>
                    {free.length
                        ? <OrderedChoice items={free.map(pd => ({ key: String(pd.PdId), pd }))} chosen={chosen}
                                         setChosen={setChosen} name="member" label={i => pdName(i.pd)} />
                        : <Content component="p">No free physical drive.</Content>}
                </FormGroup>
            </Form>
        </ActionDialog>
    );
}

function CreateVd({ group, onClose }) {
    const [size, setSize] = useState("");
    const [all, setAll] = useState(false);
    const args = all ? [group.id] : size.trim() ? [group.id, size.trim()] : null;
    return (
        <ActionDialog title={`Create a virtual drive on DG${group.id}`} confirm="Create virtual drive"
                      command={args ? { verb: "create", noun: "virtual_drive", args } : null} onClose={onClose}>
            <Content component="p">{formatBytes(group.free)} of DG{group.id} are free.</Content>
            <Form onSubmit={e => e.preventDefault()}>
                <FormGroup label="Size" fieldId="vd-size">
                    <TextInput id="vd-size" value={size} isDisabled={all} placeholder="100G"
                               onChange={(_e, v) => setSize(v)} />
                </FormGroup>
                <Checkbox id="vd-all" label="All of the largest free extent" isChecked={all}
                          onChange={(_e, on) => setAll(on)} />
            </Form>
        </ActionDialog>
    );
}

function DeleteVd({ group, vd, onClose }) {
    return (
        <ActionDialog title={`Delete VD${vd.VdId} of DG${group.id}`} danger confirm={`Delete VD${vd.VdId}`}
                      destroys={[`VD${vd.VdId} of DG${group.id} (${vd.DevPath}, ${formatBytes(vd.Size)}) and all data on it`]}
                      command={{ verb: "delete", noun: "virtual_drive", args: [group.id, vd.VdId] }} onClose={onClose}>
            <Content component="p">Its space returns to DG{group.id}&apos;s free capacity.</Content>
        </ActionDialog>
    );
}

function DeleteDg({ group, onClose }) {
    const members = group.members.map(pdName).join(", ") || "none";
    return (
        <ActionDialog title={`Delete DG${group.id}`} danger confirm={`Delete DG${group.id}`}
                      destroys={[`DG${group.id} (${group.mode}, ${formatBytes(group.capacity)}) and the data its members hold`]}
                      command={{ verb: "delete", noun: "drive_group", args: [group.id] }} onClose={onClose}>
            <Content component="p">Its members become free physical drives: {members}. A group with virtual drives is refused.</Content>
        </ActionDialog>
    );
}

function DeletePd({ pd, onClose }) {
    return (
        <ActionDialog title={`Delete PD${pd.PdId}`} danger confirm={`Delete PD${pd.PdId}`}
                      destroys={[`PD${pd.PdId}: the daemon stops managing ${pd.Devpath}`]}
                      command={{ verb: "delete", noun: "physical_drive", args: [pd.PdId] }} onClose={onClose}>
            <Content component="p">The drive shows up again among the unassigned NVMe drives. A member of a drive group is refused.</Content>
        </ActionDialog>
    );
}

function Replace({ pd, view, onClose }) {
    const candidates = [
        ...view.nvmes.map(d => d.DevPath),
        ...view.drives.filter(d => !d.inGroup && d.PdId !== pd.PdId && d.State !== "UNCONFIGURED_BAD").map(d => d.Devpath),
    ];
    const [device, setDevice] = useState(candidates[0] ?? "");
    return (
        <ActionDialog title={`Replace PD${pd.PdId}`} danger confirm={`Replace PD${pd.PdId}`}
                      destroys={device ? [`all data on ${device}, which the rebuild overwrites`] : null}
                      command={device ? { verb: "replace", noun: "physical_drive", args: [pd.PdId, device] } : null}
                      onClose={onClose}>
            <Content component="p">
                The new drive takes PD{pd.PdId}&apos;s place in DG{pd.DgId} and is rebuilt; {pd.Devpath} leaves the group.
            </Content>
            <Form>
                <FormGroup label="New drive" fieldId="replace-device">
                    <FormSelect id="replace-device" value={device} onChange={(_e, v) => setDevice(v)}>
                        {candidates.map(c => <FormSelectOption key={c} value={c} label={c} />)}
                    </FormSelect>
                </FormGroup>
            </Form>
        </ActionDialog>
    );
}

const MARKERS = {
    offline: { danger: true, text: pd => `PD${pd.PdId} stops serving; DG${pd.DgId} loses its redundancy (a RAID0 fails).` },
    online: { danger: false, text: pd => `PD${pd.PdId} serves again; in a redundant group it is rebuilt first.` },
    bad: { danger: true, text: pd => `PD${pd.PdId} is failed; its group loses it, a hot spare loses its role.` },
    good: { danger: false, text: pd => `PD${pd.PdId}'s bad mark is cleared; a member of a redundant group is rebuilt.` },
};

function Marker({ pd, value, onClose }) {
    const m = MARKERS[value];
    return (
        <ActionDialog title={`Mark PD${pd.PdId} ${value}`} danger={m.danger} confirm={`Mark ${value}`}
                      destroys={m.danger && pd.inGroup ? [`the redundancy of DG${pd.DgId} until PD${pd.PdId} is rebuilt or replaced`] : null}
                      command={{ verb: "edit", noun: "physical_drive", args: [pd.PdId, "marker", value] }} onClose={onClose}>
            <Content component="p">{m.text(pd)}</Content>
        </ActionDialog>
    );
}

function HotSpare({ pd, view, onClose }) {
    const [scope, setScope] = useState("global");
    const [dgs, setDgs] = useState([]);
    const value = scope === "dedicated" ? (dgs.length ? dgs.join(",") : null) : scope;
    return (
        <ActionDialog title={`Hot spare role of PD${pd.PdId}`} confirm="Set"
                      command={value ? { verb: "edit", noun: "physical_drive", args: [pd.PdId, "hotspare", value] } : null}
                      onClose={onClose}>
            <Content component="p">A hot spare takes a lost member&apos;s place at once and is rebuilt.</Content>
            <Form>
                <FormGroup role="radiogroup" label="Role" fieldId="spare" isStack>
                    <Radio id="spare-none" name="spare" label="None" isChecked={scope === "none"} onChange={() => setScope("none")} />
                    <Radio id="spare-global" name="spare" label="Global: for any drive group" isChecked={scope === "global"} onChange={() => setScope("global")} />
                    <Radio id="spare-dedicated" name="spare" label="Dedicated to drive groups:" isChecked={scope === "dedicated"} onChange={() => setScope("dedicated")} />
                    {scope === "dedicated" && view.groups.map(g => (
                        <Checkbox key={g.id} id={`spare-dg-${g.id}`} label={`DG${g.id} (${g.mode})`}
                                  isChecked={dgs.includes(String(g.id))}
                                  onChange={(_e, on) => setDgs(on ? [...dgs, String(g.id)] : dgs.filter(d => d !== String(g.id)))} />
                    ))}
                </FormGroup>
            </Form>
        </ActionDialog>
    );
}

function StartCheck({ group, onClose }) {
    const [policy, setPolicy] = useState("");
    const flags = policy ? ["--policy", policy] : [];
    return (
        <ActionDialog title={`Check the consistency of DG${group.id}`} confirm="Start check"
                      command={{ verb: "start", noun: "consistency_check", flags, args: ["manual_task", group.id] }}
                      onClose={onClose}>
            <Content component="p">The daemon reads every stripe of DG{group.id} and compares its redundancy.</Content>
            <Form>
                <FormGroup label="On errors" fieldId="cc-policy">
                    <FormSelect id="cc-policy" value={policy} onChange={(_e, v) => setPolicy(v)}>
                        <FormSelectOption value="" label="The configured policy" />
                        <FormSelectOption value="stop_on_error" label="Stop at the first error" />
                        <FormSelectOption value="auto_fix" label="Repair them" />
                    </FormSelect>
                </FormGroup>
            </Form>
        </ActionDialog>
    );
}

function StopCheck({ onClose }) {
    return (
        <ActionDialog title="Stop the consistency check" confirm="Stop check"
                      command={{ verb: "stop", noun: "consistency_check", args: ["current_task"] }} onClose={onClose}>
            <Content component="p">The running check task ends, with the drive groups it has not reached yet.</Content>
        </ActionDialog>
    );
}

function Locate({ pd, group, on, onClose }) {
    const target = pd ? { noun: "physical_drive", id: pd.PdId, name: `PD${pd.PdId}` }
        : { noun: "drive_group", id: group.id, name: `DG${group.id}` };
    const what = pd ? `${target.name}'s slot LED` : `the slot LEDs of ${target.name}'s members`;
    return (
        <ActionDialog title={`Locate ${target.name}: LED ${on ? "on" : "off"}`} confirm={on ? "Turn on" : "Turn off"}
                      command={{ verb: "edit", noun: target.noun, args: [target.id, "locating", on ? "start" : "stop"] }}
                      onClose={onClose}>
            <Content component="p">{on ? `Blinks ${what}, to find the drive in the chassis.` : `Stops blinking ${what}.`}</Content>
        </ActionDialog>
    );
}

const DIALOGS = {
    takeOver: TakeOver,
    createDg: CreateDg,
    createVd: CreateVd,
    deleteVd: DeleteVd,
    deleteDg: DeleteDg,
    deletePd: DeletePd,
    replace: Replace,
    marker: Marker,
    hotspare: HotSpare,
    startCheck: StartCheck,
    stopCheck: StopCheck,
    locate: Locate,
};

export function Dialog({ dialog, view, onClose }) {
    const Kind = DIALOGS[dialog.kind];
    return <Kind {...dialog.target} view={view} onClose={onClose} />;
}
