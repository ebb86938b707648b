// The show's executable: the show's main routine run on the virtual PC.
#include "demo/main.h"
#include "host/host_main.h"

int main(int argc, char** argv) {
    return host_main(argc, argv, demo_main);
}
