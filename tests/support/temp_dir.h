#pragma once
// Test scaffolding: a private temporary folder and scoped environment variables.

#include <filesystem>
#include <optional>
#include <string>

namespace fennimar::test {

// A fresh folder under the system temporary folder, removed with everything in it when dropped.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

  private:
    std::filesystem::path path_;
};

// Sets (or with std::nullopt unsets) an environment variable; restores the old value when dropped.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string name_;
    std::optional<std::string> old_;
};

// The whole content of a file (empty when missing).
std::string read_file_bytes(const std::filesystem::path& p);

}  // namespace fennimar::test
