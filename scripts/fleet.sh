#!/usr/bin/env bash
# A fleet of storage hosts on one machine, converged over SSH by the
# kavro.storage collection and watched by Prometheus and Alertmanager.
#
#   scripts/fleet.sh [N]        N hosts (default 10, at most 250); as root
#
# Each host is a network namespace on one bridge (198.18.0.0/15, the range
# reserved for benchmark networks) running its own sshd (a host key made for
# the run), kavro_server on the default port with its own state and drives,
# the node exporter with the textfile collector, kavro-metrics every 2 s and,
# when it is built, kavro-eventd (its example webhook hook posting to the
# controller). A controller namespace holds the bridge,
# Prometheus with the kavro rules, Alertmanager with a webhook receiver, and
# runs ansible-playbook with an inventory of the N hosts.
#
# The scenario: converge the declared layout (PDs, a RAID5, VDs) on every
# host; a second run and a check-mode run change nothing; facts come from
# every host and are that host's own; one host's member is set offline and
# KavroDriveGroupDegraded reaches Alertmanager for that host only; the member
# comes back and the alert resolves. The last line starts with "fleet:".
# Everything started is stopped and every namespace removed at exit, on a
# failure and on Ctrl-C too.
#
# KAVRO_BUILD_DIR names a build with kavroctl, kavro_server and kavro-metrics
# (otherwise the packages are installed and build/ is built first).
set -euo pipefail
cd "$(dirname "$0")/.."
REPO=$PWD

N=${1:-10}
if ! [[ $N =~ ^[1-9][0-9]*$ ]] || ((N > 250)); then
  echo "usage: $0 [N]   (1 to 250 hosts)" >&2
  exit 2
fi
if [ "$(id -u)" -ne 0 ]; then
  echo "$0: must run as root (it makes network namespaces)" >&2
  exit 2
fi

if [ -n "${KAVRO_BUILD_DIR:-}" ]; then
  BUILD=$(cd "$KAVRO_BUILD_DIR" && pwd)
else
  bash scripts/setup.sh fleet
  targets=(kavroctl kavro_server kavro-metrics)
  [ -d src/eventd ] && targets+=(kavro-eventd)
  bash scripts/build.sh "${targets[@]}"
  BUILD=$REPO/build
fi
for program in kavroctl kavro_server kavro-metrics; do
  [ -x "$BUILD/$program" ] || { echo "$0: $BUILD/$program is not built" >&2; exit 2; }
done
EVENTD=""
[ -x "$BUILD/kavro-eventd" ] && EVENTD=$BUILD/kavro-eventd

say() { printf 'fleet.sh: %s\n' "$*" >&2; }
fail() {
  say "FAILED: $*"
  exit 1
}

# Private to root: sshd refuses keys under a directory others can write (/tmp).
umask 077
RUN=$(mktemp -d -p /run "kavro-fleet.$$.XXXXXX")
PREFIX=kvfleet$$
CTL=$PREFIX-ctl
NAMESPACES=()

cleanup() {
  local status=$? ns pids
  set +e
  trap - INT TERM
  disown -a # their ends are expected: no "Terminated" for each
  for ns in "${NAMESPACES[@]}"; do
    pids=$(ip netns pids "$ns" 2>/dev/null)
    # shellcheck disable=SC2086 # one PID a word
    [ -n "$pids" ] && kill $pids 2>/dev/null
  done
  sleep 0.5
  for ns in "${NAMESPACES[@]}"; do
    pids=$(ip netns pids "$ns" 2>/dev/null)
    # shellcheck disable=SC2086
    [ -n "$pids" ] && kill -9 $pids 2>/dev/null
    ip netns del "$ns" 2>/dev/null
  done
  if [ "$status" -ne 0 ] && [ -n "${KAVRO_FLEET_KEEP_LOGS:-}" ]; then
    mkdir -p "$KAVRO_FLEET_KEEP_LOGS" && cp -r "$RUN"/. "$KAVRO_FLEET_KEEP_LOGS"/
  fi
  rm -rf "$RUN"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

in_ns() {
  local ns=$1
  shift
  ip netns exec "$ns" "$@"
}
host_ip() { echo "198.18.1.$1"; }
# kavroctl on host $1, quiet; its status.
kavroctl_on() {
  local i=$1
  shift
  in_ns "$PREFIX-h$i" env KAVRO_HOST_ROOT="$RUN/h$i/state" "$BUILD/kavroctl" "$@" >/dev/null 2>&1
}
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f", b - a }'; }

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local deadline=$(($(date +%s) + $1))
  shift
  until "$@"; do
    (($(date +%s) < deadline)) || return 1
    sleep 0.5
  done
}

# --- the controller and its bridge ---------------------------------------
ip netns add "$CTL"
NAMESPACES+=("$CTL")
ip -n "$CTL" link set lo up
ip -n "$CTL" link add br0 type bridge
ip -n "$CTL" addr add 198.18.0.1/15 dev br0
ip -n "$CTL" link set br0 up
ssh-keygen -q -t ed25519 -N '' -C fleet-controller -f "$RUN/id_ed25519"
cp "$RUN/id_ed25519.pub" "$RUN/authorized_keys"
mkdir -p /run/sshd # sshd's privilege-separation directory

# --- the hosts ---------------------------------------------------------------
# Host i has 4 + i % 3 drives whose serials name the host, so that each
# host's facts can be told from the others'.
drives_json() {
  local i=$1 j sep=""
  printf '['
  for ((j = 0; j < 4 + i % 3; j++)); do
    printf '%s{"serial": "FLEET%03dD%d", "dev_path": "/dev/nvme%dn1", "slot_id": %d}' \
      "$sep" "$i" "$j" "$j" "$j"
    sep=", "
  done
  printf ']\n'
}

start_daemon() {
  local dir=$RUN/h$1
  # Not through in_ns: $! must be the daemon itself, which ip becomes.
  ip netns exec "$PREFIX-h$1" "$BUILD/kavro_server" --state-dir "$dir/state" --inventory "$dir/drives.json" \
    >>"$dir/kavro_server.log" 2>&1 &
  echo $! >"$dir/kavro_server.pid"
}

start_host() {
  local i=$1
  local ns=$PREFIX-h$i dir=$RUN/h$i ip
  ip=$(host_ip "$i")
  mkdir -p "$dir/state" "$dir/textfile"
  ip netns add "$ns"
  NAMESPACES+=("$ns")
  ip link add eth0 netns "$ns" type veth peer name "h$i" netns "$CTL"
  ip -n "$CTL" link set "h$i" master br0 up
  ip -n "$ns" addr add "$ip/15" dev eth0
  ip -n "$ns" link set eth0 up
  ip -n "$ns" link set lo up
  drives_json "$i" >"$dir/drives.json"
  ssh-keygen -q -t ed25519 -N '' -C "h$i" -f "$dir/ssh_host_ed25519_key"
  echo "$ip $(cut -d' ' -f1,2 "$dir/ssh_host_ed25519_key.pub")" >>"$RUN/known_hosts"

  start_daemon "$i"
  in_ns "$ns" /usr/sbin/sshd -D -e -f /dev/null -h "$dir/ssh_host_ed25519_key" \
    -o ListenAddress="$ip" -o PermitRootLogin=prohibit-password \
    -o AuthorizedKeysFile="$RUN/authorized_keys" -o PasswordAuthentication=no \
    -o KbdInteractiveAuthentication=no -o UsePAM=no -o PidFile=none -o MaxStartups=100 \
    >"$dir/sshd.log" 2>&1 &
  in_ns "$ns" prometheus-node-exporter --web.listen-address="$ip:9100" \
    --collector.disable-defaults --collector.textfile \
    --collector.textfile.directory="$dir/textfile" >"$dir/node-exporter.log" 2>&1 &
  # shellcheck disable=SC2016 # expanded by the inner shell
  in_ns "$ns" env KAVRO_HOST_ROOT="$dir/state" bash -c \
    'while :; do "$0" -o "$1"; sleep 2; done' \
    "$BUILD/kavro-metrics" "$dir/textfile/kavro.prom" 2>>"$dir/kavro-metrics.log" &
  if [ -n "$EVENTD" ]; then
    # The example webhook hook, pointed at the controller's receiver; the
    # host's own name (a UTS namespace) is what the hook reports.
    mkdir -p "$dir/eventd" "$dir/eventd.d"
    sed 's|^url=.*|url=http://198.18.0.1:9098/|' "$REPO/packaging/eventd/examples/20-webhook" \
      >"$dir/eventd.d/20-webhook"
    chmod 0755 "$dir/eventd.d/20-webhook"
    printf 'interval = 2\nstate_dir = %s\nhook_dir = %s\n' "$dir/eventd" "$dir/eventd.d" \
      >"$dir/eventd.conf"
    # shellcheck disable=SC2016 # expanded by the inner shell
    in_ns "$ns" unshare --uts sh -c 'hostname "$0" && exec "$@"' "h$i" \
      env KAVRO_HOST_ROOT="$dir/state" "$EVENTD" --config "$dir/eventd.conf" \
      >"$dir/kavro-eventd.log" 2>&1 &
  fi
}

start=$(now)
for ((i = 1; i <= N; i++)); do start_host "$i"; done

# --- Prometheus, Alertmanager, the webhook receiver ------------------------
{
  printf 'global: {scrape_interval: 2s, evaluation_interval: 2s}\n'
  printf 'alerting: {alertmanagers: [{static_configs: [{targets: ["127.0.0.1:9093"]}]}]}\n'
  printf 'rule_files: ["%s/monitoring/kavro.rules.yml"]\n' "$REPO"
  printf 'scrape_configs:\n  - job_name: node\n    static_configs:\n'
  for ((i = 1; i <= N; i++)); do
    printf '      - {targets: ["%s:9100"], labels: {instance: h%d}}\n' "$(host_ip "$i")" "$i"
  done
} >"$RUN/prometheus.yml"
cat >"$RUN/alertmanager.yml" <<'EOF'
route:
  receiver: webhook
  group_by: [alertname, instance]
  group_wait: 1s
  group_interval: 1s
  repeat_interval: 1h
receivers:
  - name: webhook
    webhook_configs:
      - {url: "http://127.0.0.1:9099/", send_resolved: true}
EOF
in_ns "$CTL" python3 "$REPO/scripts/fleet/webhook.py" 9099 "$RUN/alerts.jsonl" \
  >"$RUN/webhook.log" 2>&1 &
in_ns "$CTL" python3 "$REPO/scripts/fleet/webhook.py" 9098 "$RUN/eventd.jsonl" 198.18.0.1 \
  >"$RUN/eventd-webhook.log" 2>&1 &
in_ns "$CTL" prometheus-alertmanager --config.file="$RUN/alertmanager.yml" \
  --storage.path="$RUN/alertmanager" --web.listen-address=127.0.0.1:9093 \
  --cluster.listen-address= >"$RUN/alertmanager.log" 2>&1 &
in_ns "$CTL" prometheus --config.file="$RUN/prometheus.yml" --storage.tsdb.path="$RUN/prometheus" \
  --web.listen-address=127.0.0.1:9090 >"$RUN/prometheus.log" 2>&1 &

# The value of a Prometheus query that yields one number ("" when none).
query() {
  in_ns "$CTL" curl -sf --get --data-urlencode "query=$1" http://127.0.0.1:9090/api/v1/query |
    python3 -c 'import json, sys
r = json.load(sys.stdin)["data"]["result"]
print(r[0]["value"][1] if r else "")' 2>/dev/null
}
every_host_up() { [ "$(query 'count(kavro_up == 1)')" = "$N" ]; }
wait_for $((30 + N)) every_host_up ||
  fail "not every host's kavro_up reached Prometheus (see $RUN/prometheus.log)"
say "$N hosts up in $(since "$start") s"

# --- Ansible -------------------------------------------------------------------
mkdir -p "$RUN/inventory/group_vars"
{
  printf 'kavro:\n  hosts:\n'
  for ((i = 1; i <= N; i++)); do
    printf '    h%d:\n      ansible_host: %s\n' "$i" "$(host_ip "$i")"
    printf '      kavro_environment: {KAVRO_HOST_ROOT: "%s"}\n' "$RUN/h$i/state"
  done
} >"$RUN/inventory/hosts.yml"
cat >"$RUN/inventory/group_vars/kavro.yml" <<EOF
ansible_user: root
ansible_ssh_private_key_file: $RUN/id_ed25519
ansible_python_interpreter: /usr/bin/python3
kavro_kavroctl_path: $BUILD/kavroctl
kavro_devices: [/dev/nvme0n1, /dev/nvme1n1, /dev/nvme2n1, /dev/nvme3n1]
kavro_drive_groups:
  - mode: RAID5
    pds: [0, 1, 2]
    init: force_clean
    vd_sizes: [100G, 200G]
EOF
cat >"$RUN/ansible.cfg" <<EOF
[defaults]
inventory = $RUN/inventory
forks = $((N < 50 ? N : 50))
collections_path = $REPO/ansible
host_key_checking = True
retry_files_enabled = False
nocolor = True
local_tmp = $RUN/ansible-local
[ssh_connection]
ssh_args = -o ControlMaster=auto -o ControlPersist=120s -o UserKnownHostsFile=$RUN/known_hosts -o IdentitiesOnly=yes
control_path_dir = $RUN/cp
pipelining = True
EOF
export ANSIBLE_CONFIG=$RUN/ansible.cfg ANSIBLE_HOME=$RUN/ansible-home

# Runs the example playbook on every host; the recap goes to $RUN/$1.log.
play() {
  local name=$1
  shift
  in_ns "$CTL" ansible-playbook kavro.storage.storage "$@" >"$RUN/$name.log" 2>&1
}
# Sum of one recap count over every host, and how many hosts have a recap.
recap() { awk -v key="$2" '/^h[0-9]+ +: ok=/ { for (f = 3; f <= NF; f++) { split($f, kv, "="); if (kv[1] == key) s += kv[2] } n++ } END { print s + 0, n + 0 }' "$RUN/$1.log"; }
recap_hosts_changed() { awk '/^h[0-9]+ +: ok=/ { for (f = 3; f <= NF; f++) if ($f ~ /^changed=[1-9]/) n++ } END { print n + 0 }' "$RUN/$1.log"; }
check_clean_recap() {
  local failed unreachable
  read -r failed hosts < <(recap "$1" failed)
  read -r unreachable _ < <(recap "$1" unreachable)
  [ "$hosts" = "$N" ] || fail "$1: recap of $hosts hosts, not $N (see $RUN/$1.log)"
  if [ "$failed" != 0 ] || [ "$unreachable" != 0 ]; then
    fail "$1: $failed failed, $unreachable unreachable (see $RUN/$1.log)"
  fi
}

t=$(now)
play converge || { cat "$RUN/converge.log" >&2; fail "the converging run failed"; }
converge_time=$(since "$t")
check_clean_recap converge
converged_hosts=$(recap_hosts_changed converge)
[ "$converged_hosts" = "$N" ] || fail "the first run changed $converged_hosts hosts, not $N"
say "converged $N hosts in $converge_time s"

t=$(now)
play second || { cat "$RUN/second.log" >&2; fail "the second run failed"; }
second_time=$(since "$t")
check_clean_recap second
read -r second_changed _ < <(recap second changed)
[ "$second_changed" = 0 ] || fail "the second run changed $second_changed things"

# One host's daemon down: that host fails, the others go on unchanged.
DOWN=$N
kill "$(cat "$RUN/h$DOWN/kavro_server.pid")"
wait "$(cat "$RUN/h$DOWN/kavro_server.pid")" 2>/dev/null || true
if play one-down; then fail "a run with the daemon of h$DOWN stopped succeeded"; fi
host_recap() { awk -v h="$2" '$1 == h && $2 == ":" { print $3, $4, $6 }' "$RUN/$1.log"; }
others_ok=$(awk -v h="h$DOWN" '/^h[0-9]+ +: ok=/ && $1 != h && / changed=0 / && / failed=0 / { n++ } END { print n + 0 }' "$RUN/one-down.log")
[[ $(host_recap one-down "h$DOWN") =~ failed=1 ]] || fail "h$DOWN did not fail alone: $(host_recap one-down "h$DOWN")"
[ "$others_ok" = $((N - 1)) ] || fail "with h$DOWN down, only $others_ok other hosts ran clean"
grep -q 'KAVRO service is not running' "$RUN/one-down.log" ||
  fail "h$DOWN's failure does not give kavroctl's message"
start_daemon "$DOWN"
daemon_up() { kavroctl_on "$DOWN" list physical_drive; }
wait_for 20 daemon_up || fail "the daemon of h$DOWN did not come back"

play check --check --diff || { cat "$RUN/check.log" >&2; fail "the check-mode run failed"; }
check_clean_recap check
read -r check_changed _ < <(recap check changed)
[ "$check_changed" = 0 ] || fail "check mode changed $check_changed things"

# Facts from every host, each that host's own: its own number of drives,
# with the serials that name it.
mkdir -p "$RUN/facts"
in_ns "$CTL" ansible-playbook "$REPO/scripts/fleet/facts.yml" -e facts_dir="$RUN/facts" \
  >"$RUN/facts.log" 2>&1 || fail "gathering facts failed (see $RUN/facts.log)"
facts_hosts=$(python3 - "$RUN/facts" <<'EOF'
import json, pathlib, sys
good = 0
for path in pathlib.Path(sys.argv[1]).iterdir():
    name, kavro = path.stem, json.loads(path.read_text())
    i = int(name[1:])
    # The PDs take 4 drives; the rest stay NVMe drives.
    names = [pd["Guid"] for pd in kavro["physical_drives"]] + [
        d["NQN"] for d in kavro["nvme_drives"]]
    if (len(kavro["physical_drives"]) == 4 and len(kavro["nvme_drives"]) == i % 3
            and all(f"FLEET{i:03d}D" in n for n in names)
            and [dg["Mode"] for dg in kavro["drive_groups"]] == ["RAID5"]
            and len(kavro["virtual_drives"]) == 2):
        good += 1
    else:
        print(f"{name}: facts not its own: {names}", file=sys.stderr)
print(good)
EOF
)
[ "$facts_hosts" = "$N" ] || fail "facts of only $facts_hosts hosts were their own"

# --- one host degraded ---------------------------------------------------------
VICTIM=$(((N + 1) / 2))
ALERT=KavroDriveGroupDegraded
alerted() { "$REPO/scripts/fleet/alerts.py" "$RUN/alerts.jsonl" "$ALERT" "$1"; }
t=$(now)
kavroctl_on "$VICTIM" edit physical_drive 1 marker offline || fail "setting PD1 of h$VICTIM offline failed"
is_firing() { [ -n "$(alerted firing)" ]; }
wait_for 60 is_firing || fail "$ALERT did not reach Alertmanager"
alert_time=$(since "$t")
# Two more evaluations: nothing else may fire meanwhile.
sleep 4
firing=$(alerted firing | paste -sd, -)
[ "$firing" = "h$VICTIM" ] || fail "$ALERT fired for $firing, not for h$VICTIM only"
active=$(in_ns "$CTL" curl -sf "http://127.0.0.1:9093/api/v2/alerts?filter=alertname%3D%22$ALERT%22" |
  python3 -c 'import json, sys; print(",".join(sorted(a["labels"]["instance"] for a in json.load(sys.stdin))))')
[ "$active" = "h$VICTIM" ] || fail "Alertmanager holds $ALERT for $active, not h$VICTIM only"

# kavro-eventd's hook told the degraded DG, from that host only.
told=""
if [ -n "$EVENTD" ]; then
  degraded_told() { "$REPO/scripts/fleet/told.py" "$RUN/eventd.jsonl" dg-state DEGRADED; }
  eventd_told() { [ -n "$(degraded_told)" ]; }
  wait_for 30 eventd_told || fail "kavro-eventd's hook did not tell the degraded DG"
  [ "$(degraded_told)" = "h$VICTIM" ] ||
    fail "kavro-eventd told the degraded DG of $(degraded_told), not of h$VICTIM only"
  told=", kavro-eventd told h$VICTIM's DG DEGRADED (only h$VICTIM)"
fi

t=$(now)
kavroctl_on "$VICTIM" edit physical_drive 1 marker online || fail "setting PD1 of h$VICTIM online failed"
is_resolved() { [ "$(alerted resolved)" = "h$VICTIM" ]; }
wait_for 60 is_resolved || fail "$ALERT for h$VICTIM did not resolve"
resolve_time=$(since "$t")

echo "fleet: $N hosts, converged in $converge_time s (second run $second_time s: changed=0;" \
  "h$DOWN's daemon down failed h$DOWN only; check mode changed=0), facts from $N hosts each its own, $ALERT for h$VICTIM only" \
  "after $alert_time s, resolved after $resolve_time s$told"
