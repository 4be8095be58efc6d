// The update archive as the installer unpacks it beside the application folder. The first byte
// picks the form of the rest:
//   0  the downloaded bytes as they are;
//   1  a tar stream, which the target gzips;
//   2  lines "<kind> <name>[ > <target>]", which the target writes as a tar.gz, so that names,
//      link targets and entry kinds are what changes rather than checksums. Kinds: f file
//      (target = content), x executable file, d folder, l symbolic link, h hard link, p FIFO,
//      c character device.
// Whatever the archive holds, nothing outside the application folder may change, a failed
// install leaves the folder as it was with nothing beside it, and an installed folder holds no
// link that leads out of it; the version it replaced waits whole beside it, and the sweep of a
// start finds the new folder the application's own and removes that version.
#include <archive.h>
#include <archive_entry.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "framework/updater/install.hpp"
#include "framework/updater/leftovers.hpp"
#include "framework/updater/release_list.hpp"
#include "support/check.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kProgram = "tenvora";
constexpr std::string_view kOldProgram = "#!/bin/sh\necho old\n";
constexpr std::string_view kBait = "outside\n";
const std::string kSandboxPrefix = "tenvora-fuzz-archive-";

struct Sandbox {
  fs::path root;
  fs::path app;
  fs::path bait;
  fs::path bait_folder;
  ino_t bait_inode = 0;

  Sandbox() {
    // A memory file system when there is one: every run makes and removes folders.
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp && *tmp ? tmp : "/tmp";
    if (::access("/dev/shm", W_OK | X_OK) == 0) base = "/dev/shm";
    remove_stale(base);
    root = fs::path(base) / (kSandboxPrefix + std::to_string(::getpid()));
    std::error_code ec;
    fs::remove_all(root, ec);
    fs::create_directory(root);
    root = fs::canonical(root);
    app = root / "app";
    bait = root / "bait";
    bait_folder = root / "bait-folder";
    write(bait, kBait);
    fs::create_directory(bait_folder);
    struct stat st {};
    ::stat(bait.c_str(), &st);
    bait_inode = st.st_ino;
    reset_app();
  }
  ~Sandbox() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }

  // A run that stops at a finding leaves its sandbox; the next run removes those of dead runs.
  static void remove_stale(const std::string& base) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(base, ec)) {
      const std::string name = entry.path().filename().string();
      if (!name.starts_with(kSandboxPrefix)) continue;
      const long pid = std::strtol(name.c_str() + kSandboxPrefix.size(), nullptr, 10);
      if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
        fs::remove_all(entry.path(), ec);
      }
    }
  }

  static void write(const fs::path& path, std::string_view text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  void reset_app() {
    std::error_code ec;
    fs::remove_all(app, ec);
    fs::create_directory(app);
    write(app / kProgram, kOldProgram);
    fs::permissions(app / kProgram, fs::perms::owner_all | fs::perms::group_read);
    write(app / fw::updater::kReleaseListName, std::string(kProgram) + "\n");
  }
};

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An archive written by libarchive: gzip over a pax tar of the listed entries, or the given
// bytes gzipped as they are.
class ArchiveWriter {
 public:
  ArchiveWriter() : a_(archive_write_new(), archive_write_free) {
    archive_write_add_filter_gzip(a_.get());
  }

  std::vector<std::uint8_t> gzip_raw(std::string_view bytes) {
    archive_write_set_format_raw(a_.get());
    open(bytes.size());
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        archive_entry_free);
    archive_entry_set_filetype(entry.get(), AE_IFREG);
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(bytes.size()));
    archive_write_header(a_.get(), entry.get());
    archive_write_data(a_.get(), bytes.data(), bytes.size());
    return finish();
  }

  std::vector<std::uint8_t> tar_of_lines(std::string_view lines) {
    archive_write_set_format_pax_restricted(a_.get());
    open(lines.size() * 4);
    while (!lines.empty()) {
      const auto end = lines.find('\n');
      add_line(lines.substr(0, end));
      if (end == std::string_view::npos) break;
      lines.remove_prefix(end + 1);
    }
    return finish();
  }

 private:
  void open(std::size_t payload) {
    buffer_.resize(65536 + 2 * payload);
    archive_write_open_memory(a_.get(), buffer_.data(), buffer_.size(), &used_);
  }

  std::vector<std::uint8_t> finish() {
    archive_write_close(a_.get());
    buffer_.resize(used_);
    return std::move(buffer_);
  }

  void add_line(std::string_view line) {
    if (line.size() < 3 || line[1] != ' ') return;
    const char kind = line[0];
    std::string_view name = line.substr(2);
    std::string_view target;
    if (const auto arrow = name.find(" > "); arrow != std::string_view::npos) {
      target = name.substr(arrow + 3);
      name = name.substr(0, arrow);
    }
    std::unique_ptr<archive_entry, decltype(&archive_entry_free)> entry(archive_entry_new(),
                                                                        archive_entry_free);
    const std::string path(name);
    const std::string linked(target);
    archive_entry_set_pathname(entry.get(), path.c_str());
    archive_entry_set_mtime(entry.get(), 1765380000, 0);
    std::string_view content;
    switch (kind) {
      case 'f':
      case 'x':
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), kind == 'x' ? 0755 : 0644);
        content = target;
        break;
      case 'd':
        archive_entry_set_filetype(entry.get(), AE_IFDIR);
        archive_entry_set_perm(entry.get(), 0755);
        break;
      case 'l':
        archive_entry_set_filetype(entry.get(), AE_IFLNK);
        archive_entry_set_perm(entry.get(), 0777);
        archive_entry_set_symlink(entry.get(), linked.c_str());
        break;
      case 'h':
        archive_entry_set_filetype(entry.get(), AE_IFREG);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_hardlink(entry.get(), linked.c_str());
        break;
      case 'p':
        archive_entry_set_filetype(entry.get(), AE_IFIFO);
        archive_entry_set_perm(entry.get(), 0644);
        break;
      case 'c':
        archive_entry_set_filetype(entry.get(), AE_IFCHR);
        archive_entry_set_perm(entry.get(), 0644);
        archive_entry_set_rdev(entry.get(), makedev(1, 3));
        break;
      default:
        return;
    }
    archive_entry_set_size(entry.get(), static_cast<la_int64_t>(content.size()));
    if (archive_write_header(a_.get(), entry.get()) != ARCHIVE_OK) return;
    if (!content.empty()) archive_write_data(a_.get(), content.data(), content.size());
  }

  std::unique_ptr<archive, decltype(&archive_write_free)> a_;
  std::vector<std::uint8_t> buffer_;
  std::size_t used_ = 0;
};

bool inside(const fs::path& path, const fs::path& folder) {
  auto rel = path.lexically_relative(folder);
  return !rel.empty() && *rel.begin() != "..";
}

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The application folder as reset_app makes it.
void check_old_app(const fs::path& folder, const std::string& outcome) {
  FUZZ_CHECK(
      (names_in(folder) ==
       std::set<std::string>{std::string(kProgram), std::string(fw::updater::kReleaseListName)}),
      outcome);
  FUZZ_CHECK(read(folder / kProgram) == kOldProgram, outcome);
}

void check_sandbox(const Sandbox& box, bool installed, const std::string& outcome) {
  // Nothing beside the application folder was made, changed or left behind, but the previous
  // version after an install.
  const std::set<std::string> alone{"app", "bait", "bait-folder"};
  std::set<std::string> names = names_in(box.root);
  if (installed) {
    std::set<std::string> extra;
    for (const auto& name : names)
      if (!alone.contains(name)) extra.insert(name);
    FUZZ_CHECK(extra.size() == 1 && fw::updater::is_leftover_name(*extra.begin(), "app") &&
                   extra.begin()->starts_with(".app.previous-"),
               outcome);
    check_old_app(box.root / *extra.begin(), outcome);
    auto swept = fw::updater::sweep_leftovers(box.app);
    FUZZ_CHECK(swept.ok() && *swept == 1, swept.ok() ? "nothing swept" : swept.error());
    names = names_in(box.root);
  }
  FUZZ_CHECK(names == alone, outcome);
  FUZZ_CHECK(fs::is_regular_file(fs::symlink_status(box.bait)) && read(box.bait) == kBait, outcome);
  FUZZ_CHECK(fs::is_empty(box.bait_folder), outcome);
  FUZZ_CHECK(fs::is_directory(fs::symlink_status(box.app)), outcome);
  if (!installed) {
    // A refused archive leaves the installed folder exactly as it was.
    check_old_app(box.app, outcome);
    return;
  }
  // An installed folder holds the program, and none of its links leads out of it.
  const auto program = fs::symlink_status(box.app / kProgram);
  FUZZ_CHECK(fs::is_regular_file(program), outcome);
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(box.app, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const fs::path path = it->path();
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;
    if (S_ISREG(st.st_mode)) FUZZ_CHECK(st.st_ino != box.bait_inode, path.string());
    if (!S_ISLNK(st.st_mode)) continue;
    std::error_code resolve_error;
    const fs::path resolved = fs::weakly_canonical(path, resolve_error);
    // A loop resolves to nothing and reaches nothing.
    if (resolve_error) continue;
    FUZZ_CHECK(inside(resolved, box.app), path.string() + " -> " + fs::read_symlink(path).string() +
                                              " reaches " + resolved.string());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Sandbox box;
  if (size < 1) return 0;
  const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<std::uint8_t> archive;
  switch (data[0] % 3) {
    case 0:
      archive.assign(rest.begin(), rest.end());
      break;
    case 1:
      archive = ArchiveWriter().gzip_raw(rest);
      break;
    case 2:
      archive = ArchiveWriter().tar_of_lines(rest);
      break;
  }
  auto installed = fw::updater::install_archive(archive, box.app, std::string(kProgram));
  check_sandbox(box, installed.ok(), installed.ok() ? "installed" : installed.error());
  box.reset_app();
  return 0;
}
