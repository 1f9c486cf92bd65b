/*
 * Finds the line of each number in a JSON text by running nlohmann's SAX parser over an iterator
 * that counts the characters taken. The recorder keeps a stack of open objects and arrays, builds
 * a number's pointer from it, and counts the newlines before the current position. Iterator and
 * recorder share one counter, which NumberLines owns and which must outlive both.
 */
#include "sim/store/json_numbers.h"

#include <algorithm>
#include <vector>

namespace sim {
namespace {

// Counts the characters the parser has consumed.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  // The count is held by pointer because the parser works on its own copies of the iterator; they
  // must all advance the same number.
  CountingIterator(const char* p, size_t* consumed) : p_(p), consumed_(consumed) {}
  reference operator*() const { return *p_; }
  CountingIterator& operator++() {
    ++p_;
    ++*consumed_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& o) const { return p_ == o.p_; }
  bool operator!=(const CountingIterator& o) const { return p_ != o.p_; }

 private:
  const char* p_;
  size_t* consumed_;
};

class LineRecorder : public nlohmann::json_sax<nlohmann::json> {
 public:
  LineRecorder(std::string_view text, const size_t* consumed) : text_(text), consumed_(consumed) {}
  std::map<std::string, int> lines;

  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Number(); }
  bool number_unsigned(number_unsigned_t) override { return Number(); }
  bool number_float(number_float_t, const string_t&) override { return Number(); }
  bool string(string_t&) override { return Value(); }
  bool binary(binary_t&) override { return Value(); }
  bool start_object(std::size_t) override {
    Enter(false);
    return true;
  }
  bool key(string_t& k) override {
    // Names the member whose value comes next; the following key overwrites it.
    frames_.back().key = k;
    return true;
  }
  bool end_object() override { return Leave(); }
  bool start_array(std::size_t) override {
    Enter(true);
    return true;
  }
  bool end_array() override { return Leave(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  struct Frame {
    bool array = false;
    size_t index = 0;
    std::string key;
  };

  // For the third drive's capacity the frames hold "drives", 2 and "capacity", giving
  // "/drives/2/capacity". A number outside any container gets the empty pointer.
  std::string Pointer() const {
    std::string p;
    for (const Frame& f : frames_) p += "/" + (f.array ? std::to_string(f.index) : f.key);
    return p;
  }
  // A value completes the current member or element.
  bool Value() {
    if (!frames_.empty() && frames_.back().array) ++frames_.back().index;
    return true;
  }
  bool Number() {
    // The parser has read the number and the one character that ends it.
    size_t end = std::min(*consumed_, text_.size());
    if (end > 0) --end;
    lines[Pointer()] = 1 + static_cast<int>(std::count(text_.begin(), text_.begin() + end, '\n'));
    return Value();
  }
  void Enter(bool array) { frames_.push_back({array, 0, {}}); }
  bool Leave() {
    // Pops first, so that the closed container counts as one element of its parent.
    frames_.pop_back();
    return Value();
  }

  std::string_view text_;
  const size_t* consumed_;
  std::vector<Frame> frames_;
};

}  // namespace

std::map<std::string, int> NumberLines(std::string_view text) {
  size_t consumed = 0;
  LineRecorder recorder(text, &consumed);
  CountingIterator first(text.data(), &consumed);
  CountingIterator last(text.data() + text.size(), &consumed);
  // The result is ignored: after a syntax error the map keeps the numbers met before it.
  nlohmann::json::sax_parse(first, last, &recorder);
  return recorder.lines;
}

}  // namespace sim
