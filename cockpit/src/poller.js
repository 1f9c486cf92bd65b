// Runs a refresh every few seconds, never two at once: the next one is
// timed from the end of the last, so a slow daemon slows the page down
// instead of piling up kavroctl processes. now() asks for one at once (after
// an action); asked while one runs, it runs once more right after.

export class Poller {
    constructor(refresh, intervalMs, timers = globalThis) {
        this.refresh = refresh;
        this.intervalMs = intervalMs;
        this.timers = timers;
        this.running = false;
        this.again = false;
        this.timer = null;
        this.stopped = true;
    }

    start() {
        this.stopped = false;
        this.now();
    }

    stop() {
        this.stopped = true;
        if (this.timer !== null) this.timers.clearTimeout(this.timer);
        this.timer = null;
    }

    now() {
        if (this.stopped) return;
        if (this.running) {
            this.again = true;
            return;
        }
        if (this.timer !== null) this.timers.clearTimeout(this.timer);
        this.timer = null;
        this.running = true;
        Promise.resolve()
                .then(() => this.refresh())
                .catch(() => {}) // the refresh reports its own failures
                .finally(() => {
                    this.running = false;
                    if (this.stopped) return;
                    if (this.again) {
                        this.again = false;
                        this.now();
                    } else {
                        this.timer = this.timers.setTimeout(() => {
                            this.timer = null;
                            this.now();
                        }, this.intervalMs);
                    }
                });
    }
}
