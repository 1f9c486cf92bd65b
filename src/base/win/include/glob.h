// POSIX glob for the Windows C runtime, which has none (src/base/win/posix.cc).
#pragma once

#include <cstddef>

struct glob_t {
  size_t gl_pathc = 0;
  char** gl_pathv = nullptr;
};

#define GLOB_NOMATCH 3

int glob(const char* pattern, int flags, int (*errfunc)(const char*, int), glob_t* out);
void globfree(glob_t* g);
