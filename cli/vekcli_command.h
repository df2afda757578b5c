#pragma once
// The whole run of vekcli: load, pick the method by its first letter, save. Returns the exit status.
int VekcliMain(int argc, char** argv);
