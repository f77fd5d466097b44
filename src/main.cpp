/*
 * Copies every argument, including the program name, into strings and returns execute's result as
 * the exit status.
 */
#include <string>
#include <vector>

#include "app/run/execute.hpp"

int main(int argc, char** argv) {
  return lvc::app::execute(std::vector<std::string>(argv, argv + argc));
}
