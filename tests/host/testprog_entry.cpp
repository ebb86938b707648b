// zf_testprog: the test program run through the host's process entry.
#include "host/host_main.h"
#include "tests/host/testprog.h"

int main(int argc, char** argv) {
    return host_main(argc, argv, testprog_main);
}
