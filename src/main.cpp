#include <string>
#include <vector>

#include "app/execute.hpp"

int main(int argc, char** argv) {
  return lvc::app::execute(std::vector<std::string>(argv, argv + argc));
}
