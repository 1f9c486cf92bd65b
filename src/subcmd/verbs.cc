/*
 * Builds the commands directly under the root from one constant table. A row holds texts, aliases
 * and function pointers; turning it into a command copies the texts, calls the noun factories to
 * create the subcommands, and lets an optional hook make the command run by itself. Rows are
 * handled in table order, and the caller receives ownership of the finished commands. The table
 * itself is never changed, so a further call builds new command objects from the same rows.
 */
#include "subcmd/verbs.h"

#include <memory>
#include <string>
#include <vector>

#include "kvutils/check.h"
#include "subcmd/completion/completion.h"
#include "subcmd/nouns.h"
#include "subcmd/version/version.h"

namespace subcmd {
namespace {

using NounFactory = std::unique_ptr<cli::Command> (*)();

// A command directly under the root: a verb, which only holds its nouns, or
// a command that runs by itself (version, completion).
struct Verb {
  // This field has no default text, so every row must set it. Words after the name only show the
  // arguments, as in "completion [bash|zsh|fish]", where the name is "completion".
  const char* use;  // the first word is the name
  // No alias is shared by two rows or equals another row's name, and a new row has to keep it so,
  // or one word would stand for two commands. Near misses exist already: "d" is delete while
  // describe has "desc", and "re" is restore while replace has "rep".
  std::vector<std::string> aliases{};
  // This and the two texts below default to an empty string, not null, so a row may leave one out,
  // as version does with its example, and the copy in NewVerbCmd still reads a valid string.
  const char* short_text = "";
  const char* long_text = "";
  // The rows write this as adjacent literals that are joined into one string, so a line ends only
  // where \n is written, and "\n\n" leaves a blank line between two examples. A comma between two
  // of the pieces would end the field early and break the row.
  const char* example = "";
  // Version, completion and restore leave this false, so no check is attached to them here.
  // Version has to work with the daemon stopped: it then asks the daemon's executable instead.
  bool common_check = false;  // CommonCheck before every command below: the daemon is needed
  // The row keeps functions instead of finished commands because a command is held by a
  // unique_ptr, which cannot be copied out of a constant table. Calling the function yields a new
  // command for each tree that is built. Entries are called without a null test.
  std::vector<NounFactory> nouns{};
  // Sets the run function (and argument checks) of a command that runs by itself.
  void (*make_runnable)(cli::Command& cmd) = nullptr;
};

// In registration order; help lists them sorted by name. One row per
// command: a table, whatever its length.
// NOLINTNEXTLINE(readability-function-size)
const std::vector<Verb>& VerbTable() {
  // The table is built on the first call and lives until the program ends, so references to it
  // stay valid. Fields named in a row must follow the order of their declaration in Verb, and
  // those left out keep their defaults; moving a field in Verb therefore means reordering the rows
  // that name it.
  static const std::vector<Verb> verbs = {
      {.use = "create",
       .aliases = {"c", "cre", "crt"},
       .short_text = "Create a RAID component",
       .long_text = "Create a RAID component.",
       .example = "  # Create a physical drive from an NVMe-oF subsystem name, e.g. "
                  "nqn.2022-01.com.example:nvm-subsys-sn-xxx\n"
                  "    kavroctl create physical_drive nqn.2022-01.com.example:nvm-subsys-sn-xxx\n\n"
                  "  # Create a RAID0 drive group of PD0 and PD1.\n"
                  "    kavroctl create drive_group RAID0 0 1\n\n"
                  "  # Create a 10GB virtual drive from DG0.\n"
                  "    kavroctl create virtual_drive 0 10G",
       .common_check = true,
       .nouns = {create::NewCreatePhysicalDriveCmd, create::NewCreateDriveGroupCmd,
                 create::NewCreateVirtualDriveCmd}},
      {.use = "icreate",
       .aliases = {"ic", "icre", "icrt"},
       .short_text = "Create a RAID component in interactive mode",
       .long_text = "Create a RAID component in interactive mode.",
       .example = "  # Create physical drive\n"
                  "    kavroctl icreate physical_drive\n\n"
                  "  # Create a drive group.\n"
                  "    kavroctl icreate drive_group\n\n"
                  "  # Create a virtual drive.\n"
                  "    kavroctl icreate virtual_drive",
       .common_check = true,
       .nouns = {icreate::NewICreatePhysicalDriveCmd, icreate::NewICreateDriveGroupCmd,
                 icreate::NewICreateVirtualDriveCmd}},
      {.use = "list",
       .aliases = {"l", "ls"},
       .short_text = "List RAID component",
       .long_text = "List RAID components.",
       .example = "  # List all NVMe drives that can be created as PD.\n"
                  "    kavroctl list nvme_drive\n\n"
                  "  # List all physical drives.\n"
                  "    kavroctl list physical_drive\n\n"
                  "  # List all drive groups.\n"
                  "    kavroctl list drive_group\n\n"
                  "  # List all virtual drives.\n"
                  "    kavroctl list virtual_drive\n\n"
                  "  # List all event.\n"
                  "    kavroctl list event",
       .common_check = true,
       .nouns = {list::NewListNVMeDriveCmd, list::NewListPhysicalDriveCmd,
                 list::NewListDriveGroupCmd, list::NewListVirtualDriveCmd, list::NewListEventCmd}},
      {.use = "version",
       .short_text = "Print the client version information",
       .long_text = "Print the client version information for the current context.",
       .make_runnable = version::MakeVersionCmd},
      {.use = "describe",
       .aliases = {"desc"},
       .short_text = "Show details of a RAID component",
       .long_text = "Show details of a RAID component",
       .example = "  # Show details of DG0 information.\n"
                  "    kavroctl describe drive_group 0\n\n"
                  "  # Show details of PD0 information.\n"
                  "    kavroctl describe physical_drive 0\n\n"
                  "  # Show details LED config information.\n"
                  "    kavroctl describe config led\n\n"
                  "  # Show detail information of VD1 from DG0\n"
                  "    kavroctl describe virtual_drive 0 1\n\n"
                  "  # Show CC configs and status\n"
                  "    kavroctl describe consistency_check",
       .common_check = true,
       .nouns = {describe::NewDescribePhysicalDriveCmd, describe::NewDescribeDriveGroupCmd,
                 describe::NewDescribeVirtualDriveCmd, describe::NewDescribeConfigCmd,
                 describe::NewDescribeCCCmd}},
      {.use = "delete",
       .aliases = {"d", "del"},
       .short_text = "Delete KAVRO component",
       .long_text = "Delete RAID component.",
       .example = "  # Delete a physical drive.\n"
                  "    kavroctl delete physical_drive <PD_ID>\n\n"
                  "  # Delete a drive group.\n"
                  "    kavroctl delete drive_group <DG_ID>\n\n"
                  "  # Delete a virtual drive.\n"
                  "    kavroctl delete virtual_drive <DG_ID> <VD_ID>...\n\n"
                  "  # Delete LED config\n"
                  "    kavroctl delete config led\n\n"
                  "  # Delete Event\n"
                  "    kavroctl delete event [flags]",
       .common_check = true,
       .nouns = {del::NewDeletePhysicalDriveCmd, del::NewDeleteDriveGroupCmd,
                 del::NewDeleteVirtualDriveCmd, del::NewDeleteEventCmd, del::NewDeleteConfigCmd}},
      {.use = "edit",
       .aliases = {"e"},
       .short_text = "Edit a KAVRO component settings",
       .long_text = "Edit a KAVRO component setting.",
       .example = "  # Adjust DG0 rebuild speed to high (value options: [low|normal|high])\n"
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
       .common_check = true,
       .nouns = {edit::NewEditPhysicalDriveCmd, edit::NewEditDriveGroupCmd,
                 edit::NewEditConfigCmd}},
      {.use = "replace",
       .aliases = {"rep"},
       .short_text = "Replace a RAID component",
       .long_text = "Replace RAID component.",
       .example = "  # Replace a physical drive.\n"
                  "    kavroctl replace physical_drive <OLD_PD_ID> <NEW_DEV_[NQN|WWID|PATH]>\n",
       .common_check = true,
       .nouns = {replace::NewReplacePhysicalDriveCmd}},
      {.use = "completion [bash|zsh|fish]",
       .short_text = "Generate completion script",
       .long_text = completion::kLoadingHowTo,
       .make_runnable = completion::MakeCompletionCmd},
      {.use = "update",
       .aliases = {"u", "up"},
       .short_text = "Update system config",
       .long_text = "Update system config",
       .example = "  # Update systemd mount point dependency\n"
                  "    kavroctl update mount_dependency\n",
       .common_check = true,
       .nouns = {update::NewUpdateMountDependencyCmd}},
      {.use = "restore",
       .aliases = {"re"},
       .short_text = "Restore a RAID component",
       .long_text = "Restore a RAID component",
       .example = "  # Scan all NVMe and SCSI drives and restore latest kavro config\n"
                  "    kavroctl restore config\n",
       .nouns = {restore::NewRestoreConfigCmd}},
      {.use = "set",
       .short_text = "Set the config value of a component",
       .long_text = "Set the config value of a component.",
       .example = "\n  # Set the schedule_mode of consistency check to daily starting from "
                  "2022/05/05 12:00\n"
                  "    kavroctl set consistency_check schedule_mode daily 2022/05/05 12",
       .common_check = true,
       .nouns = {set::NewSetConsistencyCheckCmd}},
      {.use = "start",
       .short_text = "Start a task of a component",
       .long_text = "Start a task of a component.",
       .example = "\n  # Start a manual consistency check\n"
                  "    kavroctl start consistency_check manual_task",
       .common_check = true,
       .nouns = {start::NewStartConsistencyCheckCmd}},
      {.use = "stop",
       .short_text = "Stop the current task of a component",
       .long_text = "Stop the current task of a component.",
       .example = "\n  # Stop the current consistency check task\n"
                  "    kavroctl stop consistency_check current_task",
       .common_check = true,
       .nouns = {stop::NewStopConsistencyCheckCmd}},
  };
  return verbs;
}

// Each row in the table has either nouns or make_runnable. Nothing here enforces that: a row with
// both would get its subcommands first and then the hook.
std::unique_ptr<cli::Command> NewVerbCmd(const Verb& verb) {
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = verb.use;
  cmd->aliases = verb.aliases;
  cmd->short_text = verb.short_text;
  cmd->long_text = verb.long_text;
  cmd->example = verb.example;
  // The hook is set once on the verb and not on each noun, so a noun added to a checked row needs
  // no change of its own to be covered. Without the flag the command keeps its default.
  if (verb.common_check) cmd->persistent_pre_run = kvutils::CommonCheck;
  // Nouns are created and attached in row order, and each temporary unique_ptr passes its command
  // straight to AddCommand. For a row without nouns, such as version, the loop does nothing.
  for (NounFactory noun : verb.nouns) cmd->AddCommand(noun());
  // The hook comes last so that it receives a command whose texts are already filled in. For
  // version it sets only the run function.
  if (verb.make_runnable) verb.make_runnable(*cmd);
  return cmd;
}

}  // namespace

std::vector<std::unique_ptr<cli::Command>> NewVerbCmds() {
  std::vector<std::unique_ptr<cli::Command>> cmds;
  // All noun factories run here, whichever command the user asked for, so a factory should only
  // build its command and leave real work to the run functions. The order of the result is that of
  // the rows, from "create" to "stop".
  for (const Verb& verb : VerbTable()) cmds.push_back(NewVerbCmd(verb));
  return cmds;
}

}  // namespace subcmd
