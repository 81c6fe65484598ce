// Entry point of both programs.
#include "driver/startup.h"

int main(int argc, char **argv, char **envp) { drv_main(argc, argv, envp); }
