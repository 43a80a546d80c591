// SPDX-License-Identifier: MIT
//
// Loads the plugin named on the command line as a program loads a plugin,
// with dlopen, and runs its round trip: prints "plugin ok" when it works.
#include <dlfcn.h>
#include <stdio.h>

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    void* plugin = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (plugin == NULL) {
        fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    int (*round_trip)(void);
    *(void**)&round_trip = dlsym(plugin, "plugin_round_trip");
    if (round_trip == NULL || !round_trip()) return 1;
    puts("plugin ok");
    return 0;
}
