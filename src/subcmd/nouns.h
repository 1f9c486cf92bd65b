// The constructors of every noun command, by verb; verbs.cc lists them under
// their verbs. Each is built with NounSpec and NewNounCmd (subcmd/noun.h).
#pragma once

#include <memory>

#include "cli/command.h"

namespace subcmd::create {
std::unique_ptr<cli::Command> NewCreatePhysicalDriveCmd();
std::unique_ptr<cli::Command> NewCreateDriveGroupCmd();
std::unique_ptr<cli::Command> NewCreateVirtualDriveCmd();
}  // namespace subcmd::create

namespace subcmd::icreate {
std::unique_ptr<cli::Command> NewICreatePhysicalDriveCmd();
std::unique_ptr<cli::Command> NewICreateDriveGroupCmd();
std::unique_ptr<cli::Command> NewICreateVirtualDriveCmd();
}  // namespace subcmd::icreate

namespace subcmd::list {
std::unique_ptr<cli::Command> NewListNVMeDriveCmd();
std::unique_ptr<cli::Command> NewListPhysicalDriveCmd();
std::unique_ptr<cli::Command> NewListDriveGroupCmd();
std::unique_ptr<cli::Command> NewListVirtualDriveCmd();
std::unique_ptr<cli::Command> NewListEventCmd();
}  // namespace subcmd::list

namespace subcmd::describe {
std::unique_ptr<cli::Command> NewDescribePhysicalDriveCmd();
std::unique_ptr<cli::Command> NewDescribeDriveGroupCmd();
std::unique_ptr<cli::Command> NewDescribeVirtualDriveCmd();
std::unique_ptr<cli::Command> NewDescribeConfigCmd();
std::unique_ptr<cli::Command> NewDescribeCCCmd();
}  // namespace subcmd::describe

namespace subcmd::del {
std::unique_ptr<cli::Command> NewDeletePhysicalDriveCmd();
std::unique_ptr<cli::Command> NewDeleteDriveGroupCmd();
std::unique_ptr<cli::Command> NewDeleteVirtualDriveCmd();
std::unique_ptr<cli::Command> NewDeleteEventCmd();
std::unique_ptr<cli::Command> NewDeleteConfigCmd();
}  // namespace subcmd::del

namespace subcmd::edit {
std::unique_ptr<cli::Command> NewEditPhysicalDriveCmd();
std::unique_ptr<cli::Command> NewEditDriveGroupCmd();
std::unique_ptr<cli::Command> NewEditConfigCmd();
}  // namespace subcmd::edit

namespace subcmd::replace {
std::unique_ptr<cli::Command> NewReplacePhysicalDriveCmd();
}  // namespace subcmd::replace

namespace subcmd::update {
std::unique_ptr<cli::Command> NewUpdateMountDependencyCmd();
}  // namespace subcmd::update

namespace subcmd::restore {
std::unique_ptr<cli::Command> NewRestoreConfigCmd();
}  // namespace subcmd::restore

namespace subcmd::set {
std::unique_ptr<cli::Command> NewSetConsistencyCheckCmd();
}  // namespace subcmd::set

namespace subcmd::start {
std::unique_ptr<cli::Command> NewStartConsistencyCheckCmd();
}  // namespace subcmd::start

namespace subcmd::stop {
std::unique_ptr<cli::Command> NewStopConsistencyCheckCmd();
}  // namespace subcmd::stop
