import { createRoot } from "react-dom/client";
import "@patternfly/react-core/dist/styles/base.css";
import "./index.css";

import { App } from "./app.jsx";
import { setDaemonPort } from "./kavroctl.js";
import { loadSettings } from "./settings.js";

const root = createRoot(document.getElementById("app"));
loadSettings()
        .then(settings => {
            setDaemonPort(settings.daemonPort);
            root.render(<App refreshMs={settings.refreshMs} />);
        })
        .catch(err => {
            root.render(<p role="alert" className="kavro-message">{String(err.message ?? err)}</p>);
        });
