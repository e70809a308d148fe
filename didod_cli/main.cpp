#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("didod 26.4.0.0\n");
            return 0;
        }
    }
    std::printf("The renderer is not built yet.\n");
    return 1;
}
