// The page: the overview, refreshed every few seconds, and the event log.
import { useCallback, useEffect, useRef, useState } from "react";
import { Flex, FlexItem, PageSection, Spinner, Tab, Tabs, TabTitleText, Title } from "@patternfly/react-core";

import { checkKavro, kavroctlRun } from "./kavroctl.js";
import { parseRecord } from "./outcome.js";
import { Dialog } from "./dialogs.jsx";
import { EventLog } from "./events.jsx";
import { HealthBanner, Overview, Updated } from "./overview.jsx";
import { Poller } from "./poller.js";
import { overview, verdict } from "./records.js";
import { ErrorAlert } from "./widgets.jsx";

const LISTS = {
    dgs: ["list", "drive_group"],
    pds: ["list", "physical_drive"],
    vds: ["list", "virtual_drive"],
    nvmes: ["list", "nvme_drive"],
    cc: ["describe", "consistency_check"],
};

// One refresh: every record at once (kavroctl processes in parallel), then
// parsing, shaping and rendering, which is the page's own work and is
// measured ("kavro-refresh-work", from the records' arrival to the commit).
async function fetchAll() {
    const names = Object.keys(LISTS);
    const [health, ...runs] = await Promise.all([
        checkKavro().catch(err => ({ error: err })),
        ...names.map(n => kavroctlRun(...LISTS[n])),
    ]);
    performance.mark("kavro-refresh-records");
    const records = {};
    names.forEach((n, i) => { records[n] = parseRecord(runs[i]) });
    return { view: overview(records), verdict: health.error ? null : verdict(health.line, health.exitStatus), healthError: health.error ?? null };
}

function useOverview(refreshMs) {
    const [state, setState] = useState({ view: null, verdict: null, error: null, healthError: null, at: null });
    const poller = useRef(null);
    const measuring = useRef(false);

    useEffect(() => {
        const refresh = () => fetchAll()
                .then(r => {
                    measuring.current = true;
                    setState({ ...r, error: null, at: new Date() });
                })
                .catch(error => setState(s => ({ ...s, error })));
        poller.current = new Poller(refresh, refreshMs);
        poller.current.start();
        return () => poller.current.stop();
    }, [refreshMs]);

    useEffect(() => {
        if (!measuring.current) return;
        measuring.current = false;
        performance.measure("kavro-refresh-work", "kavro-refresh-records");
    }, [state]);

    const refreshNow = useCallback(() => poller.current?.now(), []);
    return [state, refreshNow];
}

export function App({ refreshMs }) {
    const [{ view, verdict, error, healthError, at }, refreshNow] = useOverview(refreshMs);
    const [tab, setTab] = useState("overview");
    const [dialog, setDialog] = useState(null);
    const open = useCallback((kind, target) => setDialog({ kind, target }), []);
    const close = changed => {
        setDialog(null);
        if (changed) refreshNow();
    };

    return (
        <main className="kavro-page">
            <PageSection>
                <Flex alignItems={{ default: "alignItemsBaseline" }}>
                    <FlexItem><Title headingLevel="h1">RAID</Title></FlexItem>
                    <FlexItem><Updated at={at} /></FlexItem>
                </Flex>
                <HealthBanner verdict={verdict} />
                {healthError && <ErrorAlert error={healthError} title="The health check could not run" />}
                {error && <ErrorAlert error={error} title={view ? "Refresh failed; showing the last state read" : "The RAID state could not be read"} />}
            </PageSection>
            <PageSection>
                <Tabs activeKey={tab} onSelect={(_e, k) => setTab(k)} aria-label="Views" mountOnEnter>
                    <Tab eventKey="overview" title={<TabTitleText>Overview</TabTitleText>}>
                        {view ? <Overview view={view} open={open} /> : !error && <Spinner aria-label="Reading the RAID state" />}
                    </Tab>
                    <Tab eventKey="events" title={<TabTitleText>Events</TabTitleText>}>
                        <EventLog />
                    </Tab>
                </Tabs>
            </PageSection>
            {dialog && view && <Dialog dialog={dialog} view={view} onClose={close} />}
        </main>
    );
}
