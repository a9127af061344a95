// Landlock's interface to the kernel, for the calls the sandbox makes. A kernel has Landlock
// or not whatever the headers of the system the sandbox was built on: Debian 11's headers
// (Linux 5.10) know nothing of it, Debian 12's only its first versions. What the headers lack
// is declared here, with the kernel's own numbers, which never change once a version has them.
#pragma once

#if __has_include(<linux/landlock.h>)
#include <linux/landlock.h>
#endif
#include <sys/syscall.h>

// The calls have the same numbers on every architecture the project runs on.
#ifndef SYS_landlock_create_ruleset
#define SYS_landlock_create_ruleset 444
#endif
#ifndef SYS_landlock_add_rule
#define SYS_landlock_add_rule 445
#endif
#ifndef SYS_landlock_restrict_self
#define SYS_landlock_restrict_self 446
#endif

#ifndef LANDLOCK_CREATE_RULESET_VERSION
#define LANDLOCK_CREATE_RULESET_VERSION (1U << 0)
#define LANDLOCK_RULE_PATH_BENEATH 1
#define LANDLOCK_ACCESS_FS_EXECUTE (1ULL << 0)
#define LANDLOCK_ACCESS_FS_WRITE_FILE (1ULL << 1)
#define LANDLOCK_ACCESS_FS_READ_FILE (1ULL << 2)
#define LANDLOCK_ACCESS_FS_READ_DIR (1ULL << 3)
#define LANDLOCK_ACCESS_FS_MAKE_SYM (1ULL << 12)
#endif
// Versions 2 to 5 added these.
#ifndef LANDLOCK_ACCESS_FS_REFER
#define LANDLOCK_ACCESS_FS_REFER (1ULL << 13)
#endif
#ifndef LANDLOCK_ACCESS_FS_TRUNCATE
#define LANDLOCK_ACCESS_FS_TRUNCATE (1ULL << 14)
#endif
#ifndef LANDLOCK_ACCESS_FS_IOCTL_DEV
#define LANDLOCK_ACCESS_FS_IOCTL_DEV (1ULL << 15)
#endif

// A rule that opens what lies beneath a folder: the kernel's struct landlock_path_beneath_attr,
// packed as the kernel reads it.
struct __attribute__((packed)) LandlockPathBeneath {
    unsigned long long allowedAccess;
    int parentFd;
};
