// vekcli: one enhancement step on one JPEG file.
#include "vekcli_run.h"

int main(int argc, char** argv) { return VekcliMain(argc, argv); }
