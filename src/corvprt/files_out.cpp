#include "corvprt/files_out.h"

#include <unistd.h>

#include <fstream>
#include <iostream>
#include <system_error>
#include <utility>

#include "corvprt/data_dir.h"
#include "corvprt/export.h"

namespace corvane::corvprt {

namespace fs = std::filesystem;

void export_to(const std::string& target, const std::function<void(const OpenOut&)>& write_all) {
  if (target == "-") {
    write_all([]() -> std::ostream& { return std::cout; });
    return;
  }
  if (is_data_file(".", target))
    throw Failure(1, "corvprt: " + target + " is a data file; export to another name");
  std::ofstream out;
  write_all([&]() -> std::ostream& {
    out.open(target, std::ios::binary | std::ios::trunc);
    if (!out) throw Failure(1, "corvprt: cannot write " + target);
    return out;
  });
  out.close();
  if (!out) throw Failure(1, "corvprt: writing " + target + " failed");
}

VdirWriter::VdirWriter(fs::path target, std::string extension)
    : target_(std::move(target)),
      extension_(std::move(extension)),
      suffix_(".tmp" + std::to_string(::getpid())) {}

void VdirWriter::make_directory() const {
  std::error_code ec;
  fs::create_directories(target_, ec);
  if (ec || !fs::is_directory(target_))
    throw Failure(1, "corvprt: cannot create " + target_.string() + ": " + ec.message());
}

void VdirWriter::write(const std::string& uid,
                       std::initializer_list<std::string_view> parts) const {
  std::error_code ec;
  const fs::path final_path = target_ / (uid + extension_);
  // Hidden, so a sync tool reading the directory meanwhile never takes it for an item.
  const fs::path temp_path = target_ / ("." + uid + extension_ + suffix_);
  {
    std::ofstream f(temp_path, std::ios::binary | std::ios::trunc);
    for (std::string_view p : parts) f << p;
    f.flush();
    if (!f) {
      fs::remove(temp_path, ec);
      throw Failure(1, "corvprt: cannot write " + temp_path.string());
    }
  }
  fs::rename(temp_path, final_path, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temp_path, ignored);
    throw Failure(1, "corvprt: cannot write " + final_path.string() + ": " + ec.message());
  }
}

}  // namespace corvane::corvprt
