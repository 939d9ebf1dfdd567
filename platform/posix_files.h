// The POSIX file calls the component makes. The Windows C runtime has them under the same names
// with two differences, kept here: a file must be asked for in binary mode (O_CLOEXEC, the
// "not for child processes" flag, carries O_BINARY there), and file modes are not the access
// list, so fchmod leaves a file's permissions to the directory it is in.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#if defined(_WIN32)

#include <io.h>
#include <unistd.h>

#ifndef O_CLOEXEC
#define O_CLOEXEC (O_BINARY | O_NOINHERIT)
#endif
inline int fchmod(int, int) { return 0; }

#else

#include <unistd.h>

#endif
