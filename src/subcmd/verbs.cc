/*
 * Builds the top level of the command tree from a table of verbs. Each row holds a verb's names,
 * help texts and the factories of its nouns; NewVerbCmd turns a row into a command with its nouns
 * attached. NewTopLevelCmds fetches the rows by name and puts the version and completion commands,
 * which have their own factories, among them. The table is the sole shared state and is constant,
 * so repeated calls give separate trees.
 */
#include "subcmd/verbs.h"

#include <functional>
#include <string>

#include "kvutils/check.h"
#include "subcmd/completion/completion.h"
#include "subcmd/nouns.h"
#include "subcmd/version/version.h"

namespace subcmd {
namespace {

using NounFactory = std::unique_ptr<cli::Command> (*)();

// Rows fill these members by position. The three help texts have the same type, so swapping two of
// them, here or in a row, still compiles and shows the wrong text.
struct Verb {
  const char* name;
  // No alias occurs in two rows, and a new one should keep to that: "re" is restore while "rep" is
  // replace, "d" is delete while "desc" is describe.
  std::vector<std::string> aliases;
  const char* short_text;
  const char* long_text;
  const char* example;
  bool common_check;  // the verb needs the daemon
  // Functions rather than finished commands: a row has to be copyable to enter the vector from its
  // initializer list, which a unique_ptr member would prevent.
  std::vector<NounFactory> nouns;
};

// Built on the first call and kept until the program ends, so the returned reference and the rows
// behind it stay valid. A new noun goes in the last list of its verb's row; a new verb needs a row
// here and also its name in NewTopLevelCmds, since the table alone registers nothing.
const std::vector<Verb>& VerbTable() {
  static const std::vector<Verb> verbs = {
      {"create",
       {"c", "cre", "crt"},
       "Create a RAID component",
       "Create a RAID component.",
       "  # Create a physical drive from an NVMe-oF subsystem name, e.g. "
       "nqn.2022-01.com.example:nvm-subsys-sn-xxx\n"
       "    kavroctl create physical_drive nqn.2022-01.com.example:nvm-subsys-sn-xxx\n\n"
       "  # Create a RAID0 drive group of PD0 and PD1.\n"
       "    kavroctl create drive_group RAID0 0 1\n\n"
       "  # Create a 10GB virtual drive from DG0.\n"
       "    kavroctl create virtual_drive 0 10G",
       true,
       {create::NewCreatePhysicalDriveCmd, create::NewCreateDriveGroupCmd,
        create::NewCreateVirtualDriveCmd}},
      {"icreate",
       {"ic", "icre", "icrt"},
       "Create a RAID component in interactive mode",
       "Create a RAID component in interactive mode.",
       "  # Create physical drive\n"
       "    kavroctl icreate physical_drive\n\n"
       "  # Create a drive group.\n"
       "    kavroctl icreate drive_group\n\n"
       "  # Create a virtual drive.\n"
       "    kavroctl icreate virtual_drive",
       true,
       {icreate::NewICreatePhysicalDriveCmd, icreate::NewICreateDriveGroupCmd,
        icreate::NewICreateVirtualDriveCmd}},
      {"list",
       {"l", "ls"},
       "List RAID component",
       "List RAID components.",
       "  # List all NVMe drives that can be created as PD.\n"
       "    kavroctl list nvme_drive\n\n"
       "  # List all physical drives.\n"
       "    kavroctl list physical_drive\n\n"
       "  # List all drive groups.\n"
       "    kavroctl list drive_group\n\n"
       "  # List all virtual drives.\n"
       "    kavroctl list virtual_drive\n\n"
       "  # List all event.\n"
       "    kavroctl list event",
       true,
       {list::NewListNVMeDriveCmd, list::NewListPhysicalDriveCmd, list::NewListDriveGroupCmd,
        list::NewListVirtualDriveCmd, list::NewListEventCmd}},
      {"describe",
       {"desc"},
       "Show details of a RAID component",
       "Show details of a RAID component",
       "  # Show details of DG0 information.\n"
       "    kavroctl describe drive_group 0\n\n"
       "  # Show details of PD0 information.\n"
       "    kavroctl describe physical_drive 0\n\n"
       "  # Show details LED config information.\n"
       "    kavroctl describe config led\n\n"
       "  # Show detail information of VD1 from DG0\n"
       "    kavroctl describe virtual_drive 0 1\n\n"
       "  # Show CC configs and status\n"
       "    kavroctl describe consistency_check",
       true,
       {describe::NewDescribePhysicalDriveCmd, describe::NewDescribeDriveGroupCmd,
        describe::NewDescribeVirtualDriveCmd, describe::NewDescribeConfigCmd,
        describe::NewDescribeCCCmd}},
      {"delete",
       {"d", "del"},
       "Delete KAVRO component",
       "Delete RAID component.",
       "  # Delete a physical drive.\n"
       "    kavroctl delete physical_drive <PD_ID>\n\n"
       "  # Delete a drive group.\n"
       "    kavroctl delete drive_group <DG_ID>\n\n"
       "  # Delete a virtual drive.\n"
       "    kavroctl delete virtual_drive <DG_ID> <VD_ID>...\n\n"
       "  # Delete LED config\n"
       "    kavroctl delete config led\n\n"
       "  # Delete Event\n"
       "    kavroctl delete event [flags]",
       true,
       {del::NewDeletePhysicalDriveCmd, del::NewDeleteDriveGroupCmd, del::NewDeleteVirtualDriveCmd,
        del::NewDeleteEventCmd, del::NewDeleteConfigCmd}},
      {"edit",
       {"e"},
       "Edit a KAVRO component settings",
       "Edit a KAVRO component setting.",
       "  # Adjust DG0 rebuild speed to high (value options: [low|normal|high])\n"
       "    kavroctl edit dg 0 rebuild_speed high\n\n"
       "  # Manually mark PD0 state to offline\n"
       "    kavroctl edit pd 0 marker offline\n\n"
       "  # Manually mark PD0 a bad drive\n"
       "    kavroctl edit pd 0 marker bad\n\n"
       "  # Set PD0 as a global hostspare\n"
       "    kavroctl edit pd 0 hotspare global\n\n"
       "  # Set PD0 as the hotspare for DG0 and DG1\n"
       "    kavroctl edit pd 0 hotspare 0,1\n\n"
       "  # Import LED config\n"
       "    kavroctl edit config led led.yaml",
       true,
       {edit::NewEditPhysicalDriveCmd, edit::NewEditDriveGroupCmd, edit::NewEditConfigCmd}},
      {"replace",
       {"rep"},
       "Replace a RAID component",
       "Replace RAID component.",
       "  # Replace a physical drive.\n"
       "    kavroctl replace physical_drive <OLD_PD_ID> <NEW_DEV_[NQN|WWID|PATH]>\n",
       true,
       {replace::NewReplacePhysicalDriveCmd}},
      {"update",
       {"u", "up"},
       "Update system config",
       "Update system config",
       "  # Update systemd mount point dependency\n"
       "    kavroctl update mount_dependency\n",
       true,
       {update::NewUpdateMountDependencyCmd}},
      {"restore",
       {"re"},
       "Restore a RAID component",
       "Restore a RAID component",
       "  # Scan all NVMe and SCSI drives and restore latest kavro config\n"
       "    kavroctl restore config\n",
       false,
       {restore::NewRestoreConfigCmd}},
      {"set",
       {},
       "Set the config value of a component",
       "Set the config value of a component.",
       "\n  # Set the schedule_mode of consistency check to daily starting from 2022/05/05 12:00\n"
       "    kavroctl set consistency_check schedule_mode daily 2022/05/05 12",
       true,
       {set::NewSetConsistencyCheckCmd}},
      {"start",
       {},
       "Start a task of a component",
       "Start a task of a component.",
       "\n  # Start a manual consistency check\n"
       "    kavroctl start consistency_check manual_task",
       true,
       {start::NewStartConsistencyCheckCmd}},
      {"stop",
       {},
       "Stop the current task of a component",
       "Stop the current task of a component.",
       "\n  # Stop the current consistency check task\n"
       "    kavroctl stop consistency_check current_task",
       true,
       {stop::NewStopConsistencyCheckCmd}},
  };
  return verbs;
}

// Copies the row's texts and aliases into a fresh command, leaving the table as it was. The caller
// owns the result, and with it the nouns added below.
std::unique_ptr<cli::Command> NewVerbCmd(const Verb& verb) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = verb.name;
  cmd->aliases = verb.aliases;
  cmd->short_text = verb.short_text;
  cmd->long_text = verb.long_text;
  cmd->example = verb.example;
  // The check hangs on the verb, not on each noun. Restore is the one row that turns it off, so
  // restore config can start without the daemon check.
  if (verb.common_check) cmd->persistent_pre_run = kvutils::CommonCheck;
  // Each factory runs once per call, so two commands built from the same row never share a noun.
  for (NounFactory noun : verb.nouns) cmd->AddCommand(noun());
  return cmd;
}

// Finds the row by its main name; aliases are not searched. From here on the plain name Verb means
// this function and hides the struct, so code below that needs the type must write "struct Verb"
// or, as the loop does, use auto.
std::unique_ptr<cli::Command> Verb(const char* name) {
  // Converting to std::string compares the characters; two bare char pointers would compare
  // addresses.
  for (const auto& v : VerbTable())
    if (std::string(v.name) == name) return NewVerbCmd(v);
  // Reached when no row has the name. NewTopLevelCmds pushes the result as it comes, so every name
  // it passes must match a row exactly.
  return nullptr;
}

}  // namespace

std::vector<std::unique_ptr<cli::Command>> NewTopLevelCmds() {
  // Registration order; help lists them sorted by name.
  std::vector<std::unique_ptr<cli::Command>> cmds;
  cmds.push_back(Verb("create"));
  cmds.push_back(Verb("icreate"));
  cmds.push_back(Verb("list"));
  // Not a table row, so NewVerbCmd does not run for it and no CommonCheck is attached here; the
  // same goes for completion below.
  cmds.push_back(version::NewVersionCmd());
  cmds.push_back(Verb("describe"));
  cmds.push_back(Verb("delete"));
  cmds.push_back(Verb("edit"));
  cmds.push_back(Verb("replace"));
  cmds.push_back(completion::NewCompletionCmd());
  // These five follow one another with nothing in between, so a loop keeps the order. A verb left
  // out of both this list and the calls above would not exist for the user, even with a row in the
  // table.
  for (const char* name : {"update", "restore", "set", "start", "stop"}) cmds.push_back(Verb(name));
  return cmds;
}

}  // namespace subcmd
