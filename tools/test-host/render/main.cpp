#include <cstdio>
#include <string>

#include "tools/test-host/render.h"

// qel7d-render MODULE OUTPUT.wav SAMPLE_RATE: plays a short phrase through the module's first
// plug-in and writes 32-bit float stereo.
int main(int argc, char** argv) {
    std::string err;
    const int code = test_host::render_main(argc, argv, err);
    if (code != 0) std::fprintf(stderr, "qel7d-render: %s\n", err.c_str());
    return code;
}
