// Small pieces the overview and the event log share.
import { useState } from "react";
import { Alert, Dropdown, DropdownItem, DropdownList, Label, MenuToggle } from "@patternfly/react-core";
import CheckCircleIcon from "@patternfly/react-icons/dist/esm/icons/check-circle-icon.js";
import EllipsisVIcon from "@patternfly/react-icons/dist/esm/icons/ellipsis-v-icon.js";
import ExclamationCircleIcon from "@patternfly/react-icons/dist/esm/icons/exclamation-circle-icon.js";
import ExclamationTriangleIcon from "@patternfly/react-icons/dist/esm/icons/exclamation-triangle-icon.js";
import InfoCircleIcon from "@patternfly/react-icons/dist/esm/icons/info-circle-icon.js";
import QuestionCircleIcon from "@patternfly/react-icons/dist/esm/icons/question-circle-icon.js";

const LABELS = {
    success: ["green", CheckCircleIcon],
    info: ["blue", InfoCircleIcon],
    warning: ["orange", ExclamationTriangleIcon],
    danger: ["red", ExclamationCircleIcon],
    unknown: ["grey", QuestionCircleIcon],
};

// A state word with a colour and an icon of its own, so that it reads
// without colour too.
export function StateLabel({ look, children }) {
    const [color, Icon] = LABELS[look] ?? LABELS.unknown;
    return <Label color={color} icon={<Icon />} data-look={look}>{children}</Label>;
}

// A kebab menu: items are { title, onClick, isDanger }.
export function Kebab({ label, items }) {
    const [open, setOpen] = useState(false);
    return (
        <Dropdown isOpen={open} onOpenChange={setOpen} onSelect={() => setOpen(false)}
                  popperProps={{ position: "right" }}
                  toggle={ref => (
                      <MenuToggle ref={ref} variant="plain" aria-label={label} isExpanded={open}
                                  onClick={() => setOpen(!open)} icon={<EllipsisVIcon />} />
                  )}>
            <DropdownList>
                {items.map(item => (
                    <DropdownItem key={item.title} onClick={item.onClick} isDanger={item.isDanger}>
                        {item.title}
                    </DropdownItem>
                ))}
            </DropdownList>
        </Dropdown>
    );
}

// kavroctl's own message and exit status.
export function ErrorAlert({ error, title }) {
    const status = error.exitStatus === null || error.exitStatus === undefined
        ? "" : ` (exit status ${error.exitStatus})`;
    return (
        <Alert isInline variant="danger" title={`${title}${status}`} data-testid="error">
            <pre className="kavro-message">{error.message}</pre>
        </Alert>
    );
}
