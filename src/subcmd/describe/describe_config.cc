#include "subcmd/describe/describe_config.h"

#include <cstdio>

#include "kvapi/connection.h"
#include "subcmd/describe/led_convert.h"

namespace subcmd::describe {

void PrintLedConf(cli::Command&, const common::LedConfig& conf) {
  auto yaml = common::EncodeLedYaml(conf);
  if (!yaml) return;
  *yaml += "\n";
  std::fwrite(yaml->data(), 1, yaml->size(), stderr);
}

void PrintSedConf(cli::Command&, const kvapi::SedDescribeReply& sed) {
  std::string out = "Totally " + std::to_string(sed.guids_size()) + " SED keys.\n";
  if (sed.guids_size() > 0) {
    out += "Device GUIDs:\n";
    for (const std::string& guid : sed.guids()) out += "    " + guid + "\n";
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

namespace {

using kvoutput::Json;

Json PairJson(const common::LedPairStatesEntry& p) { return {{"Pwr", p.Pwr}, {"Attn", p.Attn}}; }
Json StateJson(const common::LedStateEntry& s) {
  return {{"Off", s.Off}, {"On", s.On}, {"Blink", s.Blink}};
}
Json RegJson(const common::LedRegEntry& r) { return {{"Addr", r.Addr}, {"Mask", r.Mask}}; }

}  // namespace

Json ToJson(const common::LedConfig& c) {
  Json special = Json::object();
  for (const auto& [name, steps] : c.SpecialPattern) {
    Json list = Json::array();
    for (const auto& step : steps) {
      list.push_back({{"LedType", step.LedType}, {"Stat", step.Stat}, {"Ms", step.Ms}});
    }
    special[name] = std::move(list);
  }
  return {{"AutoImport", c.AutoImport},
          {"Vendor", c.Vendor},
          {"Product", c.Product},
          {"EnabledCmd", c.EnabledCmd},
          {"InitAllLed", c.InitAllLed},
          {"SlotIdOffset", c.SlotIdOffset},
          {"UseConfAddr", c.UseConfAddr},
          {"UseConfPattern", c.UseConfPattern},
          {"LedBdf", c.LedBdf},
          {"Reg", {{"Pwr", RegJson(c.Reg.Pwr)}, {"Attn", RegJson(c.Reg.Attn)}}},
          {"State", {{"Pwr", StateJson(c.State.Pwr)}, {"Attn", StateJson(c.State.Attn)}}},
          {"Pattern",
           {{"Normal", PairJson(c.Pattern.Normal)},
            {"Failure", PairJson(c.Pattern.Failure)},
            {"Rebuild", PairJson(c.Pattern.Rebuild)},
            {"Locate", PairJson(c.Pattern.Locate)}}},
          {"SpecialPattern", std::move(special)}};
}

Json ToJson(const kvapi::SedDescribeReply& sed) {
  Json out = Json::object();
  if (sed.guids_size() > 0)
    out["guids"] = std::vector<std::string>(sed.guids().begin(), sed.guids().end());
  return out;
}

namespace {

struct State {
  kvapi::ConfigType type = kvapi::CT_LED;
};

kv::Error Report(cli::Command& cmd, kv::Error err) {
  kvoutput::OutputCommandResult(cmd, err);
  return err;
}

kv::Error PreRun(cli::Command& cmd, const cli::Args& args, State& s) {
  if (args.empty()) return Report(cmd, kvoutput::SyntaxError("Requires at least 1 argument(s)"));
  if (args[0] == "led") {
    s.type = kvapi::CT_LED;
  } else if (args[0] == "sed") {
    s.type = kvapi::CT_SED;
  } else {
    return Report(cmd, kvoutput::NonExistError("Unknown config: " + args[0]));
  }
  return {};
}

kv::Error Run(cli::Command& cmd, const State& s) {
  kvapi::ConfigDescribeRequest request;
  request.set_type(s.type);
  kvapi::ConfigDescribeReply reply;
  if (kv::Error err = kvapi::Call(&kvapi::KavroAPI::Stub::ConfigDescribe, kvapi::GetAPIClient(),
                                  request, &reply)) {
    return Report(cmd, err);
  }
  if (s.type == kvapi::CT_LED) {
    const common::LedConfig conf = ConvertLedConf(reply.led_conf());
    kvoutput::OutputCommandResult(cmd, {}, ToJson(conf), [&] { PrintLedConf(cmd, conf); });
  } else {
    const kvapi::SedDescribeReply& sed = reply.sed_reply();
    kvoutput::OutputCommandResult(cmd, {}, ToJson(sed), [&] { PrintSedConf(cmd, sed); });
  }
  return {};
}

}  // namespace

std::unique_ptr<cli::Command> NewDescribeConfigCmd() {
  auto state = std::make_shared<State>();
  auto cmd = std::make_unique<cli::Command>();
  cmd->use = "config <config_name>";
  cmd->aliases = {"conf"};
  cmd->short_text = cmd->long_text = "Describe config information";
  cmd->example =
      "  # Describe LED config\n"
      "    kavroctl describe config led\n"
      "  # Describe SED key\n"
      "    kavroctl describe config sed\n";
  cmd->valid_args = {"led", "sed"};
  cmd->pre_run = [state](cli::Command& c, const cli::Args& args) {
    return PreRun(c, args, *state);
  };
  cmd->run = [state](cli::Command& c, const cli::Args&) { return Run(c, *state); };
  return cmd;
}

}  // namespace subcmd::describe
