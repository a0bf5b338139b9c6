// How long packing the recycle bin's cabinets takes: every cabinet in a folder is
// extracted (not timed) and its work files packed again, in their stored order, the way
// recycling packs them. Prints the seconds spent packing in all.
// Usage: kestrix-pack-time CABINET_FOLDER SCRATCH_FOLDER
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/cab/Cabinet.h"

namespace fs = std::filesystem;

namespace {

// "<guid>_<n>.dat" in the order of n, as they were saved.
std::vector<fs::path> WorkFilesInSavedOrder(const fs::path& folder) {
  std::vector<fs::path> files{fs::directory_iterator(folder), fs::directory_iterator()};
  auto number = [](const fs::path& file) {
    const std::string stem = file.stem().string();
    return std::atoi(stem.c_str() + stem.rfind('_') + 1);
  };
  std::sort(files.begin(), files.end(),
            [&](const fs::path& a, const fs::path& b) { return number(a) < number(b); });
  return files;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s CABINET_FOLDER SCRATCH_FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path scratch = argv[2];
  std::chrono::duration<double> packing{0};
  int cabinets = 0;
  for (const auto& entry : fs::directory_iterator(argv[1])) {
    if (entry.path().extension() != ".bin") continue;
    const fs::path files = scratch / "files";
    fs::remove_all(files);
    fs::create_directories(files);
    const std::string extract =
        "cabextract -q -d '" + files.string() + "' '" + entry.path().string() + "'";
    if (std::system(extract.c_str()) != 0) return 1;

    const auto start = std::chrono::steady_clock::now();
    platform::cab::CabFile cabinet;
    for (const fs::path& file : WorkFilesInSavedOrder(files)) cabinet.AddFile(file.string());
    cabinet.Compress((scratch / "packed.bin").string());
    packing += std::chrono::steady_clock::now() - start;
    ++cabinets;
  }
  std::printf("%.3f %d\n", packing.count(), cabinets);
  return 0;
}
