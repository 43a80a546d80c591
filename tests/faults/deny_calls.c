/* SPDX-License-Identifier: MIT */
/* Runs a program under a seccomp filter that makes chosen system calls fail,
 * as a container's or a sandbox's policy does:
 *
 *     deny_calls ERRNO CALL[,CALL...] PROGRAM [ARG...]
 *
 * Each CALL named (flistxattr, fchmod, fchown, ...) fails with the errno
 * numbered ERRNO without reaching the kernel; every other call is let
 * through.  The filter is plain BPF, installed with prctl(2), and holds
 * across execve(2) into PROGRAM.  Exits 125 when it cannot be installed. */
#include <errno.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#define THIS_ARCH AUDIT_ARCH_X86_64
#elif defined(__i386__)
#define THIS_ARCH AUDIT_ARCH_I386
#elif defined(__aarch64__)
#define THIS_ARCH AUDIT_ARCH_AARCH64
#elif defined(__s390x__)
#define THIS_ARCH AUDIT_ARCH_S390X
#else
#error "no seccomp architecture known for this processor"
#endif

struct call {
    const char* name;
    long numbers[3]; /* the system calls behind it on this processor, -1 for none */
};

#ifndef __NR_fchown32
#define __NR_fchown32 -1
#endif
#ifndef __NR_fchmodat2
#define __NR_fchmodat2 -1
#endif

static const struct call calls[] = {
    {"flistxattr", {__NR_flistxattr, -1, -1}},
    {"listxattr", {__NR_listxattr, __NR_llistxattr, -1}},
    {"fgetxattr", {__NR_fgetxattr, -1, -1}},
    {"getxattr", {__NR_getxattr, __NR_lgetxattr, -1}},
    {"fchmod", {__NR_fchmod, -1, -1}},
    {"fchown", {__NR_fchown, __NR_fchown32, -1}},
    {"fsync", {__NR_fsync, -1, -1}},
    {"fdatasync", {__NR_fdatasync, -1, -1}},
    {"fallocate", {__NR_fallocate, -1, -1}},
    {"flock", {__NR_flock, -1, -1}},
    {"linkat", {__NR_linkat, -1, -1}},
};

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: deny_calls ERRNO CALL[,CALL...] PROGRAM [ARG...]\n");
        return 125;
    }
    const unsigned error = (unsigned)atoi(argv[1]) & SECCOMP_RET_DATA;
    long denied[32];
    int count = 0;
    for (char* name = strtok(argv[2], ","); name != NULL; name = strtok(NULL, ",")) {
        int known = 0;
        for (size_t i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
            if (strcmp(calls[i].name, name) != 0) continue;
            known = 1;
            for (int j = 0; j < 3; ++j)
                if (calls[i].numbers[j] >= 0 && count < 32) denied[count++] = calls[i].numbers[j];
        }
        if (!known) {
            fprintf(stderr, "deny_calls: unknown call %s\n", name);
            return 125;
        }
    }
    /* Check the architecture, load the number, then one test per denied call. */
    struct sock_filter program[4 + 2 * 32 + 1];
    int n = 0;
    program[n++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                                offsetof(struct seccomp_data, arch));
    program[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, THIS_ARCH, 1, 0);
    program[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    program[n++] = (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                                                offsetof(struct seccomp_data, nr));
    for (int i = 0; i < count; ++i) {
        program[n++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K,
                                                    (unsigned)denied[i], 0, 1);
        program[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | error);
    }
    program[n++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
    struct sock_fprog filter = {(unsigned short)n, program};
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &filter) != 0) {
        perror("deny_calls: seccomp");
        return 125;
    }
    execv(argv[3], argv + 3);
    perror("deny_calls: execv");
    return 125;
}
