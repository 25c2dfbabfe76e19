// A stand-in for the device-console tool in tests: appends its arguments to "devcon.log"
// beside itself, then ends with exit code 0, or first waits the milliseconds given after
// "sleep" as its first argument.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

int main(int argc, char** argv) {
    std::string log = argv[0];
    const size_t slash = log.find_last_of("/\\");
    log = (slash == std::string::npos ? std::string() : log.substr(0, slash + 1)) + "devcon.log";
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "sleep") == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[2])));
        first = 3;
    }
    if (FILE* f = std::fopen(log.c_str(), "ab")) {
        for (int i = first; i < argc; ++i) std::fprintf(f, "%s%s", i > first ? " " : "", argv[i]);
        std::fprintf(f, "\n");
        std::fclose(f);
    }
    return 0;
}
