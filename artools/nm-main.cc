// velk-nm: nm with the LTO linker plugin.
#include "artools/tool-wrapper.h"

int main(int argc, char **argv) { return tool_wrapper_main(argc, argv, "nm"); }
