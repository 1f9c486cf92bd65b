/*
 * Fetches the LED or SED config from the daemon and offers it in two forms, as JSON and as text
 * for the terminal. PreRun maps the argument to a config type, which is the command's whole state;
 * Run requests that type, converts the matching part of the reply and returns a record holding the
 * JSON and a closure that prints the text. The LED text goes to standard error as YAML, the SED
 * text to standard output.
 */
#include <cstdio>
#include <memory>

#include "base/quote.h"
#include "kvapi/daemon.h"
#include "subcmd/describe/led_config.h"
#include "subcmd/describe/led_convert.h"
#include "subcmd/noun.h"
#include "subcmd/nouns.h"

namespace subcmd::describe {
namespace {

using kvoutput::Json;

// Standard error: the YAML document and a line break (nothing when it cannot
// be encoded).
void PrintLedConf(cli::Command&, const common::LedConfig& conf) {
  auto yaml = common::EncodeLedYaml(conf);
  if (!yaml) return;
  *yaml += "\n";
  std::fwrite(yaml->data(), 1, yaml->size(), stderr);
}

// Standard output: the number of keys, then the identifiers.
void PrintSedConf(cli::Command&, const kvapi::SedDescribeReply& sed) {
  std::string out = "Totally " + std::to_string(sed.guids_size()) + " SED keys.\n";
  // With no keys the output is just "Totally 0 SED keys." and the heading is left out.
  if (sed.guids_size() > 0) {
    out += "Device GUIDs:\n";
    for (const std::string& guid : sed.guids()) {
      out += "    ";
      // Control characters are escaped so that an identifier holding a line break cannot spread
      // over several lines of the list.
      out += base::EscapeControls(guid);
      out += '\n';
    }
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
}

Json PairJson(const common::LedPairStatesEntry& p) { return {{"Pwr", p.Pwr}, {"Attn", p.Attn}}; }
Json StateJson(const common::LedStateEntry& s) {
  return {{"Off", s.Off}, {"On", s.On}, {"Blink", s.Blink}};
}
Json RegJson(const common::LedRegEntry& r) { return {{"Addr", r.Addr}, {"Mask", r.Mask}}; }

// The keys are written out by hand, so a field added to LedConfig appears in the JSON only once it
// is added here as well.
Json ToJson(const common::LedConfig& c) {
  // Starting from an explicit object makes a config without special patterns show {} and not null.
  Json special = Json::object();
  for (const auto& [name, steps] : c.SpecialPattern) {
    Json list = Json::array();
    // The steps go into an array, which keeps their order; a pattern without steps becomes [].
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
  // The key is left out when there are no keys, so the JSON is then {} and not an object with an
  // empty list. Readers must allow for the missing field.
  if (sed.guids_size() > 0)
    out["guids"] = std::vector<std::string>(sed.guids().begin(), sed.guids().end());
  return out;
}

kvoutput::Outcome PreRun(cli::Command&, const cli::Args& args, kvapi::ConfigType& type) {
  if (args.empty()) return kvoutput::SyntaxError("Requires at least 1 argument(s)");
  if (args[0] == "led") {
    type = kvapi::CT_LED;
  } else if (args[0] == "sed") {
    type = kvapi::CT_SED;
  } else {
    // An unknown name is reported as something that does not exist, while a missing argument is a
    // syntax error.
    return kvoutput::NonExistError("Unknown config: " + args[0]);
  }
  return {};
}

kvoutput::Outcome Run(cli::Command& cmd, const kvapi::ConfigType& type) {
  kvapi::ConfigDescribeRequest request;
  request.set_type(type);
  kvapi::ConfigDescribeReply reply;
  if (base::Error err = kvapi::daemon::ConfigDescribe(request, &reply)) {
    return err;
  }
  // The other branch needs no check of its own, because PreRun lets only the LED and SED types
  // through.
  if (type == kvapi::CT_LED) {
    // The printing closure may run after this function has returned and reply is gone. It
    // therefore holds the converted config through a shared pointer, and copying the closure does
    // not copy the config. The command is captured by reference and must outlive the closure.
    auto conf = std::make_shared<const common::LedConfig>(ConvertLedConf(reply.led_conf()));
    return kvoutput::Outcome::Record({}, ToJson(*conf), [&cmd, conf] { PrintLedConf(cmd, *conf); });
  }
  // Copied out of the reply for the same reason: a reference into it would dangle once Run
  // returns.
  auto sed = std::make_shared<const kvapi::SedDescribeReply>(reply.sed_reply());
  return kvoutput::Outcome::Record({}, ToJson(*sed), [&cmd, sed] { PrintSedConf(cmd, *sed); });
}

}  // namespace

std::unique_ptr<cli::Command> NewDescribeConfigCmd() {
  return NewNounCmd(NounSpec<kvapi::ConfigType>{
      .use = "config <config_name>",
      .aliases = {"conf"},
      .short_text = "Describe config information",
      .example = "  # Describe LED config\n"
                 "    kavroctl describe config led\n"
                 "  # Describe SED key\n"
                 "    kavroctl describe config sed\n",
      .valid_args = {"led", "sed"},
      .pre_run = PreRun,
      .run = Run,
  });
}

}  // namespace subcmd::describe
