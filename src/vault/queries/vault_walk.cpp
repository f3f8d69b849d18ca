#include "vault/queries/vault_walk.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/dir_entries.h"
#include "platform/unique_fd.h"
#include "vault/queries/scan_helpers.h"

namespace noteloom::vault {
namespace {

// One listed folder: its entries in listing order, each with its sub-folder when it was entered.
struct DirNode;
struct Item {
  WalkEntry entry;
  bool kept = false;
  std::uint64_t handle = 0;  // what the entry scan returned for a kept entry
  DirNode* child = nullptr;  // kept by the Lister
};
struct DirNode {
  std::string rel;  // vault-relative path of the folder ("" for the vault directory)
  std::vector<Item> items;
};

EntryKind kind_from_stat(const struct stat& st, bool via_link) {
  if (S_ISDIR(st.st_mode)) return via_link ? EntryKind::kSymlinkToDir : EntryKind::kDir;
  if (S_ISREG(st.st_mode)) return via_link ? EntryKind::kSymlinkToFile : EntryKind::kFile;
  return EntryKind::kOther;
}

// The kind of the entry `name` of type `type` (as listed), following a symbolic link one step
// for what it points at. False when the entry vanished meanwhile.
bool classify(int dir_fd, const char* name, unsigned char type, EntryKind& kind) {
  switch (type) {
    case DT_DIR:
      kind = EntryKind::kDir;
      return true;
    case DT_REG:
      kind = EntryKind::kFile;
      return true;
    case DT_LNK:
    case DT_UNKNOWN:
      break;
    default:
      kind = EntryKind::kOther;
      return true;
  }
  struct stat st {};
  bool via_link = type == DT_LNK;
  if (!via_link) {
    if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISLNK(st.st_mode)) {
      kind = kind_from_stat(st, false);
      return true;
    }
    via_link = true;
  }
  // A dangling link is still an entry of the walk; it is neither a file nor a folder.
  kind = fstatat(dir_fd, name, &st, 0) == 0 ? kind_from_stat(st, true) : EntryKind::kOther;
  return true;
}

// `path` with every symbolic link resolved, or "" when it cannot be resolved.
std::string real_path_of(const std::string& path) {
  const std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

// One piece of work of the walk: list a folder, or scan a run of the entries a listing kept.
struct Task {
  DirNode* node;
  std::uint32_t begin = 0;
  std::uint32_t end = 0;
  bool list = true;
};

// Kept entries scanned per task: enough to keep a thread on one folder for a while, few enough
// that a large folder is shared among the threads.
constexpr std::uint32_t kScanBatch = 16;

// Lists folders and scans entries as tasks come. Each thread's folders are kept, and in the end
// freed, by that thread: a large vault's tree holds an allocation per entry, which other threads
// free at a far higher cost.
class Lister {
 public:
  Lister(std::string vault_prefix, const WalkRules& rules, const EntryScan& scan, unsigned threads)
      : prefix_(std::move(vault_prefix)),
        real_root_(real_path_of(prefix_)),
        vault_fd_(::open(prefix_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)),
        rules_(rules),
        scan_(scan),
        buffers_(threads),
        made_(threads),
        listed_(threads) {}

  void run(const Task& task, unsigned worker, std::vector<Task>& next) {
    if (task.list) {
      list(*task.node, worker, next);
      return;
    }
    for (std::uint32_t i = task.begin; i < task.end; ++i) {
      Item& item = task.node->items[i];
      if (item.kept) item.handle = scan_(item.entry, worker);
    }
  }

  // Frees the tree below the vault directory, each part on the thread that made it.
  void release() {
    const auto threads = static_cast<unsigned>(made_.size());
    run_on_helpers(threads, [&](unsigned worker) {
      for (DirNode* node : listed_[worker]) std::vector<Item>().swap(node->items);
      std::vector<DirNode*>().swap(listed_[worker]);
    });
    run_on_helpers(threads, [&](unsigned worker) { made_[worker] = {}; });
  }

 private:
  // Adds the listed entry `name` of `node` (its folder open as `dir_fd`), unless the rules leave it
  // out.
  void add_entry(DirNode& node, unsigned worker, int dir_fd, const char* name_text, unsigned char type) {
    const std::string_view name(name_text);
    if (name == "." || name == "..") return;
    EntryKind kind;
    if (!classify(dir_fd, name_text, type, kind)) return;
    // A link is an entry of the walk only while it leads somewhere inside the vault: the scans
    // never read what lies outside.
    if ((kind == EntryKind::kSymlinkToFile || kind == EntryKind::kSymlinkToDir) &&
        !link_stays_inside(node, name)) {
      kind = EntryKind::kOther;
    }
    Item item;
    item.entry.path.reserve(node.rel.size() + 1 + name.size());
    item.entry.path = node.rel;
    if (!node.rel.empty()) item.entry.path.push_back('/');
    item.entry.name_offset = static_cast<std::uint32_t>(item.entry.path.size());
    item.entry.path.append(name);
    item.entry.kind = kind;
    item.kept = !rules_.keep || rules_.keep(item.entry);
    if (kind == EntryKind::kDir && (!rules_.descend || rules_.descend(item.entry))) {
      item.child = &made_[worker].emplace_back();
      item.child->rel = item.entry.path;
    }
    if (item.kept || item.child != nullptr) node.items.push_back(std::move(item));
  }

  // Lists `node` and adds the work it found: the runs of kept entries to scan, then the
  // sub-folders to list (taken first, so the walk keeps ahead of the scans).
  void list(DirNode& node, unsigned worker, std::vector<Task>& next) {
    // A folder is opened by its path from the vault directory: the kernel looks up its own names
    // only.
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    const char* rel = node.rel.empty() ? "." : node.rel.c_str();
    const platform::UniqueFd folder(vault_fd_.valid() ? ::openat(vault_fd_.get(), rel, kFlags)
                                                      : ::open((prefix_ + "/" + rel).c_str(), kFlags));
    if (!folder.valid()) return;
    listed_[worker].push_back(&node);
    // The listing is read straight into this thread's buffer: a folder stream would cost two more
    // system calls and an allocation per folder.
    // WARNING: the buffer is reused for every read of every folder this thread lists: add_entry
    // copies each name out (into the entry's path) before the next read writes over it.
    platform::for_each_dir_entry(folder.get(), buffers_[worker], [&](const char* name, unsigned char type) {
      add_entry(node, worker, folder.get(), name, type);
    });
    if (scan_) {
      const auto count = static_cast<std::uint32_t>(node.items.size());
      for (std::uint32_t begin = 0; begin < count; begin += kScanBatch) {
        next.push_back(Task{&node, begin, std::min(count, begin + kScanBatch), false});
      }
    }
    for (auto it = node.items.rbegin(); it != node.items.rend(); ++it) {
      if (it->child != nullptr) next.push_back(Task{it->child});
    }
  }

  // True when the link `name` in `node` resolves inside the vault.
  bool link_stays_inside(const DirNode& node, std::string_view name) const {
    std::string link = prefix_;
    if (!node.rel.empty()) link.append("/").append(node.rel);
    link.append("/").append(name);
    const std::string target = real_path_of(link);
    if (target.empty() || real_root_.empty()) return false;
    if (real_root_ == "/") return true;
    return target.starts_with(real_root_) &&
           (target.size() == real_root_.size() || target[real_root_.size()] == '/');
  }

  std::string prefix_;
  std::string real_root_;        // the vault directory with every link resolved; "" when unresolvable
  platform::UniqueFd vault_fd_;  // the vault directory (a path descriptor); empty when it cannot be opened
  const WalkRules& rules_;
  const EntryScan& scan_;
  std::vector<std::unique_ptr<char[]>> buffers_;  // each thread's listing buffer, made on first use
  std::vector<BlockList<DirNode>> made_;          // the folders each thread found
  std::vector<std::vector<DirNode*>> listed_;     // the folders each thread listed
};

// Lists and scans the whole tree below `root` on `threads` threads: a shared stack of tasks.
void walk_tree(Lister& lister, DirNode& root, unsigned threads) {
  if (threads <= 1) {
    std::vector<Task> stack{Task{&root}};
    while (!stack.empty()) {
      const Task task = stack.back();
      stack.pop_back();
      lister.run(task, 0, stack);
    }
    return;
  }
  std::mutex mutex;
  std::condition_variable ready;
  std::vector<Task> stack{Task{&root}};
  std::size_t busy = 0;
  auto worker = [&](unsigned id) {
    // WARNING: reused from task to task: emptied before each one, as run() only appends to it.
    std::vector<Task> found;
    std::unique_lock lock(mutex);
    for (;;) {
      ready.wait(lock, [&] { return !stack.empty() || busy == 0; });
      if (stack.empty()) return;  // nothing queued and nobody working: the tree is done
      const Task task = stack.back();
      stack.pop_back();
      ++busy;
      lock.unlock();
      found.clear();
      lister.run(task, id, found);
      lock.lock();
      --busy;
      stack.insert(stack.end(), found.begin(), found.end());
      if (!found.empty() || busy == 0) ready.notify_all();
    }
  };
  run_on_helpers(threads, worker);
}

// Calls visit(item) for every kept entry in walk order.
template <typename Visit>
void for_each_kept(DirNode& root, Visit&& visit) {
  struct Frame {
    DirNode* node;
    std::size_t next;
  };
  std::vector<Frame> frames{{&root, 0}};
  while (!frames.empty()) {
    Frame& frame = frames.back();
    if (frame.next == frame.node->items.size()) {
      frames.pop_back();
      continue;
    }
    Item& item = frame.node->items[frame.next++];
    if (item.kept) visit(item);
    if (item.child != nullptr) frames.push_back({item.child, 0});
  }
}

std::string root_name(const std::filesystem::path& vault) {
  std::filesystem::path name = vault.filename();
  if (name.empty()) name = vault.parent_path().filename();
  return name.native();
}

// The walk under both forms of walk_vault: `root_kept` is called on the vault directory when it is
// reported, then `on_tree` with the listed tree (when the vault is a directory) before it is freed.
template <typename RootKept, typename OnTree>
void walk(const std::filesystem::path& vault, const WalkRules& rules, ScanThreads threads,
          const EntryScan& scan, RootKept&& root_kept, OnTree&& on_tree) {
  const std::string& prefix = vault.native();
  struct stat st {};
  if (::stat(prefix.c_str(), &st) != 0) return;

  WalkEntry root;
  root.path = root_name(vault);
  root.is_root = true;
  root.kind = kind_from_stat(st, false);
  if (!rules.keep || rules.keep(root)) root_kept(root);
  if (!S_ISDIR(st.st_mode)) return;

  const unsigned count = resolve_thread_count(threads);
  DirNode tree;
  Lister lister(prefix, rules, scan, count);
  walk_tree(lister, tree, count);
  on_tree(tree);
  lister.release();
}

}  // namespace

unsigned resolve_thread_count(ScanThreads threads) {
  if (threads.count > 0) return threads.count;
  const unsigned hw = std::thread::hardware_concurrency();
  return std::clamp(hw, 1u, 8u);
}

void parallel_for(std::size_t n, ScanThreads threads,
                  const std::function<void(std::size_t, std::size_t, unsigned)>& work, Chunks chunks) {
  if (n == 0) return;
  const unsigned count = resolve_thread_count(threads);
  if (count <= 1 || n < 2) {
    work(0, n, 0);
    return;
  }
  // Small chunks keep the threads busy to the end when a few files are much larger than the rest;
  // large ones still give each thread several, for items of somewhat uneven cost.
  const std::size_t chunk = chunks == Chunks::kSmall ? std::clamp<std::size_t>(n / (count * 64), 1, 32)
                                                     : std::max<std::size_t>(n / (count * 8), 1);
  std::atomic<std::size_t> next{0};
  auto run = [&](unsigned worker) {
    for (;;) {
      const std::size_t begin = next.fetch_add(chunk, std::memory_order_relaxed);
      if (begin >= n) return;
      work(begin, std::min(n, begin + chunk), worker);
    }
  };
  const unsigned helpers_wanted =
      static_cast<unsigned>(std::min<std::size_t>(count, (n + chunk - 1) / chunk)) - 1;
  run_on_helpers(helpers_wanted + 1, run);
}

void walk_vault(const std::filesystem::path& vault, const WalkRules& rules, ScanThreads threads,
                const EntryScan& scan, std::vector<std::uint64_t>& handles) {
  walk(
      vault, rules, threads, scan, [&](WalkEntry& root) { handles.push_back(scan(root, 0)); },
      [&](DirNode& tree) { for_each_kept(tree, [&](const Item& item) { handles.push_back(item.handle); }); });
}

std::vector<WalkEntry> walk_vault(const std::filesystem::path& vault, const WalkRules& rules,
                                  ScanThreads threads) {
  std::vector<WalkEntry> out;
  walk(
      vault, rules, threads, EntryScan(), [&](WalkEntry& root) { out.push_back(std::move(root)); },
      [&](DirNode& tree) { for_each_kept(tree, [&](Item& item) { out.push_back(std::move(item.entry)); }); });
  return out;
}

}  // namespace noteloom::vault
