// The event log: `list event` filtered by the daemon (severity, time range),
// paged here. The whole window is fetched once per filter, kept as kavroctl's
// records, and only the rows of the page on screen are shaped and rendered,
// so 100,000 events page as fast as 100.
import { useCallback, useEffect, useMemo, useState } from "react";
import {
    Alert, Button, FormSelect, FormSelectOption, Pagination, Spinner, Toolbar, ToolbarContent,
    ToolbarItem,
} from "@patternfly/react-core";
import { Table, Tbody, Td, Th, Thead, Tr } from "@patternfly/react-table";

import { kavroctl } from "./kavroctl.js";
import { eventListArgs, eventPage, SEVERITY_FILTERS, SEVERITY_LOOKS, TIME_RANGES } from "./records.js";
import { ErrorAlert, StateLabel } from "./widgets.jsx";

function localTime(epoch) {
    const d = new Date(epoch * 1000);
    const pad = n => String(n).padStart(2, "0");
    return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ` +
        `${pad(d.getHours())}:${pad(d.getMinutes())}:${pad(d.getSeconds())}`;
}

export function EventLog() {
    const [severity, setSeverity] = useState("");
    const [range, setRange] = useState("month");
    const [page, setPage] = useState(1);
    const [perPage, setPerPage] = useState(50);
    const [events, setEvents] = useState(null);
    const [error, setError] = useState(null);
    const [loading, setLoading] = useState(false);
    const [generation, setGeneration] = useState(0);

    useEffect(() => {
        let current = true;
        setLoading(true);
        kavroctl("list", "event", { flags: eventListArgs(severity, range, new Date()) })
                .then(list => {
                    if (!current) return;
                    setEvents(list ?? []);
                    setError(null);
                    setPage(1);
                })
                .catch(err => current && setError(err))
                .finally(() => current && setLoading(false));
        return () => { current = false };
    }, [severity, range, generation]);

    const rows = useMemo(() => (events ? eventPage(events, page, perPage) : []), [events, page, perPage]);
    const reload = useCallback(() => setGeneration(g => g + 1), []);

    const pagination = (
        <Pagination itemCount={events?.length ?? 0} page={page} perPage={perPage}
                    perPageOptions={[20, 50, 100, 500].map(n => ({ title: String(n), value: n }))}
                    onSetPage={(_e, p) => setPage(p)}
                    onPerPageSelect={(_e, n) => { setPerPage(n); setPage(1) }}
                    titles={{ paginationAriaLabel: "Event pages" }} />
    );

    return (
        <section aria-label="Event log" data-testid="events">
            <Toolbar>
                <ToolbarContent>
                    <ToolbarItem>
                        <FormSelect value={severity} aria-label="Severity"
                                    onChange={(_e, v) => setSeverity(v)}>
                            {SEVERITY_FILTERS.map(f => <FormSelectOption key={f.value} value={f.value} label={f.label} />)}
                        </FormSelect>
                    </ToolbarItem>
                    <ToolbarItem>
                        <FormSelect value={range} aria-label="Time range" onChange={(_e, v) => setRange(v)}>
                            {TIME_RANGES.map(r => <FormSelectOption key={r.value} value={r.value} label={r.label} />)}
                        </FormSelect>
                    </ToolbarItem>
                    <ToolbarItem>
                        <Button variant="secondary" onClick={reload} isDisabled={loading}>Refresh</Button>
                    </ToolbarItem>
                    <ToolbarItem>{loading && <Spinner size="md" aria-label="Loading events" />}</ToolbarItem>
                    <ToolbarItem variant="pagination" align={{ default: "alignEnd" }}>{pagination}</ToolbarItem>
                </ToolbarContent>
            </Toolbar>
            {error && <ErrorAlert error={error} title="Events could not be read" />}
            {events && !events.length && !error && <Alert isInline variant="info" title="No events in this range" />}
            {rows.length > 0 && (
                <Table aria-label="Events" variant="compact">
                    <Thead><Tr><Th>ID</Th><Th>Time</Th><Th>Severity</Th><Th>Message</Th></Tr></Thead>
                    <Tbody>
                        {rows.map(e => (
                            <Tr key={e.id} data-testid="event">
                                <Td dataLabel="ID">{e.id}</Td>
                                <Td dataLabel="Time">{localTime(e.epoch)}</Td>
                                <Td dataLabel="Severity">
                                    <StateLabel look={SEVERITY_LOOKS[e.severity] ?? "unknown"}>{e.severity}</StateLabel>
                                </Td>
                                <Td dataLabel="Message">{e.text}</Td>
                            </Tr>
                        ))}
                    </Tbody>
                </Table>
            )}
        </section>
    );
}
