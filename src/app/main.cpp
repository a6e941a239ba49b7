/*
 * Hands the command line to run, which never returns, so main needs no exit code.
 */
#include "app/run.hpp"

int main(int argc, char** argv) { tessary::app::run(argc, argv); }
