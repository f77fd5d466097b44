#include <string>
#include <vector>

#include "app/app.hpp"

int main(int argc, char** argv) {
  return lvc::app::Execute(std::vector<std::string>(argv, argv + argc));
}
