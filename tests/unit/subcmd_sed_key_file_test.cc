/*
 * Checks how the "identifier,key" lines of a key file become a map and then a SedConfig. The first
 * test hands texts straight to ParseSedKeyText, while the others go through ReadSedKey with real
 * paths and so also cover opening, file type and size. Errors are compared as whole messages, so a
 * change of wording in the parser has to be made here too. A refused input is expected to leave
 * the output without entries.
 */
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
  // want is compared only when error is empty, so the failing rows leave it as {}.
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
      {"two commas name the line, counting empty lines, and show nothing of it",
       "nqn.a,k1\n\nnqn.b,se,cret\n",
       {},
       "Invalid format in file keys.txt, line 3: expected <NQN/WWID>,<KEY> with one comma, "
       "found 2"},
      {"no comma: a bare key is not shown",
       "nqn.a,k1\nsecret\n",
       {},
       "Invalid format in file keys.txt, line 2: expected <NQN/WWID>,<KEY> with one comma, "
       "found 0"},
      {"no comma: an identifier run into its key is not shown either",
       "nqn.2023-04.com.x:a secret\n",
       {},
       "Invalid format in file keys.txt, line 1: expected <NQN/WWID>,<KEY> with one comma, "
       "found 0"},
      {"fields swapped: the key in the identifier's place is not shown",
       "secret, nqn.a\n",
       {},
       "Invalid GUID in file keys.txt, line 1: the identifier must begin with nqn., t10. or naa."},
      {"bad identifier",
       "nqn.a,k1\neui.0025,k2\n",
       {},
       "Invalid GUID in file keys.txt, line 2: the identifier must begin with nqn., t10. or naa."},
      {"identifier prefix is case-sensitive",
       "NQN.a,k\n",
       {},
       "Invalid GUID in file keys.txt, line 1: the identifier must begin with nqn., t10. or naa."},
      {"a key that is not UTF-8 (it could not be sent) is not shown",
       "nqn.a,secret\xff\n",
       {},
       "Invalid format in file keys.txt, line 1: not valid UTF-8"},
  };
  for (const auto& c : cases) {
    // A fresh map for each case, since the emptiness check below would otherwise see keys of an
    // earlier row.
    SedKeyMap keys;
    base::Error err = ParseSedKeyText(c.text, "keys.txt", keys);
    if (!c.error.empty()) {
      EXPECT_EQ(err.Message(), c.error) << c.name;
      EXPECT_TRUE(keys.Keys().empty()) << c.name;  // a bad line adds nothing
      // "cret" is the tail of the word secret. Searching for the tail also catches the row where a
      // comma splits it into "se,cret".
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
  // The file has a blank after the comma, which must not become part of the key. The key is stored
  // under range 0.
  EXPECT_EQ(conf.key_map().at("nqn.a").range_key().at(0), "k1");
  EXPECT_EQ(conf.key_map().at("naa.b").range_key_size(), 1);
  WipeSedConfig(conf);
  EXPECT_EQ(conf.key_map_size(), 0);

  { std::ofstream(path) << "nqn.a,k1\nbad\n"; }
  kvapi::SedConfig untouched;
  EXPECT_EQ(ReadSedKey(path, untouched).Message(),
            "Invalid format in file " + path +
                ", line 2: expected <NQN/WWID>,<KEY> with one comma, found 0");
  EXPECT_EQ(untouched.key_map_size(), 0);
  std::remove(path.c_str());
  EXPECT_EQ(ReadSedKey(path, untouched).Message(), "open " + path + ": no such file or directory");
}

TEST(ReadSedKeyTest, OnlyRegularFilesUpToOneMiB) {
  const std::string dir = ::testing::TempDir();
  const std::string fifo = dir + "/sed_keys.fifo";
  // mkfifo fails if the name exists, so a FIFO left by an interrupted run has to go first.
  std::remove(fifo.c_str());
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string big = dir + "/sed_keys_big.txt";
  {
    std::string line = "nqn.a,k\n";
    std::ofstream out(big);
    // The line is 8 bytes and 1048576 / 8 = 131072. The <= writes one line more, giving 1048584
    // bytes, just over the limit.
    for (size_t n = 0; n <= (1u << 20) / line.size(); ++n) out << line;
  }
  // Exactly at the limit: 7 bytes of text, 1048568 blanks and the newline make 1048576, which must
  // still be read.
  const std::string exact = dir + "/sed_keys_exact.txt";
  { std::ofstream(exact) << "nqn.a,k" << std::string((1u << 20) - 8, ' ') << "\n"; }
  struct Case {
    std::string path, error;  // error empty: read
  } cases[] = {
      {fifo, "read " + fifo + ": not a regular file"},  // returns at once, no writer needed
      {"/dev/zero", "read /dev/zero: not a regular file"},
      {dir, "read " + dir + ": not a regular file"},
      {big, "read " + big + ": larger than 1 MiB, too large for a key file"},
      {exact, ""},
  };
  for (const auto& c : cases) {
    kvapi::SedConfig conf;
    const base::Error err = ReadSedKey(c.path, conf);
    if (c.error.empty()) {
      EXPECT_FALSE(err) << c.path << ": " << err.Message();
      EXPECT_EQ(conf.key_map_size(), 1) << c.path;
    } else {
      EXPECT_EQ(err.Message(), c.error) << c.path;
      EXPECT_EQ(conf.key_map_size(), 0) << c.path;
    }
    WipeSedConfig(conf);
  }
  // gtest's TempDir() is a directory shared between tests and is not emptied, so the test removes
  // its own files.
  std::remove(fifo.c_str());
  std::remove(big.c_str());
  std::remove(exact.c_str());
}

}  // namespace
}  // namespace subcmd::edit
