/*
 * Checks that ListingOf reads a directory without taking over the caller's descriptor, and that a
 * failed call leaves nothing open and sets errno.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "base/dir_listing.h"

namespace base {
namespace {

// The lowest free descriptor number: it grows when a call leaves one open.
int NextFreeFd() {
  // dup takes the lowest free number, so closing it at once lets two equal results show that
  // nothing stayed open in between.
  const int fd = ::dup(0);
  ::close(fd);
  return fd;
}

TEST(DirListingTest, ListsADirectoryAndLeavesTheCallersDescriptorOpen) {
  char tmpl[] = "/tmp/kavro-listing-XXXXXX";
  ASSERT_NE(::mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  ASSERT_EQ(::close(::open((dir + "/entry").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600)), 0);
  UniqueFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(fd.Valid());
  bool seen = false;
  {
    // The inner scope destroys the listing before fcntl looks at the caller's descriptor.
    const UniqueDir listing = ListingOf(fd.Get());
    ASSERT_TRUE(listing);
    while (const dirent* e = ::readdir(listing.Get())) seen |= std::string(e->d_name) == "entry";
  }
  EXPECT_TRUE(seen);
  EXPECT_EQ(::fcntl(fd.Get(), F_GETFD), FD_CLOEXEC);  // still the caller's
  ::unlink((dir + "/entry").c_str());
  ::rmdir(dir.c_str());
}

TEST(DirListingTest, ANonDirectoryGivesNoListingAndLeavesNoDescriptor) {
  UniqueFd file(::open("/dev/null", O_RDONLY | O_CLOEXEC));
  ASSERT_TRUE(file.Valid());
  // Counted after file is open, so the number can shift later just through what ListingOf leaves
  // behind.
  const int free_before = NextFreeFd();
  errno = 0;
  const UniqueDir listing = ListingOf(file.Get());
  EXPECT_FALSE(listing);
  EXPECT_EQ(errno, ENOTDIR);
  EXPECT_EQ(NextFreeFd(), free_before);  // the copy was closed
  EXPECT_FALSE(ListingOf(-1));
  EXPECT_EQ(errno, EBADF);
}

}  // namespace
}  // namespace base
