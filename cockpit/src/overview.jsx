// The overview: health banner, drive groups as cards, physical drives, free
// NVMe drives. It only shows what records.js shaped; actions open dialogs.
import {
    Alert, Button, Card, CardBody, CardHeader, CardTitle, Content, EmptyState, EmptyStateBody, Flex, FlexItem, Gallery, Progress, ProgressMeasureLocation, Title,
    Toolbar, ToolbarContent, ToolbarItem,
} from "@patternfly/react-core";
import { Table, Tbody, Td, Th, Thead, Tr } from "@patternfly/react-table";

import { formatBytes, stateLook } from "./records.js";
import { Kebab, StateLabel } from "./widgets.jsx";

const BANNER = { OK: "success", WARNING: "warning", CRITICAL: "danger", UNKNOWN: "custom" };

export function HealthBanner({ verdict }) {
    if (!verdict) return null;
    return (
        <Alert isInline variant={BANNER[verdict.status] ?? "custom"} data-testid="health"
               title={`${verdict.status}: ${verdict.reason}`} />
    );
}

function CapacityBar({ group }) {
    const text = `${formatBytes(group.used)} used of ${formatBytes(group.capacity)}, ${formatBytes(group.free)} free`;
    return (
        <Progress value={group.usedPercent} title="Capacity" label={text} valueText={text}
                  measureLocation={ProgressMeasureLocation.top} />
    );
}

function ProgressBars({ bars }) {
    return bars.map(bar => (
        <Progress key={bar.key} value={bar.percent} data-testid={`progress-${bar.key}`}
                  title={`${bar.title}${bar.status ? ` (${bar.status})` : ""}`}
                  label={`${bar.percent.toFixed(2)}%`}
                  measureLocation={ProgressMeasureLocation.top} />
    ));
}

function dgActions(group, open) {
    const target = { group };
    return [
        { title: "Create virtual drive", onClick: () => open("createVd", target) },
        { title: "Start consistency check", onClick: () => open("startCheck", target) },
        { title: "Stop consistency check", onClick: () => open("stopCheck", target) },
        { title: "Locate LEDs on", onClick: () => open("locate", { ...target, on: true }) },
        { title: "Locate LEDs off", onClick: () => open("locate", { ...target, on: false }) },
        { title: "Delete drive group", onClick: () => open("deleteDg", target), isDanger: true },
    ];
}

function stateText(state) {
    let text = state.word;
    if (state.checking) text += ", checking";
    if (state.checkErrors) text += ", check found errors";
    return text;
}

function GroupCard({ group, open }) {
    const name = `DG${group.id}`;
    return (
        <Card data-testid={`dg-${group.id}`} isCompact>
            <CardHeader actions={{ actions: <Kebab label={`Actions of ${name}`} items={dgActions(group, open)} /> }}>
                <CardTitle>
                    <Flex spaceItems={{ default: "spaceItemsSm" }} alignItems={{ default: "alignItemsCenter" }}>
                        <FlexItem><Title headingLevel="h3">{name} · {group.mode}</Title></FlexItem>
                        <FlexItem><StateLabel look={group.look}>{stateText(group.state)}</StateLabel></FlexItem>
                    </Flex>
                </CardTitle>
            </CardHeader>
            <CardBody>
                <CapacityBar group={group} />
                <ProgressBars bars={group.progress} />
                <Flex className="kavro-members" spaceItems={{ default: "spaceItemsSm" }} aria-label={`Members of ${name}`}>
                    {group.members.map(pd => (
                        <FlexItem key={pd.PdId}><StateLabel look={stateLook(pd.State)}>PD{pd.PdId} {pd.State}</StateLabel></FlexItem>
                    ))}
                </Flex>
                {group.vds.length > 0 && (
                    <Table aria-label={`Virtual drives of ${name}`} variant="compact">
                        <Thead><Tr><Th>VD</Th><Th>Device</Th><Th>Size</Th><Th>Exported</Th><Th screenReaderText="Actions" /></Tr></Thead>
                        <Tbody>
                            {group.vds.map(vd => (
                                <Tr key={vd.VdId}>
                                    <Td dataLabel="VD">VD{vd.VdId}</Td>
                                    <Td dataLabel="Device">{vd.DevPath}</Td>
                                    <Td dataLabel="Size">{formatBytes(vd.Size)}</Td>
                                    <Td dataLabel="Exported">{vd.Exported ? "yes" : "no"}</Td>
                                    <Td isActionCell>
                                        <Button variant="link" isDanger onClick={() => open("deleteVd", { group, vd })}>
                                            Delete VD{vd.VdId}
                                        </Button>
                                    </Td>
                                </Tr>
                            ))}
                        </Tbody>
                    </Table>
                )}
            </CardBody>
        </Card>
    );
}

function pdActions(pd, open) {
    const target = { pd };
    const items = [
        { title: "Mark offline", onClick: () => open("marker", { ...target, value: "offline" }) },
        { title: "Mark online", onClick: () => open("marker", { ...target, value: "online" }) },
        { title: "Mark bad", onClick: () => open("marker", { ...target, value: "bad" }) },
        { title: "Mark good", onClick: () => open("marker", { ...target, value: "good" }) },
        { title: "Set hot spare", onClick: () => open("hotspare", target) },
        { title: "Replace", onClick: () => open("replace", target) },
        { title: "Locate LED on", onClick: () => open("locate", { ...target, on: true }) },
        { title: "Locate LED off", onClick: () => open("locate", { ...target, on: false }) },
        { title: "Delete", onClick: () => open("deletePd", target), isDanger: true },
    ];
    return items;
}

function DrivesTable({ drives, open }) {
    if (!drives.length) return <Content component="p">No physical drives yet: take NVMe drives over below.</Content>;
    return (
        <Table aria-label="Physical drives" variant="compact" data-testid="pds">
            <Thead>
                <Tr><Th>PD</Th><Th>Slot</Th><Th>Device</Th><Th>Model</Th><Th>Capacity</Th><Th>State</Th><Th>DG</Th><Th screenReaderText="Actions" /></Tr>
            </Thead>
            <Tbody>
                {drives.map(pd => (
                    <Tr key={pd.PdId} data-testid={`pd-${pd.PdId}`}>
                        <Td dataLabel="PD">PD{pd.PdId}</Td>
                        <Td dataLabel="Slot">{pd.SlotId}</Td>
                        <Td dataLabel="Device">{pd.Devpath}</Td>
                        <Td dataLabel="Model">{pd.Model}</Td>
                        <Td dataLabel="Capacity">{formatBytes(pd.Capacity)}</Td>
                        <Td dataLabel="State">
                            <StateLabel look={pd.look}>{pd.State}</StateLabel>
                            {pd.rebuild !== null && ` ${pd.Progress} ${pd.Status}`}
                        </Td>
                        <Td dataLabel="DG">{pd.inGroup ? `DG${pd.DgId}` : "none"}</Td>
                        <Td isActionCell><Kebab label={`Actions of PD${pd.PdId}`} items={pdActions(pd, open)} /></Td>
                    </Tr>
                ))}
            </Tbody>
        </Table>
    );
}

function NvmeTable({ nvmes }) {
    if (!nvmes.length) return <Content component="p">Every NVMe drive is a physical drive.</Content>;
    return (
        <Table aria-label="Unassigned NVMe drives" variant="compact" data-testid="nvmes">
            <Thead><Tr><Th>Device</Th><Th>Model</Th><Th>Capacity</Th><Th>NUMA node</Th><Th>PCI address</Th></Tr></Thead>
            <Tbody>
                {nvmes.map(d => (
                    <Tr key={d.DevPath}>
                        <Td dataLabel="Device">{d.DevPath}</Td>
                        <Td dataLabel="Model">{d.Model}</Td>
                        <Td dataLabel="Capacity">{formatBytes(d.Capacity)}</Td>
                        <Td dataLabel="NUMA node">{d.Numa}</Td>
                        <Td dataLabel="PCI address">{d.Address}</Td>
                    </Tr>
                ))}
            </Tbody>
        </Table>
    );
}

function Section({ title, children, actions }) {
    return (
        <section className="kavro-section" aria-label={title}>
            <Toolbar>
                <ToolbarContent>
                    <ToolbarItem><Title headingLevel="h2">{title}</Title></ToolbarItem>
                    {actions && <ToolbarItem align={{ default: "alignEnd" }}>{actions}</ToolbarItem>}
                </ToolbarContent>
            </Toolbar>
            {children}
        </section>
    );
}

export function Overview({ view, open }) {
    return (
        <>
            <Section title="Drive groups"
                     actions={<Button variant="secondary" onClick={() => open("createDg", {})}>Create drive group</Button>}>
                {view.groups.length
                    ? <Gallery hasGutter minWidths={{ default: "480px" }}>
                        {view.groups.map(g => <GroupCard key={g.id} group={g} open={open} />)}
                    </Gallery>
                    : <EmptyState titleText="No drive groups" headingLevel="h3">
                        <EmptyStateBody>Create one from free physical drives.</EmptyStateBody>
                    </EmptyState>}
            </Section>
            <Section title="Physical drives">
                <DrivesTable drives={view.drives} open={open} />
            </Section>
            <Section title="Unassigned NVMe drives"
                     actions={<Button variant="secondary" isDisabled={!view.nvmes.length}
                                      onClick={() => open("takeOver", {})}>Take over as physical drives</Button>}>
                <NvmeTable nvmes={view.nvmes} />
            </Section>
        </>
    );
}

export function Updated({ at }) {
    if (!at) return null;
    return <Content component="small" data-testid="updated">Updated {at.toLocaleTimeString()}</Content>;
}
