#include "cli/driver.hpp"
#include "cli/posix_console.hpp"
#include "io/posix_file.hpp"

int main(int argc, char* argv[]) {
  tessik::posix_console con;
  tessik::posix_file_system fs;
  return tessik::run_tessik(argc, argv, con, fs);
}
