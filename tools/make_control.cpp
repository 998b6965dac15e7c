// Writes the CONTROL.DAT delivered with the program: one record with eight blank user field
// descriptions and the word processor command "vi". Usage: make_control DIRECTORY
#include <cstdio>
#include <filesystem>

#include "data/records.h"

int main(int argc, char** argv) {
  using namespace corvane;
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_control DIRECTORY\n");
    return 2;
  }
  std::filesystem::path dir = argv[1];
  std::error_code ec;
  std::filesystem::remove(dir / "CONTROL.DAT", ec);
  data::ControlRecord ctl{};
  platform::KeyedFile control(data::kControlSpec, dir, &ctl);
  control.create();
  if (control.error_code() == 0) {
    control.clear();
    data::put(ctl.WP_PATH, "vi");
    control.add();
  }
  if (control.error_code() != 0 || control.current() != 1) {
    std::fprintf(stderr, "make_control: %s\n", std::string(control.error_text()).c_str());
    return 1;
  }
  control.close();
  std::filesystem::remove(dir / "CONTROL.LCK", ec);
  return 0;
}
