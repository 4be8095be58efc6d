#include "framework/updater/archive.hpp"

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace fw::updater {

namespace fs = std::filesystem;

namespace {

using ReadArchive = std::unique_ptr<struct archive, decltype(&archive_read_free)>;
using WriteArchive = std::unique_ptr<struct archive, decltype(&archive_write_free)>;

tenvora::Error unsafe(std::string_view name) {
  return tenvora::fail("the update archive has an unsafe entry: " + std::string(name));
}

tenvora::Result<void> damaged(struct archive* a) {
  const char* detail = archive_error_string(a);
  return tenvora::fail(std::string("the update archive is damaged") + (detail ? ": " : "") +
                       (detail ? detail : ""));
}

// Points the entry at its place inside `folder`, after checking every path it carries.
tenvora::Result<void> place_entry(struct archive_entry* entry, const fs::path& folder) {
  const char* raw = archive_entry_pathname(entry);
  const std::string name = raw ? raw : "";
  auto inside = contained_path(name);
  if (!inside) return std::move(inside).take_error();
  switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
      break;
    case AE_IFLNK: {
      const char* target = archive_entry_symlink(entry);
      if (!target || !link_stays_inside(*inside, target)) return unsafe(name);
      break;
    }
    default:
      return unsafe(name);
  }
  if (const char* hardlink = archive_entry_hardlink(entry)) {
    auto target = contained_path(hardlink);
    if (!target) return unsafe(name);
    archive_entry_copy_hardlink(entry, (folder / *target).c_str());
  }
  archive_entry_copy_pathname(entry, (folder / *inside).c_str());
  return {};
}

// "./", as tar writes the folder an archive was made from: nothing to create.
bool names_the_folder_itself(struct archive_entry* entry) {
  const char* raw = archive_entry_pathname(entry);
  if (!raw || archive_entry_filetype(entry) != AE_IFDIR) return false;
  const std::string_view name(raw);
  return !name.empty() && name.find_first_not_of("./") == std::string_view::npos &&
         name.find("..") == std::string_view::npos && name.front() == '.';
}

}  // namespace

tenvora::Result<fs::path> contained_path(std::string_view name) {
  const fs::path path(name);
  if (name.empty() || path.is_absolute() || path.has_root_name() || path.has_root_directory())
    return unsafe(name);
  fs::path out;
  for (const auto& part : path) {
    if (part == "..") return unsafe(name);
    if (part.empty() || part == ".") continue;
    out /= part;
  }
  if (out.empty()) return unsafe(name);
  return out;
}

bool link_stays_inside(const fs::path& entry, std::string_view target) {
  const fs::path link(target);
  if (target.empty() || link.is_absolute()) return false;
  // Depth below the folder, counted from the link's own folder, which is a real folder: no entry
  // is written through a link.
  long depth = 0;
  for (const auto& part : entry.parent_path())
    if (!part.empty() && part != ".") ++depth;
  bool descended = false;
  for (const auto& part : link) {
    if (part == "..") {
      // After a name, ".." leaves whatever that name is; when it is another link of the archive
      // ("b" -> "." makes "b/b/b/.." the folder's parent), counting says nothing.
      if (descended || --depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
      descended = true;
    }
  }
  return true;
}

tenvora::Result<void> extract_tar_gz(std::span<const std::uint8_t> bytes, const fs::path& folder) {
  ReadArchive reader(archive_read_new(), archive_read_free);
  WriteArchive writer(archive_write_disk_new(), archive_write_free);
  if (!reader || !writer) return tenvora::fail("could not read the update archive");
  archive_read_support_filter_gzip(reader.get());
  archive_read_support_format_tar(reader.get());
  // Links already inside the folder must not lead an entry out of it.
  archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_PERM |
                                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS |
                                                   ARCHIVE_EXTRACT_SECURE_NODOTDOT);
  if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
    return damaged(reader.get());

  // Without links in the folder's own path, the secure-symlink check only meets the archive's.
  std::error_code ec;
  const fs::path root = fs::canonical(folder, ec);
  if (ec) return tenvora::fail("the folder for the update cannot be used: " + ec.message());
  for (;;) {
    struct archive_entry* entry = nullptr;
    const int status = archive_read_next_header(reader.get(), &entry);
    if (status == ARCHIVE_EOF) break;
    if (status != ARCHIVE_OK) return damaged(reader.get());
    if (names_the_folder_itself(entry)) continue;
    if (auto placed = place_entry(entry, root); !placed) return placed;
    if (archive_write_header(writer.get(), entry) != ARCHIVE_OK) return damaged(writer.get());
    if (archive_entry_size(entry) > 0) {
      const void* block = nullptr;
      size_t size = 0;
      la_int64_t offset = 0;
      int r;
      while ((r = archive_read_data_block(reader.get(), &block, &size, &offset)) == ARCHIVE_OK)
        if (archive_write_data_block(writer.get(), block, size, offset) != ARCHIVE_OK)
          return damaged(writer.get());
      if (r != ARCHIVE_EOF) return damaged(reader.get());
    }
    if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK) return damaged(writer.get());
  }
  if (archive_write_close(writer.get()) != ARCHIVE_OK) return damaged(writer.get());
  return {};
}

}  // namespace fw::updater
