// The call record: owner-only, and SED keys never in clear.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "kavroapi.pb.h"
#include "sim/service/recorder.h"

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

// The record path is opened without following a symlink: a link planted
// where the record goes (to a file of someone else's) is neither written
// through nor has its target's mode changed; an existing record keeps its mode.
TEST(SimRecorder, NoSymlinkFollowedAndNoModeChanged) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("sim_record_link_" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  const std::filesystem::path target = dir / "target", link = dir / "calls.jsonl";
  std::ofstream(target) << "theirs\n";
  ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
  std::filesystem::create_symlink(target, link);
  kvapi::PingRequest ping;
  Recorder(link.string()).Record("Ping", &ping);
  std::ifstream in(target);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), "theirs\n");
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);

  // An existing regular record is appended to, its mode as it was.
  Recorder(target.string()).Record("Ping", &ping);
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0644u);
  EXPECT_GT(st.st_size, 7);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace sim
