#include "command_notes.h"

#include <map>

namespace manpage {
namespace {

// Sentences several pages share.
const char* const kDaemonOnly =
    "The command sends its request to the management daemon and changes nothing on the host "
    "itself; the daemon carries out the change.";
const char* const kMDRead =
    "Besides asking the daemon, it reads the MD-backed drive groups recorded in "
    "/etc/kavro/kavro_md.conf (under the lock /var/lock/kavro_md.lock), runs mdadm --misc "
    "--query --detail for each of their MD arrays and reads their state from /sys and "
    "/dev/disk/by-id. MD-backed drive groups carry the IDs 4 and above, their physical drives "
    "the IDs 32 and above. A host without that file simply has no MD-backed drive groups.";
const char* const kMDConf = "/etc/kavro/kavro_md.conf";
const char* const kMDLock = "/var/lock/kavro_md.lock";
const char* const kBulk =
    "Several IDs (lists and ranges such as 0-2,5) are handled one by one: each gets its own "
    "status line, and when any of them fails the command ends with the partial-failure status "
    "233 (code 1001) after trying the others.";
const char* const kNoJson =
    "It prints text and status lines only, also with --format json, and needs a terminal "
    "for its questions.";

// The starting point of most examples: four physical drives (the namespaces
// of NVMe controllers 0 to 3), a RAID5 drive group of three of them and a
// virtual drive on it.
const char* const kFourPDs = "kavroctl create physical_drive /dev/nvme0-3 --quiet\n";
const char* const kRaid5 = "kavroctl create drive_group RAID5 0-2 --quiet\n";
// A check runs only on an OPTIMAL group: this one skips its initialisation
// (acceptable while it holds no data).
const char* const kRaid5Clean =
    "# no data on it yet: skip the initialisation, so the group is OPTIMAL at once\n"
    "kavroctl create drive_group RAID5 0-2 --force-clean --quiet\n";
const char* const kVd = "kavroctl create virtual_drive 0 100GB\n";

std::string S(std::initializer_list<const char*> parts) {
  std::string out;
  for (const char* p : parts) out += p;
  return out;
}

const std::map<std::string, CommandNotes>& Table() {
  static const std::map<std::string, CommandNotes> table = {
      {"create physical_drive",
       {S({"Each argument names one device: a subsystem NQN, a UUID name, a device path such as "
           "/dev/nvme0n1, or a range of NVMe controller paths (/dev/nvme0-3 stands for "
           "/dev/nvme0 to /dev/nvme3). The daemon takes each device over as a physical drive "
           "(PD) and assigns its ID, the lowest free one from 0. Device paths beginning with "
           "/dev/nvme or /dev/sd must exist on the host: the command checks them before "
           "it asks the daemon.\n\n",
           kDaemonOnly, " ", kBulk}),
        "While the daemon works the command prints one dot per second on standard output, "
        "also ahead of a JSON record; --quiet leaves them out.",
        "",
        {{"/dev/nvme*, /dev/sd*", "checked for existence (read only)"}},
        S({"kavroctl list nvme_drive\n", kFourPDs, "kavroctl list physical_drive\n"}),
        {"list nvme_drive", "list physical_drive", "icreate physical_drive",
         "delete physical_drive", "create drive_group"}}},
      {"create drive_group",
       {S({"The mode is one of RAID0, RAID1, RAID10, RAID5 and RAID6; the PD IDs name free, "
           "healthy physical drives (lists and ranges such as 0-2,5). Whether the request can "
           "be met (enough PDs for the mode, PDs free) is decided by the daemon, which assigns "
           "the drive group (DG) the lowest free ID from 0 and starts its initialisation "
           "(--background-init, the default; --foreground-init writes zeros and "
           "refuses virtual drives until it is done; --force-clean skips it).\n\n",
           kDaemonOnly}),
        "RAID10 needs an even number of at least four PDs and RAID6 at least four, so the "
        "help's example \"create drive_group RAID10 0 1\" is refused by the daemon; the examples "
        "below use enough drives. Progress dots as in create physical_drive; --quiet "
        "leaves them out.",
        "",
        {},
        S({kFourPDs, kRaid5, "kavroctl list drive_group\n"}),
        {"create physical_drive", "list drive_group", "describe drive_group", "icreate drive_group",
         "create virtual_drive", "delete drive_group"}}},
      {"create virtual_drive",
       {S({"Carves a virtual drive (VD) out of the free space of drive group DG_ID: the whole "
           "largest free extent when no size is given, else the size (decimal units such as "
           "500GB, binary ones such as 100GiB, or bytes). The daemon assigns the VD the lowest "
           "free ID of the group and exports it as the block device /dev/kvd<DG>n<VD>.\n\n",
           kDaemonOnly}),
        "Unlike create physical_drive and create drive_group this command prints no progress "
        "dots, so it has no --quiet flag.",
        "",
        {},
        S({kFourPDs, kRaid5, kVd, "kavroctl list virtual_drive\n"}),
        {"create drive_group", "list virtual_drive", "describe virtual_drive",
         "icreate virtual_drive", "delete virtual_drive"}}},
      {"icreate physical_drive",
       {S({"The guided form of create physical_drive: lists the NVMe devices that are not yet "
           "physical drives (optionally of one NUMA node), lets you tick any number of them, "
           "asks for confirmation and creates them in one request.\n\n",
           kDaemonOnly, " ", kNoJson}),
        "",
        "Answering no to the confirmation, or having no device to offer, ends with status 1 "
        "(cancelled).",
        {},
        "kavroctl icreate physical_drive\n",
        {"create physical_drive", "list nvme_drive", "icreate drive_group"}}},
      {"icreate drive_group",
       {S({"The guided form of create drive_group: asks for the RAID mode, the member physical "
           "drives and a confirmation, then sends the same request as create drive_group.\n\n",
           kDaemonOnly, " ", kNoJson}),
        "",
        "Answering no to the confirmation ends with status 1 (cancelled).",
        {},
        S({kFourPDs, "kavroctl icreate drive_group\n"}),
        {"create drive_group", "icreate physical_drive", "icreate virtual_drive"}}},
      {"icreate virtual_drive",
       {S({"The guided form of create virtual_drive: asks for the drive group, the size (empty "
           "for all free space) and a confirmation, then sends the same request as create "
           "virtual_drive.\n\n",
           kDaemonOnly, " ", kNoJson}),
        "",
        "Answering no to the confirmation ends with status 1 (cancelled).",
        {},
        S({kFourPDs, kRaid5, "kavroctl icreate virtual_drive\n"}),
        {"create virtual_drive", "icreate drive_group"}}},
      {"list nvme_drive",
       {S({"Shows the block devices the daemon has found that are not yet physical drives: the "
           "candidates for create physical_drive, with NUMA node, device path, NQN or WWID, "
           "model and capacity.\n\n",
           kDaemonOnly}),
        "",
        "",
        {},
        "kavroctl list nvme_drive\nkavroctl list nvme_drive --numa-node 0 --format json\n",
        {"create physical_drive", "icreate physical_drive", "list physical_drive"}}},
      {"list physical_drive",
       {S({"Shows the physical drives, all of them or those of one drive group (--dg-id) "
           "or those in no drive group (--free), with their state.\n\n",
           kMDRead}),
        "",
        "",
        {{kMDConf, "MD-backed drive groups, read"},
         {kMDLock, "held while reading, when the MD configuration exists"}},
        S({kFourPDs, kRaid5, "kavroctl list physical_drive\n",
           "kavroctl list physical_drive --free\nkavroctl list physical_drive --dg-id 0\n"}),
        {"describe physical_drive", "list nvme_drive", "create physical_drive",
         "edit physical_drive"}}},
      {"list drive_group",
       {S({"Shows the drive groups with mode, state, capacity and members, all of them or "
           "those named by --dg-id.\n\n",
           kMDRead}),
        "",
        "",
        {{kMDConf, "MD-backed drive groups, read"},
         {kMDLock, "held while reading, when the MD configuration exists"}},
        S({kFourPDs, kRaid5, "kavroctl list drive_group\nkavroctl list drive_group --dg-id 0\n"}),
        {"describe drive_group", "create drive_group", "list virtual_drive", "edit drive_group"}}},
      {"list virtual_drive",
       {S({"Shows the virtual drives, all of them or those of the drive groups and VD IDs "
           "named by --dg-id and --vd-id.\n\n",
           kMDRead}),
        "",
        "",
        {{kMDConf, "MD-backed drive groups, read"},
         {kMDLock, "held while reading, when the MD configuration exists"}},
        S({kFourPDs, kRaid5, kVd, "kavroctl list virtual_drive\n",
           "kavroctl list virtual_drive --dg-id 0 --vd-id 0 --format json\n"}),
        {"describe virtual_drive", "create virtual_drive", "list drive_group"}}},
      {"list event",
       {"Fetches the daemon's events of a time window (by default all of them) and prints each "
        "as one line: local time, severity and message. The message comes from the event "
        "catalogue the product installs, /opt/vantrel/l10n/en-us.json, filled with the "
        "event's own values; --start-time and --end-time take UTC times "
        "(\"YYYY-MM-DD hh:mm:ss\").",
        "Events are listed with the severity names INFO, WARNING, ERROR, CRITICAL and FATAL, "
        "but --severity takes the words info, warn, warning, critical and fatal (in any "
        "case): the word error is refused, although events of that severity are listed as "
        "ERROR. The filter shows the given severity and everything above it.",
        "",
        {{"/opt/vantrel/l10n/en-us.json", "event message catalogue, read"}},
        "kavroctl list event\nkavroctl list event --severity warn\n"
        "kavroctl list event --start-time \"2023-11-01 00:00:00\" --format json\n",
        {"delete event"}}},
      {"describe physical_drive",
       {S({"Shows everything known about one physical drive: identity, capacity, state, device "
           "path, NUMA node, the daemon's attributes and the drive's NVMe SMART / health log. "
           "A PD ID of 32 or more names an MD-backed physical drive, which is read from "
           "/etc/kavro/kavro_md.conf on the host instead of asking the daemon.\n\n"}),
        "For an MD-backed ID that the MD configuration does not hold (or when there is no such "
        "file) the command prints the single line \"Describe physical drive PDnn failed: PDnn "
        "does not exist\" and exits with status 2, and prints no JSON record even with "
        "--format json: that is how the product reports it.",
        "",
        {{kMDConf, "MD-backed physical drives (IDs 32 and above), read"},
         {kMDLock, "held while reading, when the MD configuration exists"}},
        S({kFourPDs, "kavroctl describe physical_drive 0\n"}),
        {"list physical_drive", "edit physical_drive"}}},
      {"describe drive_group",
       {"Shows one drive group in detail: mode, state, capacity, members, hot spares and the "
        "daemon's attributes. An ID above 3 names an MD-backed drive group, described from "
        "/etc/kavro/kavro_md.conf and the state of its MD arrays (mdadm, /sys) without asking "
        "the daemon.",
        "For an MD-backed ID that is not recorded the command prints the single line "
        "\"Describe drive group DGnn failed: DGnn does not exist\", exits with status 2 and "
        "prints no JSON record even with --format json.",
        "",
        {{kMDConf, "MD-backed drive groups (IDs 4 and above), read"},
         {kMDLock, "held while reading, when the MD configuration exists"}},
        S({kFourPDs, kRaid5, "kavroctl describe drive_group 0\n"}),
        {"list drive_group", "edit drive_group", "describe virtual_drive"}}},
      {"describe virtual_drive",
       {"Shows one virtual drive of one drive group in detail: size, state, block device and "
        "NQN. A drive-group ID above 3 names an MD-backed drive group, read from "
        "/etc/kavro/kavro_md.conf and its MD arrays without asking the daemon.",
        "",
        "A drive group or virtual drive that does not exist ends with status 5 (not found).",
        {{kMDConf, "MD-backed drive groups (IDs 4 and above), read"},
         {kMDLock, "held while reading, when the MD configuration exists"}},
        S({kFourPDs, kRaid5, kVd, "kavroctl describe virtual_drive 0 0\n"}),
        {"list virtual_drive", "describe drive_group", "delete virtual_drive"}}},
      {"describe consistency_check",
       {S({"Shows the consistency check settings (schedule mode, policy, excluded drive "
           "groups) and the current or last task with its progress.\n\n",
           kDaemonOnly}),
        "",
        "",
        {},
        "kavroctl describe consistency_check\n",
        {"set consistency_check", "start consistency_check", "stop consistency_check"}}},
      {"describe config",
       {S({"Shows a global configuration of the daemon: led prints the LED configuration as a "
           "YAML document, sed lists the drives that have a SED key. Keys themselves are never "
           "shown: the daemon does not return them.\n\n",
           kDaemonOnly}),
        "",
        "",
        {},
        "kavroctl describe config led\nkavroctl describe config sed\n",
        {"edit config", "delete config"}}},
      {"edit physical_drive",
       {S({"Sets one attribute of one or more physical drives: marker (offline, online, bad, "
           "good), hotspare (none, global, or the IDs of the drive groups it serves) or "
           "locating (start, stop the locate LED).\n\n",
           kDaemonOnly, " ", kBulk}),
        "The help's examples assume PD0 is in a drive group (marker offline) or free "
        "(hotspare global); the examples below build that state first.",
        "",
        {},
        S({kFourPDs, kRaid5, "kavroctl edit physical_drive 1 marker offline\n",
           "kavroctl edit physical_drive 1 marker online\n",
           "kavroctl edit physical_drive 3 hotspare global\n",
           "kavroctl edit physical_drive 3 locating start\n"}),
        {"list physical_drive", "describe physical_drive", "replace physical_drive"}}},
      {"edit drive_group",
       {S({"Sets one attribute of a drive group: rebuild_speed (low, normal, high), locating "
           "(start, stop the LEDs of all members), rescue_mode (on, off) or marker "
           "(forced_online).\n\n",
           kDaemonOnly}),
        "",
        "",
        {},
        S({kFourPDs, kRaid5, "kavroctl edit drive_group 0 rebuild_speed high\n"}),
        {"describe drive_group", "list drive_group", "edit physical_drive"}}},
      {"edit config",
       {S({"Adds SED keys of self-encrypting drives: sed <NQN/WWID> asks for the key on the "
           "terminal without echo, sed file <filename> reads \"<NQN/WWID>, <KEY>\" lines from a "
           "file. Keys are passed to the daemon and never printed or logged.\n\n",
           kDaemonOnly}),
        "",
        "",
        {{"<filename>", "SED key file of \"<NQN/WWID>, <KEY>\" lines, read"}},
        "# a drive's NQN, as list nvme_drive shows it\n"
        "nqn=nqn.2023-04.com.vantrel:nvm-subsys-sn-KSIM000000\n"
        "echo \"$nqn, key-of-drive-0\" > keys.txt\n"
        "kavroctl edit config sed file keys.txt\nkavroctl describe config sed\n",
        {"describe config", "delete config"}}},
      {"delete physical_drive",
       {S({"Releases physical drives from the RAID service; their devices become NVMe drives "
           "again. A member of a drive group is refused: delete the group or replace the drive "
           "first.\n\n",
           kDaemonOnly, " ", kBulk}),
        "",
        "",
        {},
        S({kFourPDs, "kavroctl delete physical_drive 0-2 3\n"}),
        {"create physical_drive", "list physical_drive", "delete drive_group"}}},
      {"delete drive_group",
       {S({"Removes drive groups; their members become free physical drives. A group with "
           "virtual drives is refused: delete them first. An ID above 3 names an MD-backed "
           "drive group, which the command removes from /etc/kavro/kavro_md.conf itself (the "
           "file is rewritten whole under the lock /var/lock/kavro_md.lock; its MD arrays are "
           "left running).\n\n",
           kBulk}),
        "",
        "",
        {{kMDConf, "MD-backed drive groups, rewritten when one is deleted"},
         {kMDLock, "held while reading or rewriting, when the MD configuration exists"}},
        S({kFourPDs, kRaid5, "kavroctl delete drive_group 0\n"}),
        {"create drive_group", "delete virtual_drive", "list drive_group"}}},
      {"delete virtual_drive",
       {S({"Removes virtual drives of one drive group. A virtual drive of an MD-backed drive "
           "group cannot be deleted on its own.\n\n",
           kDaemonOnly, " ", kBulk}),
        "",
        "",
        {},
        S({kFourPDs, kRaid5, kVd, "kavroctl delete virtual_drive 0 0\n"}),
        {"create virtual_drive", "list virtual_drive", "delete drive_group"}}},
      {"delete event",
       {S({"Prunes the daemon's event log: --date removes the events before a date "
           "(YYYY/MM/DD), --entries keeps only the given number of latest ones (0 removes "
           "all).\n\n",
           kDaemonOnly}),
        "",
        "",
        {},
        "kavroctl delete event --entries 1000\nkavroctl delete event --date 2022/05/20\n",
        {"list event"}}},
      {"delete config",
       {S({"Deletes a global configuration of the daemon: led removes the LED configuration, "
           "sed <GUID> the SED key of one drive and sed all every SED key.\n\n",
           kDaemonOnly}),
        "",
        "",
        {},
        "# sed all asks to type IMEANTODELETEALL first\n"
        "echo IMEANTODELETEALL | kavroctl delete config sed all\n"
        "kavroctl delete config led\n",
        {"describe config", "edit config"}}},
      {"replace physical_drive",
       {S({"Swaps a member of a redundant drive group for another device, named by NQN, WWID "
           "or path: the new device takes the old physical drive's ID and position and is "
           "rebuilt; the old device becomes free.\n\n",
           kDaemonOnly}),
        "The help's example replaces PD0 with /dev/nvme1, which on a fresh system is either "
        "no physical drive's device or already a member; the example below replaces a member "
        "with a drive that is not in the group.",
        "",
        {},
        S({kFourPDs, kRaid5, "kavroctl replace physical_drive 1 /dev/nvme4n1\n"}),
        {"edit physical_drive", "describe drive_group", "list physical_drive"}}},
      {"restore config",
       {"Rebuilds the daemon's configuration file from the copies the daemon keeps near the end "
        "of every member drive: with the daemon stopped, it reads the metadata area of every "
        "NVMe namespace and SCSI disk of the host (listed in /sys/block, read through "
        "/dev), checks each copy's checksums, lists the valid ones, lets you choose one (or "
        "takes the newest with --auto) and writes it to /etc/kavro/kavro.conf (a new file "
        "renamed over the old one, mode 0644). Restart the daemon afterwards.",
        "The command refuses to run while the daemon answers (status 9, \"Please stop the "
        "kavro service before restoring the config, ...\"): it does not stop the daemon itself. "
        "It prints its own text whatever --format says. Finding no copy at all is not an "
        "error.",
        "Answering N (or nothing) at the confirmation ends with status 1 (cancelled).",
        {{"/sys/block/", "disks to scan, read"},
         {"/dev/nvme*n*, /dev/sd*", "metadata copies, read"},
         {"/etc/kavro/kavro.conf", "daemon configuration, written"}},
        "systemctl stop kavro.service\nkavroctl restore config --auto\n"
        "systemctl start kavro.service\n",
        {"version", "list drive_group"}}},
      {"set consistency_check",
       {S({"Sets one consistency check setting: schedule_mode (off, continuously, hourly, daily, "
           "weekly or monthly, with a start \"YYYY/MM/DD hh\"), policy (stop_on_error, "
           "auto_fix) or excluded_dgs (the drive groups to leave out).\n\n",
           kDaemonOnly}),
        "The help's last example excludes DG0 and DG1, which must exist; the examples below "
        "create DG0 first.",
        "",
        {},
        S({"kavroctl set consistency_check policy stop_on_error\n",
           "kavroctl set consistency_check schedule_mode daily 2030/05/01 13\n", kFourPDs, kRaid5,
           "kavroctl set consistency_check excluded_dgs 0\n"}),
        {"describe consistency_check", "start consistency_check"}}},
      {"start consistency_check",
       {S({"Starts a consistency check of the given drive groups now, with the policy of "
           "--policy or the configured one.\n\n",
           kDaemonOnly}),
        "The help's example checks DG2 and DG3; the example below checks the drive group it "
        "creates. A group that is not OPTIMAL (still initialising, degraded) when its turn "
        "comes is skipped: its part of the task is aborted.",
        "",
        {},
        S({kFourPDs, kRaid5Clean, "kavroctl start consistency_check manual_task -p auto_fix 0\n",
           "kavroctl describe consistency_check\n"}),
        {"stop consistency_check", "describe consistency_check", "set consistency_check"}}},
      {"stop consistency_check",
       {S({"Stops the consistency check task that is running.\n\n", kDaemonOnly}),
        "",
        "",
        {},
        S({kFourPDs, kRaid5Clean, "kavroctl start consistency_check manual_task 0\n",
           "kavroctl stop consistency_check current_task\n"}),
        {"start consistency_check", "describe consistency_check"}}},
      {"update mount_dependency",
       {"Binds the mount units of file systems on the product's virtual drives to the daemon's "
        "service. It reads /etc/fstab, resolves each entry's device (UUID= through "
        "/dev/disk/by-uuid; device-mapper devices through dmsetup table and /sys/dev/block) "
        "and, for every mount point on a /dev/kvd* device, writes "
        "/etc/systemd/system/<unit>.mount.d/override.conf with BindsTo= and After=kavro.service. "
        "Drop-ins of that exact form whose mount point no longer qualifies are removed. Then it "
        "runs systemctl daemon-reload. The daemon must answer, although nothing is asked of "
        "it.",
        "A mount point whose path contains a hyphen does not map back to itself from its unit "
        "name, so its drop-in is reported as both removed and added on every run. A drop-in "
        "edited by hand (any other content) is never touched.",
        "A malformed /etc/fstab, or a failing systemctl daemon-reload, ends with status 2. A "
        "drop-in that cannot be written (a file or symbolic link where it or its directory "
        "goes, a full file system) fails its mount point alone: the others are still written "
        "and the command ends with status 1001.",
        {{"/etc/fstab", "file system table, read"},
         {"/etc/systemd/system/*.mount.d/override.conf", "drop-ins, written and removed"},
         {"/dev/disk/by-uuid/, /sys/dev/block/", "device links, read"}},
        "# with /mnt/data on a virtual drive in /etc/fstab\n"
        "kavroctl update mount_dependency\nsystemctl cat mnt-data.mount\n",
        {"list virtual_drive"}}},
      {"version",
       {"Prints the client's version, and the daemon's and its kernel driver's as the daemon "
        "reports them. Which daemon answered shows here: it is the one listening on "
        "--daemon-port.",
        "When the daemon does not answer, the command still succeeds (status 0): it runs "
        "/opt/vantrel/bin/kavro_server -v and shows that program's raw output as the server "
        "version, and the kernel driver line stays empty. Only when that program cannot run "
        "does the command fail.",
        "",
        {{"/opt/vantrel/bin/kavro_server", "run with -v when the daemon does not answer"}},
        "kavroctl version\nkavroctl version --format json\n",
        {"kavroctl"}}},
      {"completion",
       {"Prints the completion script for bash, zsh or fish on standard output; nothing is "
        "installed. The packages already install the scripts where the shells look for them, "
        "so this is needed only for a kavroctl installed by hand.",
        "The help text says yourprogram where it means kavroctl.",
        "",
        {},
        "source <(kavroctl completion bash)\nkavroctl completion fish > /dev/null\n",
        {"kavroctl"}}},
  };
  return table;
}

}  // namespace

const CommandNotes* NotesFor(const std::string& path) {
  const auto& table = Table();
  auto it = table.find(path);
  return it == table.end() ? nullptr : &it->second;
}

}  // namespace manpage
