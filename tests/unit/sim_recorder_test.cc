// The call record: owner-only, and SED keys never in clear.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kavroapi.pb.h"
#include "sim/recorder.h"

namespace sim {
namespace {

TEST(SimRecorder, KeysAreRecordedAsAPlaceholderInAnOwnerOnlyFile) {
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("sim_record_" + std::to_string(::getpid()) + ".jsonl"))
                               .string();
  std::filesystem::remove(path);
  const std::string secret = "Sup3rSecretKeyText";
  Recorder recorder(path);

  kvapi::ConfigEditRequest edit;
  edit.set_type(kvapi::CT_SED);
  auto& keys = *edit.mutable_sed_conf()->mutable_key_map();
  (*keys["nqn.a"].mutable_range_key())[0] = secret;
  (*keys["nqn.b"].mutable_range_key())[3] = secret + "2";
  recorder.Record("ConfigEdit", &edit);
  kvapi::KavroConfig config;  // a PD's own key field, at depth
  (*config.mutable_pd_map_v3())[0].set_sed_key(secret);
  recorder.Record("Whatever", &config);

  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().find(secret), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("\"nqn.b\":{\"range_key\":{\"3\":\"(key not recorded)\"}}"),
            std::string::npos)
      << text.str();
  EXPECT_NE(text.str().find("\"sed_key\":\"(key not recorded)\""), std::string::npos);
  // The caller's message is left alone.
  EXPECT_EQ(edit.sed_conf().key_map().at("nqn.a").range_key().at(0), secret);

  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  std::filesystem::remove(path);
}

}  // namespace
}  // namespace sim
