/*
 * Keeps byte and UTF-16 text in counted records that copies of a string share until one of them is
 * edited; a null record_ is the empty string. Appending, erasing and replacing a range come down
 * to Splice, which edits the bytes in place for a sole holder and otherwise builds a new record.
 * Assign and GetBufferSetLength make the same choice for whole contents. Records change hands
 * through Adopt, moves and TakeToken, and the holder that brings the count to zero frees the
 * storage. Conversions ask the platform for the size first, then write into a record made to fit.
 */
#include "common/cc_string.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/text.h"

namespace {

// The same four characters as in IsSpace; TakeToken splits at them when it is given no delimiters.
constexpr const char* kSpaces = " \t\r\n";

// Folds ASCII letters only, whatever the locale. Bytes from 0x80 up pass unchanged, so accented
// UTF-8 letters still differ by case in a case-insensitive string.
unsigned char Fold(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// The C runtime's length-limited case-insensitive comparison.
int CompareNoCase(const char* a, const char* b, size_t n) {
  // Compares lower-cased unsigned bytes, so the sign of the result gives the order: "Abc" against
  // "abd" gives 99 - 100 = -1. A zero byte in both ends the comparison, so n may exceed the length
  // of terminated texts.
  for (size_t i = 0; i < n; ++i) {
    int fa = Fold(static_cast<unsigned char>(a[i]));
    int fb = Fold(static_cast<unsigned char>(b[i]));
    if (fa != fb) return fa - fb;
    if (fa == 0) return 0;
  }
  return 0;
}

int CompareNoCase(const char* a, const char* b) { return CompareNoCase(a, b, SIZE_MAX); }

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Null counts as empty text, which lets Append, Prepend and Replace take a null pointer.
uint32_t TextLength(const char* text) { return text ? static_cast<uint32_t>(std::strlen(text)) : 0; }

void* Allocate(size_t bytes) {
  // Storage comes from malloc because records are later resized with realloc and released with
  // free.
  void* p = std::malloc(bytes);
  if (!p) throw std::bad_alloc();
  return p;
}

}  // namespace

const char CCString::kEmptyText[1] = {0};
const char16_t CCWideString::kEmptyText[1] = {0};

// ---- records ---------------------------------------------------------------

CCString::Record* CCString::NewRecord(const char* bytes, uint32_t length, uint32_t capacity) {
  // The capacity counts the terminator: 5 characters need at least 6. With length 0, bytes may be
  // null and the caller fills the storage afterwards, as Splice does.
  if (capacity < length + 1) capacity = length + 1;
  char* storage = static_cast<char*>(Allocate(capacity));
  if (length) std::memcpy(storage, bytes, length);
  storage[length] = 0;
  // The count starts at 0 because Adopt adds the first holder. Record and storage are two
  // allocations, so the storage has to be freed by hand when the second one fails.
  Record* record = new (std::nothrow) Record{storage, {0}, length, capacity, capacity};
  if (!record) {
    std::free(storage);
    throw std::bad_alloc();
  }
  return record;
}

void CCString::Take(Record* record) {
  // Relaxed order is enough: the caller already has a way to the record that keeps it alive, and
  // nothing is read on the strength of the new count.
  if (record) record->count.fetch_add(1, std::memory_order_relaxed);
}

void CCString::LetGo(Record* record) {
  // The release half publishes this holder's writes, and the acquire half lets the last holder see
  // them before it frees. Only the call that takes the count from 1 to 0 frees anything.
  if (record && record->count.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    std::free(record->bytes);
    delete record;
  }
}

// The new record is counted before the old one is let go, since both may be the same. The other
// order could free a record with a single holder and then store the dangling pointer.
void CCString::Adopt(Record* record) {
  Take(record);
  LetGo(record_);
  record_ = record;
}

// ---- construction and assignment --------------------------------------------

CCString::CCString(const char* text) { Assign(text); }

CCString::CCString(const CCString& other) : record_(other.record_), flags_(other.flags_) { Take(record_); }

// The reference moves with the pointer, so the count stays as it is. The source becomes empty but
// keeps its flags.
CCString::CCString(CCString&& other) noexcept : record_(other.record_), flags_(other.flags_) {
  other.record_ = nullptr;
}

CCString::~CCString() { LetGo(record_); }

// Adopt sets record_; the flags are combined, not copied (see the header).
// cppcheck-suppress operatorEqVarError
CCString& CCString::operator=(const CCString& other) {
  if (this != &other) Adopt(other.record_);
  // The mask drops the source's two lowest flag bits, so those stay as this string had them, while
  // a higher flag set on either side ends up set here.
  flags_ |= other.flags_ & 0xFFFC;
  return *this;
}

// The flags are combined, as in the copy.
// cppcheck-suppress operatorEqVarError
CCString& CCString::operator=(CCString&& other) noexcept {
  if (this != &other) {
    LetGo(record_);
    record_ = other.record_;
    other.record_ = nullptr;
    flags_ |= other.flags_ & 0xFFFC;
  }
  return *this;
}

CCString& CCString::Assign(const char* text) { return Assign(text, static_cast<int>(TextLength(text))); }

CCString& CCString::Assign(const char* bytes, int length) {
  // Empty input lets go of the record instead of setting its length to 0, so the old storage is
  // not kept for reuse.
  if (!bytes || length <= 0) {
    Clear();
    return *this;
  }
  uint32_t n = static_cast<uint32_t>(length);
  // On "abcdef", s.Assign(s.GetText() + 2, 3) comes here. Source and target may overlap, so
  // memmove brings "cde" to the front.
  if (SoleHolder() && bytes >= record_->bytes && bytes < record_->bytes + record_->allocated) {
    std::memmove(record_->bytes, bytes, n);  // assigning a part of itself
    record_->length = n;
    record_->bytes[n] = 0;
    return *this;
  }
  // Strictly less leaves a byte for the terminator: capacity 6 takes at most 5 characters.
  if (SoleHolder() && n < record_->capacity) {
    std::memcpy(record_->bytes, bytes, n);
    record_->length = n;
    record_->bytes[n] = 0;
    return *this;
  }
  // NewRecord copies the bytes before Adopt releases the old record, so they may point into a
  // record shared with other strings, whose text stays as it was.
  Adopt(NewRecord(bytes, n, n + 1));
  return *this;
}

CCString& CCString::Assign(const char* first, const char* end) {
  if (!first || end < first) {
    Clear();
    return *this;
  }
  return Assign(first, static_cast<int>(end - first));
}

CCString& CCString::Assign(char c) { return Assign(&c, 1); }

void CCString::Clear() {
  LetGo(record_);
  record_ = nullptr;
}

// Out-of-range positions are clamped, not refused: -1 reads the first character, and anything at
// or past the end reads the terminator, 0.
char CCString::GetAt(int position) const {
  int length = GetLength();
  if (position < 0) position = 0;
  if (position > length) position = length;
  return GetText()[position];
}

// ---- the one editing primitive -----------------------------------------------

void CCString::Splice(uint32_t position, uint32_t removed, const char* inserted, uint32_t inserted_length) {
  uint32_t length = record_ ? record_->length : 0;
  // Callers clip their arguments so that position + removed <= length. The arithmetic is unsigned,
  // and the tail length used below would wrap otherwise.
  uint32_t new_length = length - removed + inserted_length;
  if (new_length == 0) {
    Clear();
    return;
  }
  if (SoleHolder()) {
    char* old_bytes = record_->bytes;
    // The inserted text may live inside this record: copy it out first when
    // the storage may move or the bytes shift under it.
    char* copy = nullptr;
    if (inserted_length && inserted >= old_bytes && inserted < old_bytes + record_->allocated) {
      copy = static_cast<char*>(Allocate(inserted_length));
      std::memcpy(copy, inserted, inserted_length);
      inserted = copy;
    }
    // While the new size still fits in allocated, only the capacity figure changes and the storage
    // stays where it is.
    if (new_length + 1 > record_->capacity) {
      // The capacity grows to exactly the new length. Behind it the storage
      // grows geometrically, so a string built by many appends costs linear
      // time whatever the allocator does with realloc.
      if (new_length + 1 > record_->allocated) {
        // With 100 bytes allocated and 101 needed, room is 150, so the next 49 one-character
        // appends need no realloc. A need beyond one and a half times is met exactly. The 64-bit
        // product cannot wrap before the cap is applied.
        uint64_t room = static_cast<uint64_t>(record_->allocated) * 3 / 2;
        if (room < new_length + 1u) room = new_length + 1u;
        if (room > UINT32_MAX) room = UINT32_MAX;
        char* grown = static_cast<char*>(std::realloc(old_bytes, static_cast<size_t>(room)));
        // A failed realloc leaves the old block valid and the record is still untouched, so the
        // string keeps its text when this throws.
        if (!grown) {
          std::free(copy);
          throw std::bad_alloc();
        }
        record_->bytes = grown;
        record_->allocated = static_cast<uint32_t>(room);
      }
      record_->capacity = new_length + 1;
    }
    char* bytes = record_->bytes;
    // The tail has to move before the new text goes in. For "hello" with position 1, removed 2 and
    // "XYZ", "lo" moves from 3 to 4, then "XYZ" fills 1 to 3 and gives "hXYZlo"; inserting first
    // would overwrite the "l" at 3.
    std::memmove(bytes + position + inserted_length, bytes + position + removed, length - position - removed);
    if (inserted_length) std::memcpy(bytes + position, inserted, inserted_length);
    record_->length = new_length;
    bytes[new_length] = 0;
    std::free(copy);
    return;
  }
  // Reached with a shared record or none. The new text is put together beside the old one, and
  // Adopt comes last because both old_bytes and inserted may lie in the record it releases.
  Record* fresh = NewRecord(/*bytes=*/nullptr, 0, new_length + 1);
  const char* old_bytes = GetText();
  std::memcpy(fresh->bytes, old_bytes, position);
  if (inserted_length) std::memcpy(fresh->bytes + position, inserted, inserted_length);
  std::memcpy(fresh->bytes + position + inserted_length, old_bytes + position + removed,
              length - position - removed);
  fresh->length = new_length;
  fresh->bytes[new_length] = 0;
  Adopt(fresh);
}

// ---- appending ----------------------------------------------------------------

CCString& CCString::Append(const CCString& other) {
  if (other.IsEmpty()) return *this;
  if (IsEmpty()) {
    // Both strings now share the record; no bytes are copied until one of them is edited.
    Adopt(other.record_);
    return *this;
  }
  return AppendBytes(other.GetText(), other.GetLength());
}

CCString& CCString::Append(const char* text) { return AppendBytes(text, static_cast<int>(TextLength(text))); }

CCString& CCString::Append(char c) { return AppendBytes(&c, 1); }

CCString& CCString::AppendBytes(const void* bytes, int length) {
  if (!bytes || length <= 0) return *this;
  // record_ may be null here, and the call below reads its length. Appending a string to itself is
  // covered by the copy Splice makes.
  if (IsEmpty()) return Assign(static_cast<const char*>(bytes), length);
  Splice(record_->length, 0, static_cast<const char*>(bytes), static_cast<uint32_t>(length));
  return *this;
}

CCString& CCString::Prepend(const char* text) {
  uint32_t n = TextLength(text);
  if (n == 0) return *this;
  if (IsEmpty()) return Assign(text);
  Splice(0, 0, text, n);
  return *this;
}

CCString operator+(const CCString& string, const char* text) {
  // The result starts as another holder of the same record, so Append has to build a new one and
  // the operand keeps its text.
  CCString result(string);
  result.Append(text);
  return result;
}

// These follow Compare, so two strings are equal regardless of case as soon as either is
// case-insensitive.
bool operator==(const CCString& a, const CCString& b) { return a.Compare(b) == 0; }
bool operator==(const CCString& a, const char* b) { return a.Compare(b) == 0; }
bool operator<(const CCString& a, const CCString& b) { return a.Compare(b) < 0; }

// ---- number writing -------------------------------------------------------------

void CCString::AppendNumber(uint64_t value, int base, int width, bool negative) {
  static constexpr int kRadixBase[4] = {10, 16, 2, 8};
  if (width > 32) width = 32;
  // Base 0 asks for the radix kept in this string's flags; an explicit base outside 2 to 16 falls
  // back to 10.
  if (base == 0) base = kRadixBase[flags_ & kRadixMask];
  if (base < 2 || base > 16) base = 10;
  bool sign = negative && base == 10;
  // Unsigned negation recovers the magnitude: -5 arrives as 2^64 - 5 and becomes 5, and the
  // smallest int64_t becomes 2^63 without overflow. Other bases write the raw 64 bits, so -1 in
  // base 16 is sixteen F digits.
  if (sign) value = 0 - value;
  // The longest result is 64 binary digits; padding stops at 32 and a sign appears only in base
  // 10.
  char digits[72];
  int n = 0;
  do {
    digits[n++] = "0123456789ABCDEF"[value % static_cast<unsigned>(base)];
    value /= static_cast<unsigned>(base);
  } while (value != 0);
  while (n + (sign ? 1 : 0) < width) digits[n++] = '0';
  // Digits are collected lowest first, so the sign goes in last to end up in front: -5 at width 4
  // collects "500-" and is written as "-005".
  if (sign) digits[n++] = '-';
  char text[72];
  for (int i = 0; i < n; ++i) text[i] = digits[n - 1 - i];
  CCString written;
  written.flags_ = flags_;
  written.Assign(text, n);
  Append(written);
}

CCString& CCString::AppendInt(int32_t value) { return AppendInt(static_cast<int64_t>(value)); }

CCString& CCString::AppendInt(int64_t value) {
  AppendNumber(static_cast<uint64_t>(value), 0, 0, value < 0);
  return *this;
}

CCString& CCString::AppendUInt(uint32_t value) { return AppendUInt(static_cast<uint64_t>(value), 0, 0); }

CCString& CCString::AppendUInt(uint64_t value, int base, int width) {
  AppendNumber(value, base, width, /*negative=*/false);
  return *this;
}

// ---- searches ------------------------------------------------------------------

bool CCString::MatchesAt(uint32_t position, const char* needle, uint32_t length) const {
  // Callers make sure that position + length stays within the string, since memcmp does not stop
  // at a terminator.
  const char* at = GetText() + position;
  if (IsCaseInsensitive()) return CompareNoCase(at, needle, length) == 0;
  return std::memcmp(at, needle, length) == 0;
}

int CCString::Find(const char* needle, int needle_length, int from) const {
  // A null or empty needle is found at 0 whatever from is, even in an empty string, which is why
  // Contains tests for emptiness itself.
  if (!needle) return 0;
  uint32_t n = needle_length < 0 ? TextLength(needle) : static_cast<uint32_t>(needle_length);
  if (n == 0) return 0;
  uint32_t length = static_cast<uint32_t>(GetLength());
  uint32_t start = from < 0 ? 0 : static_cast<uint32_t>(from);
  if (length == 0 || start > length || length - start < n) return -1;
  const char* text = GetText();
  for (uint32_t i = start; i + n <= length; ++i) {
    if (!IsCaseInsensitive()) {
      // Jumps to the next possible first byte, looking only at starts that leave room for the
      // needle: length 10, n 3 and i 2 give 6 of them, 2 to 7. Case-insensitive searches try each
      // position, as memchr would find just one case.
      const void* hit = std::memchr(text + i, needle[0], length - n + 1 - i);
      if (!hit) return -1;
      i = static_cast<uint32_t>(static_cast<const char*>(hit) - text);
    }
    if (MatchesAt(i, needle, n)) return static_cast<int>(i);
  }
  return -1;
}

bool CCString::Contains(const char* text) const { return !IsEmpty() && Find(text, -1, 0) != -1; }

int CCString::ReverseFind(char c) const {
  const char* text = GetText();
  for (int i = GetLength() - 1; i >= 0; --i) {
    if (text[i] == c) return i;
    if (IsCaseInsensitive() &&
        Fold(static_cast<unsigned char>(text[i])) == Fold(static_cast<unsigned char>(c)))
      return i;
  }
  return -1;
}

int CCString::FindOneOf(const char* set, int start) const {
  int length = GetLength();
  if (!set || !*set || length == 0 || start >= length) return -1;
  if (start < 0) start = 0;
  const char* text = GetText();
  // Zero bytes in the text are passed over, because strchr would match them with the terminator of
  // set.
  for (int i = start; i < length; ++i)
    if (text[i] != 0 && std::strchr(set, text[i])) return i;
  return -1;
}

int CCString::FindLastOf(const char* set, int start) const {
  int length = GetLength();
  if (!set || !*set || length == 0) return -1;
  // A start outside the string means the last character; the scan runs backwards and includes
  // start itself.
  if (start < 0 || start >= length) start = length - 1;
  const char* text = GetText();
  for (int i = start; i >= 0; --i)
    if (text[i] != 0 && std::strchr(set, text[i])) return i;
  return -1;
}

int CCString::FindFirstNonSpace() const {
  const char* text = GetText();
  for (int i = 0, n = GetLength(); i < n; ++i)
    if (!IsSpace(text[i])) return i;
  return -1;
}

int CCString::FindLastNonSpace() const {
  const char* text = GetText();
  for (int i = GetLength() - 1; i >= 0; --i)
    if (!IsSpace(text[i])) return i;
  return -1;
}

bool CCString::StartsWith(const char* text) const {
  if (!text) return true;
  uint32_t n = TextLength(text);
  if (static_cast<uint32_t>(GetLength()) < n) return false;
  return MatchesAt(0, text, n);
}

bool CCString::EndsWith(const char* text) const {
  // A null suffix matches, as an empty one does, even on an empty string.
  if (!text) return true;
  uint32_t n = TextLength(text);
  uint32_t length = static_cast<uint32_t>(GetLength());
  if (length < n) return false;
  return MatchesAt(length - n, text, n);
}

int CCString::Compare(const CCString& other) const {
  if (GetText() == other.GetText()) return 0;
  // One case-insensitive side is enough. This comparison ends at a zero byte found in both texts,
  // while the memcmp below also covers what follows it.
  if (IsCaseInsensitive() || other.IsCaseInsensitive()) return CompareNoCase(GetText(), other.GetText());
  uint32_t a = static_cast<uint32_t>(GetLength()), b = static_cast<uint32_t>(other.GetLength());
  int c = std::memcmp(GetText(), other.GetText(), a < b ? a : b);
  if (c != 0) return c;
  return a < b ? -1 : (a > b ? 1 : 0);
}

int CCString::Compare(const char* text) const {
  if (!text) text = "";
  if (IsCaseInsensitive()) return CompareNoCase(GetText(), text);
  const auto* mine = reinterpret_cast<const unsigned char*>(GetText());
  const auto* theirs = reinterpret_cast<const unsigned char*>(text);
  uint32_t length = static_cast<uint32_t>(GetLength());
  for (uint32_t i = 0;; ++i) {
    // This string ends by its length, since it may hold zero bytes, and text ends at its
    // terminator. "ab" followed by a zero byte and "c" therefore compares greater than "ab".
    bool mine_ended = i >= length, theirs_ended = theirs[i] == 0;
    if (mine_ended || theirs_ended) return mine_ended == theirs_ended ? 0 : (mine_ended ? -1 : 1);
    if (mine[i] != theirs[i]) return mine[i] < theirs[i] ? -1 : 1;
  }
}

// ---- editing ---------------------------------------------------------------------

CCString CCString::Mid(int position, int count) const {
  int length = GetLength();
  if (position < 0) position = 0;
  CCString result;
  if (position >= length || count == 0) return result;
  // A negative count means up to the end, and a larger one is clipped: Mid(3, 10) of "hello" gives
  // "lo".
  if (count < 0 || count > length - position) count = length - position;
  // The whole string is returned as another holder of the same record, without a copy.
  if (position == 0 && count == length) return *this;
  result.flags_ = flags_;
  result.Assign(GetText() + position, count);
  return result;
}

void CCString::Erase(int position, int count) {
  int length = GetLength();
  // Unlike Mid, a negative position is not moved to 0: nothing is erased.
  if (length == 0 || position < 0 || position >= length || count == 0) return;
  if (count < 0 || count > length - position) count = length - position;
  Splice(static_cast<uint32_t>(position), static_cast<uint32_t>(count), /*inserted=*/nullptr, 0);
}

void CCString::Replace(int position, int count, const char* text) {
  uint32_t n = TextLength(text);
  if (n == 0) {
    Erase(position, count);
    return;
  }
  int length = GetLength();
  if (position < 0) position = 0;
  // Past the end the text is appended. Within the string, a count of 0 makes this an insertion:
  // Replace(1, 0, "xy") turns "abc" into "axybc".
  if (position >= length) {
    Append(text);
    return;
  }
  if (count < 0 || count > length - position) count = length - position;
  if (position == 0 && count == length) {
    Assign(text);
    return;
  }
  Splice(static_cast<uint32_t>(position), static_cast<uint32_t>(count), text, n);
}

void CCString::Replace(int position, const CCString& other) {
  int length = GetLength();
  if (position < 0) position = 0;
  // This form replaces exactly one character, so an empty other removes it.
  if (other.IsEmpty()) {
    Erase(position, 1);
    return;
  }
  if (position >= length) {
    Append(other);
    return;
  }
  if (length == 1) {
    *this = CCString(other);  // the whole string is replaced
    return;
  }
  // If other is this string, the record now has two holders, so Splice builds a new one while keep
  // holds the old bytes alive.
  CCString keep(other);  // NOLINT(performance-unnecessary-copy-initialization): other may be this string
  Splice(static_cast<uint32_t>(position), 1, keep.GetText(), static_cast<uint32_t>(keep.GetLength()));
}

int CCString::ReplaceAll(const char* needle, int needle_length, const char* replacement) {
  if (!needle || needle_length == 0) return 0;
  uint32_t n = needle_length < 0 ? TextLength(needle) : static_cast<uint32_t>(needle_length);
  if (n == 0) return 0;
  uint32_t r = TextLength(replacement);
  int replaced = 0;
  int at = Find(needle, static_cast<int>(n), 0);
  if (at < 0) return 0;
  // Build the result once instead of splicing per match.
  CCString result;
  result.Reserve(GetLength());
  int from = 0;
  // Matches do not overlap and inserted text is not searched again: replacing "aa" with "b" in
  // "aaa" gives "ba" and returns 1. This string stays unchanged throughout, so needle and
  // replacement may point into it.
  while (at >= 0) {
    result.AppendBytes(GetText() + from, at - from);
    result.AppendBytes(replacement, static_cast<int>(r));
    ++replaced;
    from = at + static_cast<int>(n);
    at = Find(needle, static_cast<int>(n), from);
  }
  result.AppendBytes(GetText() + from, GetLength() - from);
  if (result.IsEmpty()) {
    Clear();
  } else {
    uint16_t flags = flags_;
    // Adds this string as a second holder; result drops its own share on leaving.
    Adopt(result.record_);
    flags_ = flags;
  }
  return replaced;
}

int CCString::ReplaceAll(const char* needle, const char* replacement) {
  return ReplaceAll(needle, static_cast<int>(TextLength(needle)), replacement);
}

void CCString::Trim() {
  int i = FindFirstNonSpace();
  if (i == -1) {
    Clear();
    return;
  }
  if (i > 0) Erase(0, i);
  // Searched only after the leading part is gone, as that shifts the positions. When the last
  // character is not a space, j + 1 equals the length and Erase does nothing.
  int j = FindLastNonSpace();
  if (j != -1) Erase(j + 1, -1);
}

CCString CCString::TakeToken(const char* delimiters, char* found) {
  if (!delimiters) delimiters = kSpaces;
  int p = FindOneOf(delimiters, 0);
  CCString token;
  if (p == -1) {
    // The reference passes to the token without touching the count, which works because a new
    // token has no record to release.
    token.record_ = record_;  // the token takes over this string's record
    record_ = nullptr;
    if (found) *found = 0;
    return token;
  }
  if (found) *found = GetText()[p];
  // One delimiter is used up per call, so "a,,b" gives "a", an empty token and "b". After "a," the
  // string is empty; a non-zero found is what tells that a delimiter followed the token.
  token = Mid(0, p);
  if (p + 1 >= GetLength())
    Clear();
  else
    Erase(0, p + 1);
  return token;
}

CCString CCString::TakeLine() {
  int p = FindOneOf("\n\r", 0);
  // A "\r\n" pair counts as one line end: "ab\r\ncd" gives "ab" and leaves "cd". Splitting at the
  // "\r" alone would produce an extra empty line.
  if (p != -1 && GetText()[p] == '\r' && p + 1 < GetLength() && GetText()[p + 1] == '\n') {
    CCString token;
    token = Mid(0, p);
    Erase(0, p + 2);
    return token;
  }
  return TakeToken("\n\r", /*found=*/nullptr);
}

char* CCString::GetBufferSetLength(int n) {
  // Length 0 has no record to point into, so the caller gets this per-thread byte instead; writes
  // to it do not reach the string.
  static thread_local char empty_buffer[1];
  if (n < 0) n = GetLength();
  if (n == 0) {
    Clear();
    empty_buffer[0] = 0;
    return empty_buffer;
  }
  uint32_t size = static_cast<uint32_t>(n);
  // The caller will write through the returned pointer, so the record must have no other holder: a
  // shared one is copied first, up to the smaller length. Bytes beyond the old length are left
  // unset for the caller to fill.
  if (SoleHolder()) {
    if (size + 1 > record_->allocated) {
      char* grown = static_cast<char*>(std::realloc(record_->bytes, size + 1));
      if (!grown) throw std::bad_alloc();
      record_->bytes = grown;
      record_->allocated = size + 1;
    }
    if (size + 1 > record_->capacity) record_->capacity = size + 1;
  } else {
    uint32_t keep = static_cast<uint32_t>(GetLength());
    if (keep > size) keep = size;
    Record* fresh = NewRecord(GetText(), keep, size + 1);
    Adopt(fresh);
  }
  record_->length = size;
  record_->bytes[size] = 0;
  return record_->bytes;
}

void CCString::SetLength(int n) {
  if (n == 0) {
    Clear();
    return;
  }
  GetBufferSetLength(n);
}

void CCString::Reserve(int n) {
  if (n < 0) return;
  uint32_t wanted = static_cast<uint32_t>(n);
  if (!record_) {
    if (wanted != 0) Adopt(NewRecord(/*bytes=*/nullptr, 0, wanted));
    return;
  }
  uint32_t capacity;
  // Reserve(0) shrinks the storage to fit the text. With length 5 and capacity 20, Reserve(0)
  // gives 6, Reserve(10) changes nothing and Reserve(20) gives 21.
  if (wanted == 0)
    capacity = record_->length + 1;
  else if (wanted >= record_->capacity)
    capacity = wanted + 1;
  else
    return;
  if (capacity == record_->capacity && capacity == record_->allocated) return;
  if (capacity > record_->allocated || wanted == 0) {
    char* resized = static_cast<char*>(std::realloc(record_->bytes, capacity));
    if (!resized) throw std::bad_alloc();
    record_->bytes = resized;
    record_->allocated = capacity;
  }
  record_->capacity = capacity;
}

// ---- conversions ------------------------------------------------------------------

int64_t CCString::ToInt64(int base) const {
  const auto* text = reinterpret_cast<const unsigned char*>(GetText());
  uint32_t length = static_cast<uint32_t>(GetLength());
  if (length == 0) return 0;
  uint32_t i = 0;
  bool negative = false;
  if (text[0] == '-') {
    negative = true;
    ++i;
  }
  // The prefix is skipped only when something follows it, and after the sign: "-0x1F" in base 16
  // gives -31.
  if (base == 16 && length - i > 2 && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
  uint64_t value = 0;
  for (; i < length; ++i) {
    unsigned char c = text[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'a' && c <= 'z')
      digit = c - 'a' + 10;
    else if (c >= 'A' && c <= 'Z')
      digit = c - 'A' + 10;
    else
      break;
    // Parsing stops at the first character that is no digit of the base, so "19" in base 8 gives
    // 1, and text without leading digits gives 0. Values too large wrap modulo 2^64.
    if (digit >= base) break;
    value = value * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
  }
  return static_cast<int64_t>(negative ? 0 - value : value);
}

bool CCString::HasUTF8Sequences() const {
  const auto* s = reinterpret_cast<const unsigned char*>(GetText());
  uint32_t n = static_cast<uint32_t>(GetLength());
  if (n < 2) return false;
  bool found = false;
  for (uint32_t i = 0; i < n;) {
    unsigned char lead = s[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // 0x80 to 0xBF only continue a sequence, 0xC0 and 0xC1 could only start overlong ones, and
    // leads above 0xF4 lie beyond U+10FFFF. One such byte makes the answer false, even after good
    // sequences.
    if (lead < 0xC2 || lead > 0xF4) return false;
    uint32_t extra = lead < 0xE0 ? 1 : (lead < 0xF0 ? 2 : 3);
    // A sequence cut off by the end also gives false, as with Latin-1 "caf" plus 0xE9, which would
    // need two more bytes. Plain ASCII gives false too, because found is never set.
    if (n - i - 1 < extra) return false;
    for (uint32_t k = 1; k <= extra; ++k)
      if (s[i + k] < 0x80 || s[i + k] > 0xBF) return false;
    unsigned char first = s[i + 1];
    // Low second bytes after 0xE0 and 0xF0 would be overlong forms, and 0xED followed by 0xA0 or
    // more would encode a UTF-16 surrogate.
    if ((lead == 0xE0 && first < 0xA0) || (lead == 0xED && first > 0x9F) || (lead == 0xF0 && first < 0x90))
      return false;
    found = true;
    i += extra + 1;
  }
  return found;
}

CCWideString CCString::ToWide() const {
  CCWideString wide;
  if (IsEmpty()) return wide;
  int units = platform::Utf8ToUtf16(GetText(), -1, nullptr, 0);
  // The count includes the terminator, so 1 means no text. The record gets units - 1 characters
  // plus its own terminator slot, exactly what the second call may write.
  if (units <= 1) return wide;
  wide.record_ = CCWideString::NewRecord(static_cast<uint32_t>(units - 1));
  if (platform::Utf8ToUtf16(GetText(), -1, wide.record_->units, units) == 0) return CCWideString();
  return wide;
}

CCString CCString::FromWide(const char16_t* text) { return CCWideString(text).ToUTF8(); }

// ---- CCWideString -------------------------------------------------------------------

CCWideString::Record* CCWideString::NewRecord(uint32_t length) {
  auto* units = static_cast<char16_t*>(Allocate((static_cast<size_t>(length) + 1) * sizeof(char16_t)));
  units[length] = 0;
  // Here the count starts at 1, unlike the byte records: the caller stores the pointer directly
  // and is already its holder.
  Record* record = new (std::nothrow) Record{units, 1, length, length + 1};
  if (!record) {
    std::free(units);
    throw std::bad_alloc();
  }
  return record;
}

CCWideString::CCWideString(const char16_t* text) {
  if (!text || !*text) return;
  uint32_t n = 0;
  while (text[n]) ++n;
  record_ = NewRecord(n);
  std::memcpy(record_->units, text, n * sizeof(char16_t));
}

CCWideString::CCWideString(const CCWideString& other) : record_(other.record_) {
  if (record_) ++record_->count;
}

// The source's record is taken (and counted) before this string lets go of
// its own, which also clears record_: assigning a string to itself keeps it.
// NOLINTNEXTLINE(bugprone-unhandled-self-assignment): safe without a self-check, see above
CCWideString& CCWideString::operator=(const CCWideString& other) {
  Record* record = other.record_;
  if (record) ++record->count;
  LetGo();
  record_ = record;
  return *this;
}

CCWideString::~CCWideString() { LetGo(); }

// clang 14's analyzer does not take the values of a new-expression's braced
// initializer (NewRecord's count of 1), so it supposes a count that stays
// above 0 here and reports the record as leaked. The sanitizer builds, whose
// tests make and drop such strings, find no leak.
void CCWideString::LetGo() {
  if (record_ && --record_->count == 0) {
    std::free(record_->units);
    delete record_;
  }
  record_ = nullptr;
}  // NOLINT(clang-analyzer-cplusplus.NewDeleteLeaks): see above

CCWideString CCWideString::FromUTF8(const char* text) {
  if (!text || !*text) return CCWideString();
  return CCString(text).ToWide();
}

CCString CCWideString::ToUTF8() const {
  CCString result;
  if (IsEmpty()) return result;
  int bytes = platform::Utf16ToUtf8(GetText(), -1, nullptr, 0);
  // As in ToWide, the size includes the terminator, and 0 or 1 leaves nothing to convert.
  if (bytes == 0 || bytes == 1) return result;
  char* buffer = result.GetBufferSetLength(bytes - 1);
  // The converter writes the terminator too; the buffer has room for it.
  platform::Utf16ToUtf8(GetText(), -1, buffer, bytes);
  return result;
}
