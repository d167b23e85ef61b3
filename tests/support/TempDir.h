// A fresh folder per test, removed with everything in it afterwards.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

// The constructor has mkdtemp turn the X's of a pattern under the system's temporary folder into a
// new, unique name, and the destructor removes that path recursively, dropping errors.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kvo-test-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    // A failed mkdtemp leaves the path empty, and the destructor then removes nothing.
    path_ = made ? made : "";
  }
  ~TempDir() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }
  std::string operator/(const std::string& leaf) const { return path_ + "/" + leaf; }

  void Write(const std::string& leaf, const std::string& content) const {
    std::ofstream(*this / leaf, std::ios::binary) << content;
  }
  std::string Read(const std::string& leaf) const {
    std::ifstream in(*this / leaf, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::string path_;
};
