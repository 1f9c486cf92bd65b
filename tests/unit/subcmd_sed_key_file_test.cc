#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <string>

#include "kavroapi.pb.h"
#include "subcmd/edit/sed_key_file.h"

namespace subcmd::edit {
namespace {

TEST(ParseSedKeyTextTest, Cases) {
  using Keys = std::map<std::string, std::string>;
  struct Case {
    std::string name, text;
    Keys want;
    std::string error;  // non-empty: the parse must fail with it
  } cases[] = {
      {"two lines, empty line and blanks", "nqn.a:1,key1\n\nnqn.b:2 , key 2\n",
       Keys{{"nqn.a:1", "key1"}, {"nqn.b:2", "key2"}}, ""},
      {"crlf and last wins", "t10.X,k1\r\nnaa.5,k2\r\nt10.X,k3",
       Keys{{"naa.5", "k2"}, {"t10.X", "k3"}}, ""},
      {"empty key", "nqn.a,\n", Keys{{"nqn.a", ""}}, ""},
      {"blank lines only", "  \n\r\n", Keys{}, ""},
      {"two commas name the line, counting empty lines",
       "nqn.a,k1\n\nnqn.b,se,cret\n",
       {},
       "Invalid format in file keys.txt, line 3: nqn.b,****,****"},
      {"no comma, a bare key is masked",
       "nqn.a,k1\nsecret\n",
       {},
       "Invalid format in file keys.txt, line 2: ****"},
      {"no comma, an identifier is shown",
       "nqn.a\n",
       {},
       "Invalid format in file keys.txt, line 1: nqn.a"},
      {"bad identifier", "nqn.a,k1\neui.0025,k2\n", {}, "Invalid GUID: eui.0025"},
      {"identifier prefix is case-sensitive", "NQN.a,k\n", {}, "Invalid GUID: NQN.a"},
  };
  for (const auto& c : cases) {
    SedKeyMap keys;
    kv::Error err = ParseSedKeyText(c.text, "keys.txt", keys);
    if (!c.error.empty()) {
      EXPECT_EQ(err.Message(), c.error) << c.name;
      EXPECT_TRUE(keys.Keys().empty()) << c.name;  // a bad line adds nothing
      EXPECT_EQ(err.Message().find("secret"), std::string::npos) << c.name;
      EXPECT_EQ(err.Message().find("cret"), std::string::npos) << c.name;
    } else {
      EXPECT_FALSE(err) << c.name << ": " << err.Message();
      EXPECT_EQ(keys.Keys(), c.want) << c.name;
    }
  }
}

TEST(ReadSedKeyTest, FillsRangeZeroOrNothing) {
  const std::string path = ::testing::TempDir() + "/sed_keys.txt";
  { std::ofstream(path) << "nqn.a, k1\nnaa.b,k2\n"; }
  kvapi::SedConfig conf;
  ASSERT_FALSE(ReadSedKey(path, conf));
  ASSERT_EQ(conf.key_map_size(), 2);
  EXPECT_EQ(conf.key_map().at("nqn.a").range_key().at(0), "k1");
  EXPECT_EQ(conf.key_map().at("naa.b").range_key_size(), 1);
  WipeSedConfig(conf);
  EXPECT_EQ(conf.key_map_size(), 0);

  { std::ofstream(path) << "nqn.a,k1\nbad\n"; }
  kvapi::SedConfig untouched;
  EXPECT_EQ(ReadSedKey(path, untouched).Message(),
            "Invalid format in file " + path + ", line 2: ****");
  EXPECT_EQ(untouched.key_map_size(), 0);
  std::remove(path.c_str());
  EXPECT_EQ(ReadSedKey(path, untouched).Message(), "open " + path + ": no such file or directory");
}

}  // namespace
}  // namespace subcmd::edit
