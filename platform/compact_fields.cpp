#include "platform/compact_fields.h"

#include <atomic>
#include <bit>
#include <mutex>
#include <ostream>
#include <stdexcept>
#include <unordered_map>

namespace skylarcs {

namespace {

// The texts by handle, in blocks that never move once made, so that a reader
// finds a text without the lock: the handle it holds was made after its text
// was stored, and whatever passed the handle to it passed that on too.
class NameTable {
 public:
  NameTable() { Store(""); }

  std::uint32_t Find(std::string_view text) {
    if (text.empty()) return 0;
    const std::lock_guard lock(mutex_);
    const auto found = handles_.find(text);
    if (found != handles_.end()) return found->second;
    return Store(text);
  }

  const std::string& Text(std::uint32_t handle) const {
    const Place place = PlaceOf(handle);
    return blocks_[place.Block].load(std::memory_order_acquire)[place.Index];
  }

 private:
  // Block 0 holds the first kFirst handles, block b (1 and on) the next
  // kFirst * 2^(b-1): 21 blocks reach every 32-bit handle.
  static constexpr std::uint32_t kFirst = 4096;
  static constexpr std::size_t kBlocks = 21;
  struct Place {
    std::size_t Block, Index;
  };
  static Place PlaceOf(std::uint32_t handle) {
    if (handle < kFirst) return {0, handle};
    const std::size_t block = static_cast<std::size_t>(std::bit_width(handle / kFirst));
    return {block, handle - (kFirst << (block - 1))};
  }
  static std::size_t BlockSize(std::size_t block) { return block == 0 ? kFirst : std::size_t{kFirst} << (block - 1); }

  // Called with the lock held (or before the table is shared).
  std::uint32_t Store(std::string_view text) {
    if (count_ == std::numeric_limits<std::uint32_t>::max()) throw std::length_error("too many names");
    const std::uint32_t handle = count_;
    const Place place = PlaceOf(handle);
    std::string* block = blocks_[place.Block].load(std::memory_order_relaxed);
    if (!block) {
      block = new std::string[BlockSize(place.Block)];
      blocks_[place.Block].store(block, std::memory_order_release);
    }
    std::string& stored = block[place.Index];
    stored.assign(text);
    handles_.emplace(std::string_view(stored), handle);
    ++count_;
    return handle;
  }

  std::mutex mutex_;
  std::unordered_map<std::string_view, std::uint32_t> handles_;
  std::atomic<std::string*> blocks_[kBlocks] = {};
  std::uint32_t count_ = 0;
};

// Made at first use and never destroyed: names may be read by threads that
// outlive static destruction, and the texts are the program's for its run.
NameTable& Names() {
  static NameTable* table = new NameTable;
  return *table;
}

}  // namespace

SharedName::SharedName(std::string_view text) : handle_(Names().Find(text)) {}

const std::string& SharedName::str() const { return Names().Text(handle_); }

std::ostream& operator<<(std::ostream& out, const SharedName& name) { return out << name.str(); }

}  // namespace skylarcs
