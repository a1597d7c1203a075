// renderhost: the stand-in host's command line.
#include <cstdio>

int main() {
    std::puts("renderhost");
    return 0;
}
